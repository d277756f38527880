/*
 * Decodes a PNG from memory into an engine image of 8-bit RGB or, with transparency, 32-bit ARGB
 * pixels. decodePng checks the signature and the header's size, then run drives libpng, which
 * pulls its bytes through readData. Errors inside libpng jump back to run's setjmp, so what needs
 * freeing is kept in SPngDecode, where release finds it however run ended.
 */
#include "velklib/engine/ImageDecoders.h"
#include "velklib/engine/ImageDecoding.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

using namespace irr;

namespace velk::imagedecoders
{
namespace
{

// Deflate expands its input at most 1032 times.
constexpr u64 MAX_DEFLATE_RATIO = 1032;
// Text, profile and other ancillary chunks are held to this size when libpng decompresses them.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 8u << 20;
// Limits how many chunks such as text libpng keeps, since many small ones could add up despite the
// size limit on each.
constexpr png_uint_32 MAX_ANCILLARY_CHUNKS = 256;

struct SPngDecode : SLongjmpDecode
{
    const u8* data = nullptr;
    size_t size = 0;
    // Reading starts after the 8 signature bytes, which decodePng has already compared;
    // png_set_sig_bytes tells libpng the same.
    size_t position = 8;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Owned array of pointers into the locked image's pixels; the pixels themselves belong to the
    // image.
    png_bytep* rows = nullptr;
};

// libpng requires that an error handler not return, so the message is stored first and the jump
// ends the call.
void onError(png_structp png, png_const_charp message)
{
    SPngDecode* decode = static_cast<SPngDecode*>(png_get_error_ptr(png));
    decode->fail("%s", message);
    std::longjmp(decode->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep out, png_size_t length)
{
    SPngDecode* decode = static_cast<SPngDecode*>(png_get_io_ptr(png));
    // Comparing with what is left avoids a sum that could wrap: at position 90 of 100 bytes, a
    // request for 20 exceeds 10 and fails. png_error does not return, so the copy is not reached.
    if (length > decode->size - decode->position)
        png_error(png, "the file ends inside the image");
    std::memcpy(out, decode->data + decode->position, length);
    decode->position += length;
}

u32 readBigEndian(const u8* p)
{
    // Each byte is widened before shifting, as a plain byte would become a signed int and could
    // overflow at 24 bits.
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) |
           p[3];
}

// The compressed image data the file really holds: the IDAT chunks' bytes that are there.
u64 imageDataBytes(const u8* data, size_t size)
{
    u64 total = 0;
    size_t at = 8;
    while (size >= at + 8)
    {
        const u64 length = readBigEndian(data + at);
        // The loop condition keeps this subtraction from wrapping. A chunk that claims 1000 bytes
        // with 200 left counts as 200 and ends the walk.
        const u64 present = std::min<u64>(length, size - at - 8);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            total += present;
        if (present < length || std::memcmp(data + at + 4, "IEND", 4) == 0)
            break;
        // The chunk, then its checksum.
        at += 8 + static_cast<size_t>(length) + 4;
    }
    return total;
}

// Copes with any point at which run stopped: rows, png and info may each still be null.
void release(SPngDecode& decode)
{
    delete[] decode.rows;
    decode.rows = nullptr;
    if (decode.png)
        png_destroy_read_struct(&decode.png, decode.info ? &decode.info : nullptr, nullptr);
}

// The decode itself; true with decode.image set, false with decode.message set. Nothing here may
// need a destructor: an error leaves through longjmp.
bool run(SPngDecode& decode, video::IVideoDriver* driver)
{
    decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, onError, onWarning);
    if (!decode.png)
        return decode.fail("out of memory");
    decode.info = png_create_info_struct(decode.png);
    if (!decode.info)
        return decode.fail("out of memory");
    // Must precede the first call that can report through onError. The two creating calls above
    // report failure by returning null instead.
    if (setjmp(decode.jump))
        return false;

