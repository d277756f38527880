/*
 * Chooses a decoder for an image in memory by its leading bytes, turns the result into textures,
 * and keeps a table of textures outside the driver's own list. getTextureSafely runs the longest
 * path: textures already made, then deferred sources, then a file that is opened, read whole,
 * decoded, given mipmap levels and added to the driver. The size check and the SLongjmpDecode
 * methods at the top serve the format decoders, such as the JPEG one. The table and the list of
 * sources are shared by the whole process and used without a lock, so calls must not overlap
 * between threads.
 */
#include "velklib/engine/ImageDecoding.h"

#include "velklib/engine/ImageDecoders.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace irr;

namespace velk
{
namespace imagedecoders
{

// Writes `error` only when it refuses. The pixel limit is inclusive: 8192 x 8192 at 4 bytes is
// exactly 268435456 bytes and passes, while 16384 x 16384 at 3 bytes is 805306368 and does not.
bool checkImageSize(u64 width, u64 height, u32 bytesPerPixel, std::string& error)
{
    if (width == 0 || height == 0)
    {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    if (width > VELK_MAX_IMAGE_SIDE || height > VELK_MAX_IMAGE_SIDE)
    {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than " + std::to_string(VELK_MAX_IMAGE_SIDE) + " pixels a side";
        return false;
    }
    // Both sides are at most 16384 by now, so the product cannot wrap around in 64 bits; this test
    // must stay after the one on the sides.
    if (width * height * bytesPerPixel > VELK_MAX_IMAGE_BYTES)
    {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels takes more than " + std::to_string(VELK_MAX_IMAGE_BYTES >> 20) + " MB";
        return false;
    }
    return true;
}

// Returns false so that a decoder can write `return fail(...)`. The text goes into a fixed array,
// cut to fit, so it needs no destructor and is still there after a longjmp.
bool SLongjmpDecode::fail(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    return false;
}

// The std::string lives only inside this call, so no longjmp of a decoder can skip its destructor.
// Its text is passed through "%s" so that it is never read as a format.
bool SLongjmpDecode::checkSize(u64 width, u64 height, u32 bytesPerPixel)
{
    std::string error;
    return checkImageSize(width, height, bytesPerPixel, error) || fail("%s", error.c_str());
}

// The new image is stored in the member at once, so that finish can release it if decoding breaks
// off later.
bool SLongjmpDecode::createImage(video::IVideoDriver* driver, video::ECOLOR_FORMAT format, u32 width,
                                 u32 height)
{
    image = driver->createImage(format, core::dimension2d<u32>(width, height));
    return image || fail("out of memory");
}

// On success the swap hands the image and its reference to the caller and leaves the member null,
// so nothing is dropped. On failure a half-filled image is dropped and the stored message becomes
// the error.
video::IImage* SLongjmpDecode::finish(bool decoded, std::string& error)
{
    video::IImage* result = nullptr;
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

u32 bigEndian16(const u8* p)
{
    return (p[0] << 8) | p[1];
}
// The lower-case extension of a name, without the dot.
std::string extensionOf(const io::path& name)
{
    const std::string text(name.c_str());
    const size_t dot = text.find_last_of('.');
    const size_t slash = text.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "maps.v2/wall" has no extension, while
    // "maps.v2/Wall.TGA" gives "tga". A name ending in a dot gives an empty string too.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = text.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// A format the player recognises and does not read, by its bytes (or, for those without a
// signature, by the name): a reason to give, or null.
const char* refusedFormatOf(const u8* data, size_t size, const std::string& extension)
{
    if (size >= 4 && std::memcmp(data, "8BPS", 4) == 0)
        return "a Photoshop (PSD) image is not read by the player: save it as PNG";
    // The bytes 0x01 0xDA give 256 + 218 = 474.
    if (size >= 2 && bigEndian16(data) == 474)
        return "an SGI image is not read by the player: save it as PNG";
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0)
        return "a DDS image is not read by the player: save it as PNG";
    // The name counts only once the byte tests here and in decodeImage have failed, so a PNG named
    // "x.wal" is still decoded as a PNG.
    if (extension == "wal")
        return "a Quake texture (WAL) is not read by the player: save it as PNG";
    if (extension == "lmp")
        return "a Quake picture (LMP) is not read by the player: save it as PNG";
    return nullptr;
}

} // namespace

// Bytes are tested before the name, so a file with a wrong extension still reaches the decoder its
// content calls for. Each test checks `size` before it touches `data`, so a short or empty buffer
// falls through unread.
video::IImage* decodeImage(video::IVideoDriver* driver, const u8* data, size_t size, const io::path& name,
                           std::string& error)
{
    if (!driver)
    {
        error = "no video driver";
        return nullptr;
    }
    static const u8 PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, PNG_SIGNATURE, 8) == 0)
        return imagedecoders::decodePng(driver, data, size, error);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return imagedecoders::decodeJpeg(driver, data, size, error);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return imagedecoders::decodeBmp(driver, data, size, error);
    // PCX and PPM are known by their first bytes; TGA has no signature and goes by its name.
    if (size >= 128 && data[0] == 0x0A && data[1] <= 5 && data[2] <= 1)
        return imagedecoders::decodePcx(driver, data, size, error);
    // The white space after the digit is part of the test: "P6" followed by a newline matches,
    // "P6x" does not.
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' && std::isspace(data[2]))
        return imagedecoders::decodePpm(driver, data, size, error);
    const std::string extension = extensionOf(name);
    if (const char* refused = refusedFormatOf(data, size, extension))
    {
        error = refused;
        return nullptr;
    }
    // Comes after all the byte tests because nothing in the content is checked here: whatever is
    // still unclaimed and named .tga goes to that decoder, an empty file included.
    if (extension == "tga")
        return imagedecoders::decodeTga(driver, data, size, error);
    error = size == 0 ? "the file is empty" : "not an image in a format the player reads";
    return nullptr;
}

// Only a read of zero or fewer bytes ends the loop; a short read just leads to another one. A file
// of 100000 bytes may come as 65536, 34464 and 0. Exactly `maxBytes` passes, and since the limit
// is tested after each piece, the buffer exceeds it by at most one piece.
bool readAllBytes(io::IReadFile* file, std::vector<u8>& bytes, u64 maxBytes)
{
    constexpr size_t PIECE = 64 * 1024;
    bytes.clear();
    for (;;)
    {
        const size_t have = bytes.size();
        bytes.resize(have + PIECE);
        const s32 got = file->read(bytes.data() + have, PIECE);
        bytes.resize(have + static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0)
            return true;
        if (bytes.size() > maxBytes)
            return false;
    }
}

// The file stays the caller's to drop, and its own name serves as the hint for the format.
video::IImage* decodeImageFile(video::IVideoDriver* driver, io::IReadFile* file, std::string& error)
{
    std::vector<u8> bytes;
    if (!readAllBytes(file, bytes, VELK_MAX_IMAGE_BYTES))
    {
        error = "the file is larger than " + std::to_string(VELK_MAX_IMAGE_BYTES >> 20) + " MB";
        return nullptr;
    }
    return decodeImage(driver, bytes.data(), bytes.size(), file->getFileName(), error);
}

// Works in two passes: the first finds each level's offset, the second fills the levels. The
// buffer is thus sized once, and `upper` can point into it without being moved. For a 5 x 3 image
// of 4 channels and 7 levels, the sizes are 2 x 1 and then six times 1 x 1, at offsets 0, 8, 12
// and so on, 32 bytes in all.
std::vector<u8> makeMipMapLevels(video::IVideoDriver* driver, video::IImage* image,
                                 const core::dimension2du& kept, int minimumLevels)
{
    std::vector<u8> levels;
    const video::ECOLOR_FORMAT format = image->getColorFormat();
    const u32 channels = format == video::ECF_A8R8G8B8 ? 4 : format == video::ECF_R8G8B8 ? 3 : 0;
    if (channels == 0 || kept.Width == 0 || kept.Height == 0)
        return levels;
    video::IImage* top = image;
    // From here `top` is either the caller's image or a scaled copy owned by this function; only
    // the copy is dropped at the end.
    if (kept != image->getDimension())
    {
        top = driver->createImage(format, kept);
        if (!top)
            return levels;
        image->copyToScalingBoxFilter(top, 0, false);
    }
    std::vector<size_t> starts;
    size_t total = 0;
    core::dimension2du level = kept;
    for (int i = 0; i < minimumLevels || level.Width > 1 || level.Height > 1; ++i)
    {
        level.Width = std::max(1u, level.Width / 2);
        level.Height = std::max(1u, level.Height / 2);
        starts.push_back(total);
        total += static_cast<size_t>(level.Width) * level.Height * channels;
    }
    levels.resize(total);
    const u8* upper = static_cast<const u8*>(top->lock());
    size_t upperPitch = top->getPitch();
    core::dimension2du upperSize = kept;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        // Must halve exactly as the first pass did, or the pixels written would not match the
        // offsets in `starts`.
        const core::dimension2du lower(std::max(1u, upperSize.Width / 2), std::max(1u, upperSize.Height / 2));
        u8* out = levels.data() + starts[i];
        for (u32 y = 0; y < lower.Height; ++y)
        {
            // The clamp matters when a side is already 1: row 1 then becomes row 0 and is counted
            // twice. With an odd side the last row or column is left out: a width of 5 gives 2
            // pixels, made from columns 0 to 3.
            const u8* row0 = upper + static_cast<size_t>(std::min(2 * y, upperSize.Height - 1)) * upperPitch;
            const u8* row1 =
                upper + static_cast<size_t>(std::min(2 * y + 1, upperSize.Height - 1)) * upperPitch;
            for (u32 x = 0; x < lower.Width; ++x)
            {
                const size_t left = static_cast<size_t>(std::min(2 * x, upperSize.Width - 1)) * channels;
                const size_t right = static_cast<size_t>(std::min(2 * x + 1, upperSize.Width - 1)) * channels;
                // Adding 2 rounds to the nearest value: 1, 2, 2, 2 sum to 7, and 9 / 4 gives 2.
                // Four times 255 gives 1022 / 4 = 255, so the result fits a byte.
                for (u32 c = 0; c < channels; ++c)
                    *out++ = static_cast<u8>(
                        (row0[left + c] + row0[right + c] + row1[left + c] + row1[right + c] + 2) / 4);
            }
        }
        // The next level is made from the one just written. Its rows are packed, whereas the rows
        // of the locked image follow that image's own pitch.
        upper = levels.data() + starts[i];
        upperPitch = static_cast<size_t>(lower.Width) * channels;
        upperSize = lower;
    }
    top->unlock();
    if (top != image)
        top->drop();
    return levels;
}

