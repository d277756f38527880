#pragma once

#include <irrlicht.h>

namespace player
{

// The picture the Direct3D 9 driver's frame holds so far, read from its back buffer (the render target)
// into an opaque R8G8B8 image, top row first; null where there is no Direct3D 9 (Linux) or the device
// will not give it. Call it between the frame's last drawing and endScene.
irr::video::IImage* readDirect3D9BackBuffer(irr::video::IVideoDriver* driver);

} // namespace player
