#include "player/Direct3DPicture.h"

#include <windows.h>

#include <d3d9.h>

using namespace irr;

namespace player
{
namespace
{
template <class T> void release(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}
} // namespace

video::IImage* readDirect3D9BackBuffer(video::IVideoDriver* driver)
{
    IDirect3DDevice9* device =
        driver ? static_cast<IDirect3DDevice9*>(driver->getExposedVideoData().D3D9.D3DDev9) : nullptr;
    if (!device)
        return nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    video::IImage* picture = nullptr;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    // The render target is what the frame was drawn into (the back buffer, unless a texture is
    // bound, which the player's frames never leave so); its pixels reach memory through a surface
    // of the system's memory pool.
    if (SUCCEEDED(device->GetRenderTarget(0, &target)) && SUCCEEDED(target->GetDesc(&desc)) &&
        (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        picture = driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(desc.Width, desc.Height));
        if (picture)
        {
            u8* out = static_cast<u8*>(picture->lock());
            const u32 pitch = picture->getPitch();
            for (u32 y = 0; y < desc.Height; ++y)
            {
                const u8* in = static_cast<const u8*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
                u8* row = out + static_cast<size_t>(y) * pitch;
                // Blue, green, red, unused: to red, green, blue.
                for (u32 x = 0; x < desc.Width; ++x)
                {
                    row[x * 3] = in[x * 4 + 2];
                    row[x * 3 + 1] = in[x * 4 + 1];
                    row[x * 3 + 2] = in[x * 4];
                }
            }
            picture->unlock();
        }
        copy->UnlockRect();
    }
    release(copy);
    release(target);
    return picture;
}

} // namespace player
