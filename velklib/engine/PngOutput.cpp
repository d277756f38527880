#include "velklib/engine/PngOutput.h"

#include "platform/OutputFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <new>

namespace velk
{
namespace
{
void appendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<char>*>(png_get_io_ptr(png));
    try
    {
        out->insert(out->end(), reinterpret_cast<const char*>(data),
                    reinterpret_cast<const char*>(data) + length);
    }
    catch (const std::bad_alloc&)
    {
        png_error(png, "out of memory");
    }
}

// Opaque RGB pictures (every captured frame) go to libpng directly, at zlib's fastest level with one
// filter: the engine's writer compresses at the default level trying every filter, which costs a
// captured frame several times its drawing.
bool encodeRgbPng(irr::video::IImage* image, std::vector<char>& bytes, std::string& error)
{
    const irr::core::dimension2du size = image->getDimension();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory for the PNG of the picture";
        return false;
    }
    // The row table is made before the library can jump back here, and not changed after.
    std::vector<png_bytep> rows(size.Height);
    png_bytep pixels = static_cast<png_bytep>(image->lock());
    for (irr::u32 y = 0; y < size.Height; ++y)
        rows[y] = pixels + static_cast<size_t>(y) * image->getPitch();
    bytes.clear();
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        image->unlock();
        bytes.clear();
        error = "libpng could not make a PNG of the picture";
        return false;
    }
    png_set_write_fn(png, &bytes, appendToVector, nullptr);
    png_set_IHDR(png, info, size.Width, size.Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    image->unlock();
    return true;
}
} // namespace

bool encodePng(irr::IrrlichtDevice* device, irr::video::IImage* image, std::vector<char>& bytes,
               std::string& error)
{
    const irr::core::dimension2du size = image->getDimension();
    if (image->getColorFormat() == irr::video::ECF_R8G8B8 && size.Width > 0 && size.Height > 0)
        return encodeRgbPng(image, bytes, error);
    // The engine's writer needs a file and picks the format by its name: a memory file named .png, as
    // large as the PNG of these pixels can ever be (stored deflate blocks of four bytes a pixel, a
    // filter byte a row, the chunks around them).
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