namespace
{

// Burning's Video makes each of the seven smaller levels of a new texture's mipmap chain with a box
// filter over the whole image: seven passes over every pixel, most of the time a document's images
// take to load. Given the levels, it takes them as they are (those of the size it keeps the image at:
// the power of two below its size, unless the driver takes any size). Empty when the driver is to
// make them itself.
std::vector<u8> levelsForDriver(video::IVideoDriver* driver, video::IImage* image)
{
    if (driver->getDriverType() != video::EDT_BURNINGSVIDEO ||
        !driver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS))
        return {};
    // Must be the size the driver itself will choose, as the levels carry no dimensions with them.
    // When powers of two are required, 300 x 200 becomes 256 x 128.
    const core::dimension2du kept = image->getDimension().getOptimalSize(
        !driver->getTextureCreationFlag(video::ETCF_ALLOW_NON_POWER_2), false, false, 0);
    // The driver reads seven levels, the last ones 1 x 1 for a small image.
    return makeMipMapLevels(driver, image, kept, 7);
}

} // namespace

// `name` is what the texture will be called; the format hint still comes from the file's own name.
video::ITexture* addTextureFromFile(video::IVideoDriver* driver, io::IReadFile* file, const io::path& name,
                                    std::string& error)
{
    video::IImage* image = decodeImageFile(driver, file, error);
    if (!image)
        return nullptr;
    std::vector<u8> levels = levelsForDriver(driver, image);
    // An empty vector is passed as null, which leaves the levels to the driver. `levels` has to
    // stay alive until this call returns.
    video::ITexture* texture = driver->addTexture(name, image, levels.empty() ? nullptr : levels.data());
    image->drop();
    if (!texture)
        error = "the video driver made no texture of it";
    return texture;
}