    png_set_user_limits(decode.png, VELK_MAX_IMAGE_SIDE, VELK_MAX_IMAGE_SIDE);
    png_set_chunk_malloc_max(decode.png, MAX_CHUNK_BYTES);
    png_set_chunk_cache_max(decode.png, MAX_ANCILLARY_CHUNKS);
    png_set_read_fn(decode.png, &decode, readData);
    png_set_sig_bytes(decode.png, 8);
    png_read_info(decode.png, decode.info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(decode.png, decode.info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Taken before the conversions below are applied, because the compressed data holds the file's
    // own layout, not the output's.
    const u64 storedBits =
        static_cast<u64>(png_get_channels(decode.png, decode.info)) * static_cast<u64>(bitDepth);
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    const u64 storedBytes = static_cast<u64>(height) * ((static_cast<u64>(width) * storedBits + 7) / 8);

    bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    // The conversions from here on bring each colour type to three or four 8-bit channels: 16-bit
    // grey becomes 3 bytes a pixel, a palette with a tRNS chunk 4.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(decode.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(decode.png);
    if (png_get_valid(decode.png, decode.info, PNG_INFO_tRNS))
    {
        png_set_tRNS_to_alpha(decode.png);
        alpha = true;
    }
    if (bitDepth == 16)
        png_set_strip_16(decode.png);
    if (!(colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(decode.png);
    // The engine keeps 32-bit pixels as one number 0xAARRGGBB: blue comes first in memory.
    if (alpha)
        png_set_bgr(decode.png);
    png_set_interlace_handling(decode.png);
    // Conversions must be requested before this call; after it, png_get_rowbytes reports the
    // converted row size.
    png_read_update_info(decode.png, decode.info);

    const u32 pixelBytes = alpha ? 4 : 3;
    if (!decode.checkSize(width, height, pixelBytes))
        return false;
    const u64 compressed = imageDataBytes(decode.data, decode.size);
    // The added ratio allows one byte of slack: 10 compressed bytes admit up to 11352 stored
    // bytes.
    if (storedBytes > compressed * MAX_DEFLATE_RATIO + MAX_DEFLATE_RATIO)
        return decode.fail("its %u x %u pixels cannot come from the %llu bytes of image data it holds", width,
                           height, static_cast<unsigned long long>(compressed));
    // libpng writes this many bytes into each row, so a larger row than the image format expects
    // would run past its pixels.
    if (png_get_rowbytes(decode.png, decode.info) != static_cast<png_size_t>(width) * pixelBytes)
        return decode.fail("unexpected row layout");
    if (!decode.createImage(driver, alpha ? video::ECF_A8R8G8B8 : video::ECF_R8G8B8, width, height))
        return false;
    u8* pixels = static_cast<u8*>(decode.image->lock());
    const u32 pitch = decode.image->getPitch();
    // Rows are placed by pitch, which may exceed the pixel bytes. libpng gets them all at once
    // because interlaced passes return to earlier rows.
    decode.rows = new png_bytep[height];
    for (png_uint_32 y = 0; y < height; ++y)
        decode.rows[y] = pixels + static_cast<size_t>(y) * pitch;
    png_read_image(decode.png, decode.rows);
    decode.image->unlock();
    return true;
}

} // namespace

video::IImage* decodePng(video::IVideoDriver* driver, const u8* data, size_t size, std::string& error)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
    {
        error = "not a PNG file";
        return nullptr;
    }
    // The header's size, checked here for a plain answer; libpng checks it again with its own limits.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        !checkImageSize(readBigEndian(data + 16), readBigEndian(data + 20), 1, error))
        return nullptr;
    SPngDecode decode;
    decode.data = data;
    decode.size = size;
    const bool decoded = run(decode, driver);
    // Runs after success and failure alike; the image is not touched here but handed on by finish.
    release(decode);
    return decode.finish(decoded, error);
}

} // namespace velk::imagedecoders
