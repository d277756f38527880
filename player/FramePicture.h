#pragma once

#include <irrlicht.h>

namespace player
{

// The picture the frame being drawn holds so far, read from the buffer it is drawn into, before the
// buffers swap: after the swap the back buffer's content is undefined, and the front buffer that the
// engine's own screenshot reads holds nothing useful on a window without a compositor (Xvfb, Mesa).
// Opaque R8G8B8, top row first; null when the driver cannot give it. Call it between the frame's last
// drawing and endScene.
irr::video::IImage* readFramePicture(irr::video::IVideoDriver* driver);

} // namespace player
