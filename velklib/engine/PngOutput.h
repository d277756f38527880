#pragma once

#include <irrlicht.h>

#include <string>
#include <vector>

namespace velk
{

// The PNG of `image` (an opaque RGB one through libpng at its fastest level, any other as the engine's
// writer makes it); false (with the reason in `error`) when it
// cannot be made.
bool encodePng(irr::IrrlichtDevice* device, irr::video::IImage* image, std::vector<char>& bytes,
               std::string& error);

// Writes the PNG of `image` to `path` the way platform::writeOutputFile writes: "-" is the standard
// output, a device or FIFO is written through, a file is replaced as a whole.
bool writePngFile(irr::IrrlichtDevice* device, irr::video::IImage* image, const std::string& path,
                  std::string& error);

} // namespace velk