namespace
{
// The textures beside each driver's list, by the name the driver compares (SNamedPath's).
std::unordered_map<const video::IVideoDriver*, std::unordered_map<std::string, video::ITexture*>>&
texturesBeside()
{
    // Never destroyed: what it holds at the end is held to the end.
    static auto& textures = *new std::unordered_map<const video::IVideoDriver*,
                                                    std::unordered_map<std::string, video::ITexture*>>();
    return textures;
}

// Keys are stored and looked up through this function alike, otherwise a name would miss its own
// entry. The text is copied out before the temporary SNamedPath is destroyed.
std::string comparedName(const io::path& name)
{
    return io::SNamedPath(name).getInternalName().c_str();
}
} // namespace

video::ITexture* addTextureBeside(video::IVideoDriver* driver, const io::path& name, video::IImage* image)
{
    if (!driver || !image || name.empty())
        return nullptr;
    video::ITexture* texture = driver->addTexture(name, image);
    if (!texture)
        return nullptr;
    // The driver's reference becomes this list's.
    texture->grab();
    // The grab has to come first: removal gives up the driver's reference, which may be the only
    // one, and the texture would be destroyed.
    driver->removeTexture(texture);
    auto& all = texturesBeside();
    auto textures = all.find(driver);
    if (textures == all.end())
    {
        // The names of a driver that has gone must not find textures of another one made at the same
        // address: the driver stays while it has textures here.
        driver->grab();
        textures = all.emplace(driver, std::unordered_map<std::string, video::ITexture*>()).first;
    }
    // The key is taken from the texture's own name, because takeBeside and isTextureBeside have
    // only the texture to search by.
    video::ITexture*& slot = textures->second[comparedName(texture->getName().getPath())];
    // A new key starts as null. Otherwise the older texture of that name loses the list's
    // reference, so pointers kept to it without a reference of their own may dangle.
    if (slot)
        slot->drop();
    slot = texture;
    return texture;
}

