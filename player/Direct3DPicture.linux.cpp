#include "player/Direct3DPicture.h"

namespace player
{

// The Linux engine has no Direct3D driver.
irr::video::IImage* readDirect3D9BackBuffer(irr::video::IVideoDriver*)
{
    return nullptr;
}

} // namespace player
