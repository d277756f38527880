/*
 * Decodes TGA files with colour-mapped, true-colour or grey pixels, plain or run-length coded,
 * into a 24-bit engine image, or a 32-bit one when the colours have 32 bits. After the header
 * checks, the optional colour map becomes a table, and pixels then pass through two lambdas:
 * `colourOf` turns file bytes into 0xAARRGGBB and `put` stores the result at the next place.
 * Because `put` counts pixels in file order and works out the row and column itself, both codings
 * share it and neither deals with the picture's orientation.
 */
#include "velklib/engine/ImageDecoders.h"
#include "velklib/engine/ImageDecoding.h"

#include <vector>

using namespace irr;

namespace velk::imagedecoders
{
namespace
{

// A TGA pixel of `bytes` bytes (1: grey, 2: A1R5G5B5, 3: BGR, 4: BGRA) as 0xAARRGGBB.
u32 tgaColour(const u8* p, u32 bytes)
{
    switch (bytes)
    {
    case 1:
        return 0xFF000000u | (p[0] << 16) | (p[0] << 8) | p[0];
    case 2:
    {
        // Five bits are widened by repeating their top bits at the bottom, so that 31 becomes 248
        // | 7 = 255 and 0 stays 0. The top bit of the 16 is ignored and the pixel is opaque.
        const u32 v = p[0] | (p[1] << 8);
        const u32 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) |
               ((b << 3) | (b >> 2));
    }
    case 3:
        return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    default:
        return (static_cast<u32>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
    }
}

} // namespace

// Returns null on failure; otherwise the image comes back unlocked and the caller owns its
// reference.
video::IImage* decodeTga(video::IVideoDriver* driver, const u8* data, size_t size, std::string& error)
{
    if (size < 18)
    {
        error = "a TGA file of " + std::to_string(size) + " bytes has no header";
        return nullptr;
    }
    const u32 idLength = data[0];
    const u32 mapType = data[1];
    const u32 type = data[2];
    const u32 mapFirst = data[3] | (data[4] << 8);
    const u32 mapLength = data[5] | (data[6] << 8);
    const u32 mapBits = data[7];
    const u32 width = data[12] | (data[13] << 8);
    const u32 height = data[14] | (data[15] << 8);
    const u32 bits = data[16];
    const u32 descriptor = data[17];
    const bool rle = type >= 9 && type <= 11;
    // Run-length types are the plain ones plus 8, so type 10 is handled as kind 2 with packets.
    const u32 kind = rle ? type - 8 : type;
    const bool known = (kind == 1 && mapType == 1 && bits == 8 &&
                        (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32)) ||
                       (kind == 2 && (bits == 15 || bits == 16 || bits == 24 || bits == 32)) ||
                       (kind == 3 && bits == 8);
    if (!known)
    {
        error = "unsupported TGA coding (image type " + std::to_string(type) + ", " + std::to_string(bits) +
                " bits per pixel, colour map type " + std::to_string(mapType) + ")";
        return nullptr;
    }
    // Rounded up, so 15-bit pixels take 2 bytes like 16-bit ones.
    const u32 pixelBytes = (bits + 7) / 8;
    const u32 entryBytes = (mapBits + 7) / 8;
    // For a mapped image the depth of the map's entries decides, as its pixels are just 8-bit
    // indices.
    const bool alpha = (kind == 1 ? mapBits : bits) == 32;
    if (!checkImageSize(width, height, alpha ? 4 : 3, error))
        return nullptr;

    size_t at = 18 + idLength;
    std::vector<u32> palette;
    // A colour map may also accompany an image that does not use it. Its bytes still have to be
    // stepped over to reach the pixels.
    if (mapType == 1)
    {
        const size_t mapBytes = static_cast<size_t>(mapLength) * (entryBytes ? entryBytes : 1);
        if (at + mapBytes > size)
        {
            error = "the TGA file is cut short in its colour map";
            return nullptr;
        }
        if (kind == 1)
        {
            // All 256 entries exist whatever the map's length, so any index byte can be looked up;
            // those the map leaves out stay opaque black. A map with first entry 16 and length 16
            // fills 16 to 31, and entries past 255 are passed over.
            palette.assign(256, 0xFF000000u);
            for (u32 i = 0; i < mapLength; ++i)
                if (mapFirst + i < 256)
                    palette[mapFirst + i] =
                        tgaColour(data + at + static_cast<size_t>(i) * entryBytes, entryBytes);
        }
        at += mapBytes;
    }
    const u64 pixels = static_cast<u64>(width) * height;
    // The identification field can reach past the end of the file; the comparison keeps the
    // unsigned subtraction from wrapping.
    const u64 available = at <= size ? size - at : 0;
    if (!rle && pixels * pixelBytes > available)
    {
        error = "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
                std::to_string(pixels * pixelBytes) + " bytes, the file holds " + std::to_string(available);
        return nullptr;
    }
    // A run packet of one byte and one pixel gives at most 128 pixels.
    if (rle && pixels > (available / (1 + pixelBytes) + 1) * 128)
    {
        error = "its " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels cannot come from the " + std::to_string(available) + " bytes of pixel data it holds";
        return nullptr;
    }

    video::IImage* image = driver->createImage(alpha ? video::ECF_A8R8G8B8 : video::ECF_R8G8B8,
                                               core::dimension2d<u32>(width, height));
    if (!image)
    {
        error = "out of memory";
        return nullptr;
    }
    u8* out = static_cast<u8*>(image->lock());
    const u32 pitch = image->getPitch();
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    auto colourOf = [&](const u8* p) { return kind == 1 ? palette[p[0]] : tgaColour(p, pixelBytes); };
    u64 next = 0;
    // Needs `next < pixels`, which the loops below ensure; beyond that the row would lie outside
    // the image. In a picture 4 wide and 3 high, pixel 1 goes to row 2 when stored bottom-up and
    // row 0 when top-down, and to column 2 instead of 1 when stored right to left.
    auto put = [&](u32 colour)
    {
        const u32 fileRow = static_cast<u32>(next / width);
        const u32 fileColumn = static_cast<u32>(next % width);
        const u32 y = topDown ? fileRow : height - 1 - fileRow;
        const u32 x = rightToLeft ? width - 1 - fileColumn : fileColumn;
        u8* p = out + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * (alpha ? 4 : 3);
        if (alpha)
        {
            p[0] = static_cast<u8>(colour);
            p[1] = static_cast<u8>(colour >> 8);
            p[2] = static_cast<u8>(colour >> 16);
            p[3] = static_cast<u8>(colour >> 24);
        }
        else
        {
            p[0] = static_cast<u8>(colour >> 16);
            p[1] = static_cast<u8>(colour >> 8);
            p[2] = static_cast<u8>(colour);
        }
        ++next;
    };
    if (!rle)
    {
        // No end test is needed here, as the size check above covers all of these bytes.
        for (u64 i = 0; i < pixels; ++i)
            put(colourOf(data + at + i * pixelBytes));
    }
    else
    {
        // A packet that runs past the image's last pixel ends it there; data that ends before the
        // last pixel is refused.
        while (next < pixels && at < size)
        {
            // The low seven bits hold the count less one, the top bit the packet's kind: 0x83
            // repeats one pixel 4 times, 0x03 is followed by 4 separate pixels.
            const u32 header = data[at++];
            const u32 count = (header & 0x7F) + 1;
            if (header & 0x80)
            {
                // Leaving the loop with pixels still to come leads to the error exit below.
                if (at + pixelBytes > size)
                    break;
                const u32 colour = colourOf(data + at);
                at += pixelBytes;
                for (u32 i = 0; i < count && next < pixels; ++i)
                    put(colour);
            }
            else
            {
                // The end of the data is tested for each pixel, since the packet's count may
                // promise more than the file holds.
                for (u32 i = 0; i < count && next < pixels && at + pixelBytes <= size; ++i, at += pixelBytes)
                    put(colourOf(data + at));
            }
        }
        // A partly filled image is released and not returned; `next` is the number of pixels
        // stored so far.
        if (next < pixels)
        {
            image->unlock();
            image->drop();
            error = "the TGA file is cut short: its data gives " + std::to_string(next) + " of its " +
                    std::to_string(pixels) + " pixels";
            return nullptr;
        }
    }
    image->unlock();
    return image;
}

} // namespace velk::imagedecoders