// The driver's list wins when both lists know the name. The result carries no new reference, so
// the caller must not drop it.
video::ITexture* findTexture(video::IVideoDriver* driver, const io::path& name)
{
    if (!driver || name.empty())
        return nullptr;
    if (video::ITexture* texture = driver->findTexture(name))
        return texture;
    const auto& all = texturesBeside();
    const auto textures = all.find(driver);
    if (textures == all.end())
        return nullptr;
    const auto found = textures->second.find(comparedName(name));
    return found == textures->second.end() ? nullptr : found->second;
}

namespace
{
// Takes `texture` off the list beside the driver's, with the list's reference; false when it is not
// there.
bool takeBeside(const video::IVideoDriver* driver, video::ITexture* texture)
{
    auto& all = texturesBeside();
    const auto textures = all.find(driver);
    if (textures == all.end())
        return false;
    const auto found = textures->second.find(comparedName(texture->getName().getPath()));
    // The pointer is compared as well as the name, since a texture in the driver's list may bear
    // the same name as a different one here.
    if (found == textures->second.end() || found->second != texture)
        return false;
    textures->second.erase(found);
    // With its last texture gone, the driver's entry is erased and the reference taken in
    // addTextureBeside is given back. That may be the last one, so a caller that goes on using the
    // driver needs its own.
    if (textures->second.empty())
    {
        all.erase(textures);
        const_cast<video::IVideoDriver*>(driver)->drop();
    }
    return true;
}
} // namespace

