/*
 * Decodes image files into engine images and textures, testing the size a header claims before
 * pixels are allocated. A texture request first looks among the driver's textures, then opens the
 * file, reads it whole into memory and picks a decoder from its leading bytes, or from the name's
 * extension for formats without a signature. PNG, JPEG and BMP have decoders of their own; the
 * rest go to the engine's loaders after a header check. The size check and the state kept across
 * longjmp are shared with those decoders.
 */
#include "velklib/engine/ImageDecoding.h"

#include "platform/FileReadFile.h"
#include "velklib/engine/ImageDecoders.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace irr;

namespace velk
{
namespace imagedecoders
{

bool checkImageSize(u64 width, u64 height, u32 bytesPerPixel, std::string& error)
{
    if (width == 0 || height == 0)
    {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    // Sides are bounded before they are multiplied: 2^32 by 2^32 would wrap the 64-bit product to
    // 0 and pass the byte limit.
    if (width > VELK_MAX_IMAGE_SIDE || height > VELK_MAX_IMAGE_SIDE)
    {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than " + std::to_string(VELK_MAX_IMAGE_SIDE) + " pixels a side";
        return false;
    }
    if (width * height * bytesPerPixel > VELK_MAX_IMAGE_BYTES)
    {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels takes more than " + std::to_string(VELK_MAX_IMAGE_BYTES >> 20) + " MB";
        return false;
    }
    return true;
}

bool SLongjmpDecode::fail(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The text goes into a fixed array, so nothing needs a destructor when a jump follows; a
    // longer reason is cut to fit, terminator included.
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    return false;
}

bool SLongjmpDecode::checkSize(u64 width, u64 height, u32 bytesPerPixel)
{
    // The string lives and dies within this call, so no later jump can pass over it. Its text goes
    // through "%s" so that a percent sign in it is not taken as a format.
    std::string error;
    return checkImageSize(width, height, bytesPerPixel, error) || fail("%s", error.c_str());
}

bool SLongjmpDecode::createImage(video::IVideoDriver* driver, video::ECOLOR_FORMAT format, u32 width,
                                 u32 height)
{
    // The image is stored in the member, not a local, so that finish can still find and drop it
    // after a jump.
    image = driver->createImage(format, core::dimension2d<u32>(width, height));
    return image || fail("out of memory");
}

video::IImage* SLongjmpDecode::finish(bool decoded, std::string& error)
{
    video::IImage* result = nullptr;
    // On success the swap moves the image out and leaves null behind, so the drop below is skipped
    // and the caller receives the reference. On failure the partly filled image is dropped there.
    if (decoded)
        std::swap(result, image);
    else
        error = message;
    if (image)
        image->drop();
    image = nullptr;
    return result;
}

} // namespace imagedecoders

namespace
{

using imagedecoders::checkImageSize;

u32 littleEndian16(const u8* p)
{
    return p[0] | (p[1] << 8);
}
u32 littleEndian32(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}
u32 bigEndian16(const u8* p)
{
    return (p[0] << 8) | p[1];
}
u32 bigEndian32(const u8* p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) |
           p[3];
}

// The lower-case extension of a name, without the dot.
std::string extensionOf(const io::path& name)
{
    const std::string text(name.c_str());
    const size_t dot = text.find_last_of('.');
    const size_t slash = text.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "maps.old/wall" has no extension, while
    // "maps.old/WALL.TGA" gives "tga".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = text.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes above 127 can be as plain char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The next number of a PPM header (comments skipped); false when there is none.
bool ppmNumber(const u8* data, size_t size, size_t& at, u64& value)
{
    // Skips any mix of white space and comments, a comment running from # to the end of its line.
    // The position is left just after the number, so the next call finds the following one.
    while (at < size && (std::isspace(data[at]) || data[at] == '#'))
    {
        if (data[at] == '#')
            while (at < size && data[at] != '\n')
                ++at;
        else
            ++at;
    }
    if (at >= size || !std::isdigit(data[at]))
        return false;
    value = 0;
    while (at < size && std::isdigit(data[at]))
    {
        value = value * 10 + static_cast<u64>(data[at++] - '0');
        // Testing after each digit keeps a long row of digits from overflowing the 64-bit value.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

// A format the engine's own loader reads once its header has been checked: the extension that picks
// the loader, and the size the header claims.
struct SEngineFormat
{
    const char* extension = nullptr;
    u64 width = 0;
    u64 height = 0;
};

// Recognises the other formats of the engine by their bytes (or, for those without a signature, by
// the name) and reads the size their header claims. The extension is null for a format the engine
// does not read or a header too short to say.
SEngineFormat engineFormatOf(const u8* data, size_t size, const std::string& extension)
{
    // Each test checks the length before touching the bytes. Signatures are tried ahead of
    // extensions, so a PSD file named .tga is still recognised as PSD.
    SEngineFormat format;
    // This header stores the height before the width, hence the swapped offsets.
    if (size >= 26 && std::memcmp(data, "8BPS", 4) == 0)
        return {"psd", bigEndian32(data + 18), bigEndian32(data + 14)};
    if (size >= 12 && bigEndian16(data) == 474)
        return {"rgb", bigEndian16(data + 6), bigEndian16(data + 8)};
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
    {
        size_t at = 2;
        // Width comes first in the text, and the two calls share one position, so their order
        // matters. If either number is missing the extension stays null and the file is refused.
        if (ppmNumber(data, size, at, format.width) && ppmNumber(data, size, at, format.height))
            format.extension = "ppm";
        return format;
    }
    if (size >= 128 && data[0] == 0x0A && data[2] == 1)
    {
        const u32 left = littleEndian16(data + 4);
        const u32 top = littleEndian16(data + 6);
        const u32 right = littleEndian16(data + 8);
        const u32 bottom = littleEndian16(data + 10);
        // The corners are inclusive: left 0 and right 319 make 320 pixels. Reversed corners are
        // refused, since their unsigned difference would wrap.
        if (right >= left && bottom >= top)
            return {"pcx", right - left + 1ull, bottom - top + 1ull};
        return format;
    }
    if (extension == "tga" && size >= 18)
        return {"tga", littleEndian16(data + 12), littleEndian16(data + 14)};
    if (extension == "wal" && size >= 40)
        return {"wal", littleEndian32(data + 32), littleEndian32(data + 36)};
    if (extension == "lmp" && size >= 8)
        return {"lmp", littleEndian32(data), littleEndian32(data + 4)};
    return format;
}

// The engine's loader for one of its formats, given the bytes after their header has been checked.
video::IImage* decodeWithEngine(video::IVideoDriver* driver, const u8* data, size_t size,
                                const SEngineFormat& format, std::string& error)
{
    // Four bytes per pixel are assumed, whatever layout the loader will choose.
    if (!checkImageSize(format.width, format.height, 4, error))
        return nullptr;
    // Run-length coding is the most any of these formats packs into a byte.
    if (format.width * format.height > static_cast<u64>(size) * VELK_MAX_RLE_PIXELS_PER_BYTE)
    {
        error = "its " + std::to_string(format.width) + " x " + std::to_string(format.height) +
                " pixels cannot come from a file of " + std::to_string(size) + " bytes";
        return nullptr;
    }
    // The loader is chosen by a made-up name carrying the recognised format, so the file's real
    // extension has no say.
    const io::path probe = io::path("image.") + format.extension;
    for (u32 i = 0; i < driver->getImageLoaderCount(); ++i)
    {
        video::IImageLoader* loader = driver->getImageLoader(i);
        if (!loader || !loader->isALoadableFileExtension(probe))
            continue;
        // The loader needs a file object, so the bytes are copied into one held in memory; it is
        // dropped once the loader returns.
        io::IReadFile* file =
            platform::createMemoryReadFile(std::vector<u8>(data, data + size), probe.c_str());
        video::IImage* image = loader->loadImage(file);
        file->drop();
        if (!image)
            error = std::string("the ") + format.extension + " image cannot be read";
        // The first loader that accepts the extension decides the result; after a failure no other
        // is tried.
        return image;
    }
    error = std::string("no loader for ") + format.extension + " images";
    return nullptr;
}

} // namespace

video::IImage* decodeImage(video::IVideoDriver* driver, const u8* data, size_t size, const io::path& name,
                           std::string& error)
{
    if (!driver)
    {
        error = "no video driver";
        return nullptr;
    }
    // The signatures are tested before the name is looked at, so a PNG with a wrong extension
    // still decodes. With a size of 0 no test reads the data, which may then be null.
    static const u8 PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, PNG_SIGNATURE, 8) == 0)
        return imagedecoders::decodePng(driver, data, size, error);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return imagedecoders::decodeJpeg(driver, data, size, error);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return imagedecoders::decodeBmp(driver, data, size, error);
    const SEngineFormat format = engineFormatOf(data, size, extensionOf(name));
    if (format.extension)
        return decodeWithEngine(driver, data, size, format, error);
    error = size == 0 ? "the file is empty" : "not an image in a format the player reads";
    return nullptr;
}

// Reads until the file yields nothing more instead of relying on its reported size. Returns false
// once the content exceeds maxBytes; exactly maxBytes is accepted. A negative result from read
// counts as the end, so true does not prove that the file was read without error.
bool readAllBytes(io::IReadFile* file, std::vector<u8>& bytes, u64 maxBytes)
{
    constexpr size_t PIECE = 64 * 1024;
    bytes.clear();
    for (;;)
    {
        const size_t have = bytes.size();
        bytes.resize(have + PIECE);
        const s32 got = file->read(bytes.data() + have, PIECE);
        // Trims the buffer to what really arrived, as a piece may come back short before the end.
        bytes.resize(have + static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0)
            return true;
        // Testing after each piece keeps the buffer from growing more than one piece beyond the
        // limit.
        if (bytes.size() > maxBytes)
            return false;
    }
}

video::IImage* decodeImageFile(video::IVideoDriver* driver, io::IReadFile* file, std::string& error)
{
    std::vector<u8> bytes;
    if (!readAllBytes(file, bytes, VELK_MAX_IMAGE_BYTES))
    {
        error = "the file is larger than " + std::to_string(VELK_MAX_IMAGE_BYTES >> 20) + " MB";
        return nullptr;
    }
    // The file stays the caller's to drop; its own name supplies the extension for formats without
    // a signature.
    return decodeImage(driver, bytes.data(), bytes.size(), file->getFileName(), error);
}

video::ITexture* addTextureFromFile(video::IVideoDriver* driver, io::IReadFile* file, const io::path& name,
                                    std::string& error)
{
    video::IImage* image = decodeImageFile(driver, file, error);
    if (!image)
        return nullptr;
    video::ITexture* texture = driver->addTexture(name, image);
    // Gives up this function's reference whether or not a texture was made.
    image->drop();
    if (!texture)
        error = "the video driver made no texture of it";
    return texture;
}

video::ITexture* getTextureSafely(video::IVideoDriver* driver, io::IFileSystem* fileSystem,
                                  const io::path& name, std::string& error)
{
    // With nothing to look up, the result is null and the error text is left as it was.
    if (!driver || !fileSystem || name.empty())
        return nullptr;
    // A texture may be registered under its absolute path or under the name as given, so both are
    // tried before the file is opened.
    const io::path absolute = fileSystem->getAbsolutePath(name);
    if (video::ITexture* texture = driver->findTexture(absolute))
        return texture;
    if (video::ITexture* texture = driver->findTexture(name))
        return texture;
    io::IReadFile* file = fileSystem->createAndOpenFile(name);
    if (!file)
        file = fileSystem->createAndOpenFile(absolute);
    if (!file)
    {
        error = "no such file";
        return nullptr;
    }
    // The opened file's own name can differ from both names tried above. Since new textures are
    // registered under it, this third lookup avoids loading the same image twice.
    video::ITexture* texture = driver->findTexture(file->getFileName());
    if (!texture)
        texture = addTextureFromFile(driver, file, file->getFileName(), error);
    file->drop();
    return texture;
}

} // namespace velk
