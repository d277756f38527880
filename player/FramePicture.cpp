/*
 * Copies the picture of the current frame into a new image, choosing the way by driver type: a
 * direct read of the back buffer for OpenGL and Direct3D 9, the engine's screenshot for the rest.
 * The image belongs to the caller, who has to drop it.
 */
#include "player/FramePicture.h"

#include "player/Direct3DPicture.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

#include <cstring>
#include <vector>

using namespace irr;

namespace player
{
namespace
{
// The OpenGL driver draws into the context's back buffer; glReadPixels reads it bottom row first.
video::IImage* readOpenGLBackBuffer(video::IVideoDriver* driver)
{
    const core::dimension2d<u32> size = driver->getScreenSize();
    if (size.Width == 0 || size.Height == 0)
        return nullptr;
    video::IImage* picture = driver->createImage(video::ECF_R8G8B8, size);
    if (!picture)
        return nullptr;
    // These are starting values to restore should the queries below leave them unset.
    GLint readBuffer = GL_BACK;
    GLint packAlignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glReadBuffer(GL_BACK);
    // Rows must be packed without padding: three pixels take 9 bytes, but an alignment of 4 would
    // write 12 for a row and run past the image's memory.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Clears errors left by earlier drawing, so that the check after the read tells of the read
    // alone.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    u8* pixels = static_cast<u8*>(picture->lock());
    glReadPixels(0, 0, static_cast<GLsizei>(size.Width), static_cast<GLsizei>(size.Height), GL_RGB,
                 GL_UNSIGNED_BYTE, pixels);
    const bool ok = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glReadBuffer(static_cast<GLenum>(readBuffer));
    if (ok)
    {
        const size_t pitch = static_cast<size_t>(picture->getPitch());
        std::vector<u8> row(pitch);
        // Turns the picture top row first by swapping rows from both ends: with 5 rows, 0 and 4,
        // then 1 and 3, while row 2 stays. The height is not zero here, so the subtraction cannot
        // wrap.
        for (u32 top = 0, bottom = size.Height - 1; top < bottom; ++top, --bottom)
        {
            std::memcpy(row.data(), pixels + top * pitch, pitch);
            std::memcpy(pixels + top * pitch, pixels + bottom * pitch, pitch);
            std::memcpy(pixels + bottom * pitch, row.data(), pitch);
        }
    }
    picture->unlock();
    if (!ok)
    {
        picture->drop();
        return nullptr;
    }
    return picture;
}

// The software renderers draw into an image in memory, which the engine's screenshot copies.
video::IImage* readDriverPicture(video::IVideoDriver* driver)
{
    video::IImage* shot = driver->createScreenShot();
    if (!shot)
        return nullptr;
    // Without alpha: what a window shows is opaque, whatever the renderer left in the alpha channel.
    video::IImage* picture = driver->createImage(video::ECF_R8G8B8, shot->getDimension());
    if (picture)
        shot->copyTo(picture);
    shot->drop();
    return picture;
}
} // namespace

video::IImage* readFramePicture(video::IVideoDriver* driver)
{
    if (!driver)
        return nullptr;
    switch (driver->getDriverType())
    {
    case video::EDT_OPENGL:
        return readOpenGLBackBuffer(driver);
    case video::EDT_DIRECT3D9:
        return readDirect3D9BackBuffer(driver);
    default:
        return readDriverPicture(driver);
    }
}

} // namespace player
