#include "velklib/engine/PngOutput.h"

#include "platform/OutputFile.h"

#include <cstdint>

namespace velk
{

bool encodePng(irr::IrrlichtDevice* device, irr::video::IImage* image, std::vector<char>& bytes,
               std::string& error)
{
    // The engine's writer needs a file and picks the format by its name: a memory file named .png, as
    // large as the PNG of these pixels can ever be (stored deflate blocks of four bytes a pixel, a
    // filter byte a row, the chunks around them).
    const irr::core::dimension2du size = image->getDimension();
    const uint64_t raw = static_cast<uint64_t>(size.Width) * size.Height * 4 + size.Height;
    const uint64_t capacity = raw + raw / 64 + 65536;
    if (capacity > INT32_MAX)
    {
        error = "the picture is too large for a PNG of this program";
        return false;
    }
    bytes.assign(static_cast<size_t>(capacity), 0);
    irr::io::IWriteFile* file = device->getFileSystem()->createMemoryWriteFile(
        bytes.data(), static_cast<irr::s32>(bytes.size()), "picture.png", false);
    const bool written = file && device->getVideoDriver()->writeImageToFile(image, file);
    const long length = written ? file->getPos() : 0;
    if (file)
        file->drop();
    if (!written || length <= 0)
    {
        bytes.clear();
        error = "the engine could not make a PNG of the picture";
        return false;
    }
    bytes.resize(static_cast<size_t>(length));
    return true;
}

bool writePngFile(irr::IrrlichtDevice* device, irr::video::IImage* image, const std::string& path,
                  std::string& error)
{
    std::vector<char> bytes;
    return encodePng(device, image, bytes, error) &&
           platform::writeOutputFile(path, bytes.data(), bytes.size(), error);
}

} // namespace velk