// The driver serves only as a key here, so a null one simply finds no entry.
bool isTextureBeside(video::IVideoDriver* driver, video::ITexture* texture)
{
    const auto& all = texturesBeside();
    const auto textures = all.find(driver);
    if (!texture || textures == all.end())
        return false;
    const auto found = textures->second.find(comparedName(texture->getName().getPath()));
    return found != textures->second.end() && found->second == texture;
}

void removeTexture(video::IVideoDriver* driver, video::ITexture* texture)
{
    if (!driver || !texture)
        return;
    // On true the list's reference has passed to this function, which therefore drops it;
    // otherwise the driver's list is asked to let go of the texture.
    if (takeBeside(driver, texture))
        texture->drop();
    else
        driver->removeTexture(texture);
}

u32 textureCount(video::IVideoDriver* driver)
{
    if (!driver)
        return 0;
    const auto& all = texturesBeside();
    const auto textures = all.find(driver);
    // A texture listed beside was taken off the driver's list when it was added, so the sum does
    // not count it twice.
    return driver->getTextureCount() +
           (textures == all.end() ? 0 : static_cast<u32>(textures->second.size()));
}

namespace
{
// Holds plain pointers without references: a source must be taken off with removeDeferredTextures
// before it is destroyed.
std::vector<std::pair<video::IVideoDriver*, IDeferredTextures*>>& deferredTextures()
{
    static std::vector<std::pair<video::IVideoDriver*, IDeferredTextures*>> sources;
    return sources;
}
} // namespace

// Appends at the end, which getTextureSafely relies on to ask the newest source first.
void addDeferredTextures(video::IVideoDriver* driver, IDeferredTextures* source)
{
    deferredTextures().emplace_back(driver, source);
}

void removeDeferredTextures(IDeferredTextures* source)
{
    auto& sources = deferredTextures();
    // Goes backwards so that an erase moves only entries already visited. It does not stop at the
    // first match, so a source listed more than once, or for several drivers, goes completely.
    for (size_t i = sources.size(); i-- > 0;)
    {
        if (sources[i].second == source)
            sources.erase(sources.begin() + static_cast<long>(i));
    }
}

// The result is borrowed from whichever list holds the texture. A null driver or file system or an
// empty name returns null and leaves `error` as it was.
video::ITexture* getTextureSafely(video::IVideoDriver* driver, io::IFileSystem* fileSystem,
                                  const io::path& name, std::string& error)
{
    if (!driver || !fileSystem || name.empty())
        return nullptr;
    const io::path absolute = fileSystem->getAbsolutePath(name);
    if (video::ITexture* texture = findTexture(driver, absolute))
        return texture;
    if (video::ITexture* texture = findTexture(driver, name))
        return texture;
    // The newest source first: a document loaded to replace another one takes its names over.
    const auto& sources = deferredTextures();
    // makeDeferredTexture must not add or remove sources while this runs, as that would invalidate
    // the iterators. A null from one source passes the question to the next older one.
    for (auto source = sources.rbegin(); source != sources.rend(); ++source)
    {
        if (source->first != driver)
            continue;
        if (video::ITexture* texture = source->second->makeDeferredTexture(name))
            return texture;
    }
    io::IReadFile* file = fileSystem->createAndOpenFile(name);
    if (!file)
        file = fileSystem->createAndOpenFile(absolute);
    if (!file)
    {
        error = "no such file";
        return nullptr;
    }
    // The opened file may report a name different from both spellings tried above, so the lists
    // are searched once more before decoding; otherwise the same file could be loaded twice.
    video::ITexture* texture = findTexture(driver, file->getFileName());
    if (!texture)
        texture = addTextureFromFile(driver, file, file->getFileName(), error);
    file->drop();
    return texture;
}

} // namespace velk
