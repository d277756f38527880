/*
 * Turns the bytes of a BMP file into an engine image, with run-length, palette, bit-field and
 * 24-bit pixels as its inputs. The header is read and checked first, then the claimed size is
 * compared with the limits and with the bytes present, and after that the palette is built and the
 * image created. Run-length data goes to its own decoder, other codings through one loop over the
 * rows; both store pixels through a shared writer that hides row order and byte layout. The pixel
 * loop has no bounds tests of its own and relies on those earlier checks.
 */
#include "velklib/engine/ImageDecoders.h"
#include "velklib/engine/ImageDecoding.h"

#include <cstring>
#include <vector>

using namespace irr;

namespace velk::imagedecoders
{
namespace
{

enum : u32
{
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_ALPHABITFIELDS = 6,
};

// Little-endian fields at an offset; 0 past the end.
struct SBytes
{
    const u8* data;
    size_t size;

    u32 u16At(size_t at) const { return at + 2 <= size ? data[at] | (data[at + 1] << 8) : 0; }
    u32 u32At(size_t at) const
    {
        return at + 4 <= size
                   ? static_cast<u32>(data[at]) | (static_cast<u32>(data[at + 1]) << 8) |
                         (static_cast<u32>(data[at + 2]) << 16) | (static_cast<u32>(data[at + 3]) << 24)
                   : 0;
    }
};

// One colour channel of a bit-field pixel: where its bits are and how many.
struct SChannel
{
    u32 mask = 0;
    u32 shift = 0;
    u32 max = 0;

    // A mask of 0 leaves max at 0, which marks the channel as absent; returning early also keeps
    // the loop below from searching for a set bit that does not exist. For 0x03E0 the shift
    // becomes 5 and max 31.
    explicit SChannel(u32 m) : mask(m)
    {
        if (!mask)
            return;
        while (!((mask >> shift) & 1))
            ++shift;
        max = mask >> shift;
    }
    u8 of(u32 pixel, u8 absent) const
    {
        // Scales the channel's range to 0..255, rounding to nearest by adding half of max. With
        // max 31, a field of 16 gives (4080 + 15) / 31 = 132, and 31 gives exactly 255. An absent
        // channel also avoids the division by zero here.
        return max ? static_cast<u8>((((pixel & mask) >> shift) * 255 + max / 2) / max) : absent;
    }
};

struct SColour
{
    u8 r, g, b, a;
};

// Writes the pixels into the engine's layouts: R8G8B8 is red first in memory, A8R8G8B8 one number
// 0xAARRGGBB, blue first.
class CPixelWriter
{
public:
    // Locks the image and keeps the pointer, so the creator must unlock the image once the last
    // pixel is written.
    CPixelWriter(video::IImage* image, bool alpha, u32 height, bool topDown)
        : m_pixels(static_cast<u8*>(image->lock())), m_pitch(image->getPitch()), m_alpha(alpha),
          m_height(height), m_topDown(topDown)
    {
    }
    void set(u32 x, u32 fileRow, SColour c)
    {
        u8* p = row(fileRow) + x * (m_alpha ? 4 : 3);
        if (m_alpha)
        {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = c.a;
        }
        else
        {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    u8* row(u32 fileRow) const
    {
        // Rows are numbered in file order. In a bottom-up file of height 3, file row 0 lands on
        // image row 2. The row must be below the height, or the subtraction wraps.
        const u32 y = m_topDown ? fileRow : m_height - 1 - fileRow;
        return m_pixels + static_cast<size_t>(y) * m_pitch;
    }

private:
    u8* m_pixels;
    u32 m_pitch;
    bool m_alpha;
    u32 m_height;
    bool m_topDown;
};

// Run-length coded rows (8 or 4 bits per pixel); pixels the codes skip stay the first palette
// colour. Writes never leave the image; the codes end at the data's end or at end-of-bitmap.
void decodeRle(const SBytes& in, size_t at, u32 bits, u32 width, u32 height,
               const std::vector<SColour>& palette, CPixelWriter& out)
{
    u32 x = 0;
    u32 y = 0;
    // Pixels outside the image are dropped, yet x still advances so that later codes keep their
    // position. An index past the palette gives opaque black.
    auto put = [&](u32 index)
    {
        if (x < width && y < height)
            out.set(x, y, index < palette.size() ? palette[index] : SColour{0, 0, 0, 255});
        ++x;
    };
    while (at + 2 <= in.size && y < height)
    {
        const u32 count = in.data[at];
        const u32 value = in.data[at + 1];
        at += 2;
        if (count > 0)
        {
            // A run repeats one byte. With 4 bits its two halves alternate, high half first: count
            // 3 and value 0x12 give 1, 2, 1. The width test cuts a run at the row's end.
            for (u32 i = 0; i < count && x < width; ++i)
                put(bits == 8 ? value : (i % 2 ? value & 0x0F : value >> 4));
            continue;
        }
        if (value == 0)
        {
            x = 0;
            ++y;
        }
        else if (value == 1)
            break;
        else if (value == 2)
        {
            // A jump moves right and up the file rows by two unsigned bytes, without drawing. It
            // may land beyond the last row, in which case the outer loop ends.
            if (at + 2 > in.size)
                break;
            x += in.data[at];
            y += in.data[at + 1];
            at += 2;
        }
        else
        {
            // `value` pixels stored as they are, padded to a whole 16-bit word.
            const size_t bytes = bits == 8 ? value : (value + 1) / 2;
            // Literal pixels must be present in full, or decoding stops with what has been drawn
            // so far.
            if (at + bytes > in.size)
                break;
            for (u32 i = 0; i < value; ++i)
            {
                const u8 byte = in.data[at + (bits == 8 ? i : i / 2)];
                put(bits == 8 ? byte : (i % 2 ? byte & 0x0F : byte >> 4));
            }
            // Five 4-bit pixels take 3 bytes, so 4 are skipped to reach the next code.
            at += (bytes + 1) & ~static_cast<size_t>(1);
        }
    }
}

} // namespace

video::IImage* decodeBmp(video::IVideoDriver* driver, const u8* data, size_t size, std::string& error)
{
    const SBytes in{data, size};
    // 26 bytes are the 14-byte file header plus the smallest header accepted below, so the fields
    // of that header can be read without falling off the end.
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
    {
        error = "not a BMP file";
        return nullptr;
    }
    const u32 pixelOffset = in.u32At(10);
    const u32 headerSize = in.u32At(14);
    s64 width = 0;
    s64 height = 0;
    u32 bits = 0;
    u32 compression = BI_RGB;
    u32 colorsUsed = 0;
    u32 paletteEntryBytes = 4;
    if (headerSize == 12)
    {
        // The OS/2 header: 16-bit sizes, 3-byte palette entries.
        width = in.u16At(18);
        height = in.u16At(20);
        bits = in.u16At(24);
        paletteEntryBytes = 3;
    }
    else if (headerSize >= 40 && size >= 54)
    {
        width = static_cast<s32>(in.u32At(18));
        height = static_cast<s32>(in.u32At(22));
        bits = in.u16At(28);
        compression = in.u32At(30);
        colorsUsed = in.u32At(46);
    }
    else
    {
        error = "unknown BMP header of " + std::to_string(headerSize) + " bytes";
        return nullptr;
    }
    // A negative height means the first stored row is the top one. The 64-bit type lets even the
    // lowest 32-bit value be negated without overflow.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width <= 0 || height <= 0)
    {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return nullptr;
    }
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    const bool bitFields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    const bool known = (compression == BI_RGB &&
                        (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                       (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4) ||
                       (bitFields && (bits == 16 || bits == 32));
    // Run-length data is accepted for bottom-up images alone, and the pixel loop depends on the
    // bit depths let through here.
    if (!known || (rle && topDown))
    {
        error = "unsupported BMP coding (" + std::to_string(bits) + " bits per pixel, compression " +
                std::to_string(compression) + ")";
        return nullptr;
    }

    // Bit fields follow a 40-byte header; larger headers hold them.
    u32 masks[4] = {0, 0, 0, 0};
    size_t paletteAt = 14 + static_cast<size_t>(headerSize);
    if (bitFields)
    {
        // The masks start at byte 54 in both cases: just after a 40-byte header, or inside a
        // longer one. A fourth, for alpha, is read if the coding or the header's length provides
        // for it.
        const u32 fields = (compression == BI_ALPHABITFIELDS || headerSize >= 56) ? 4 : 3;
        for (u32 i = 0; i < fields; ++i)
            masks[i] = in.u32At(54 + i * 4);
        if (headerSize == 40)
            paletteAt += fields * 4;
    }
    else if (bits == 16)
    {
        // Without stored masks, 16-bit pixels have five bits per channel and their top bit is
        // ignored.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    else if (bits == 32)
    {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        masks[3] = 0xFF000000;
    }
    // Alpha is kept for 32-bit pixels alone; a 16-bit image becomes R8G8B8 even if it has an alpha
    // mask.
    const bool alpha = bits == 32 && masks[3] != 0;

    // Must come before the size products below, which rely on bounded sides, and before anything
    // is allocated.
    if (!checkImageSize(static_cast<u64>(width), static_cast<u64>(height), alpha ? 4 : 3, error))
        return nullptr;
    if (pixelOffset >= size)
    {
        error = "the file holds no pixel data";
        return nullptr;
    }
    const u64 available = size - pixelOffset;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits need 30 bytes but occupy (240 + 31) / 32 *
    // 4 = 32.
    const u64 stride = (static_cast<u64>(width) * bits + 31) / 32 * 4;
    if (!rle && stride * static_cast<u64>(height) > available)
    {
        error = "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
                std::to_string(stride * static_cast<u64>(height)) + " bytes, the file holds " +
                std::to_string(available);
        return nullptr;
    }
    // Run-length data has no fixed size to compare with, so the pixel count is held to a multiple
    // of the bytes present. This stops a tiny file from claiming a huge image.
    if (rle && static_cast<u64>(width) * static_cast<u64>(height) > available * VELK_MAX_RLE_PIXELS_PER_BYTE)
    {
        error = "its " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels cannot come from the " + std::to_string(available) + " bytes of pixel data it holds";
        return nullptr;
    }

    // The palette: as many entries as the header says (all the bits allow when it says 0), those
    // that are really there; missing ones are black.
    std::vector<SColour> palette;
    if (bits <= 8)
    {
        const u32 most = 1u << bits;
        const u32 count = (colorsUsed == 0 || colorsUsed > most) ? most : colorsUsed;
        palette.assign(count, SColour{0, 0, 0, 255});
        for (u32 i = 0; i < count; ++i)
        {
            const size_t at = paletteAt + static_cast<size_t>(i) * paletteEntryBytes;
            // Entries stop where the pixels begin, so pixel data is not taken for colours. Three
            // bytes suffice, as the fourth byte of a longer entry is not used.
            if (at + 3 > pixelOffset || at + 3 > size)
                break;
            palette[i] = SColour{data[at + 2], data[at + 1], data[at], 255};
        }
    }

    video::IImage* image =
        driver->createImage(alpha ? video::ECF_A8R8G8B8 : video::ECF_R8G8B8,
                            core::dimension2d<u32>(static_cast<u32>(width), static_cast<u32>(height)));
    if (!image)
    {
        error = "out of memory";
        return nullptr;
    }
    const u32 w = static_cast<u32>(width);
    const u32 h = static_cast<u32>(height);
    CPixelWriter out(image, alpha, h, topDown);
    if (rle)
    {
        // The codes may skip pixels or end early, so the whole image gets a defined content before
        // they are applied.
        std::memset(image->lock(), 0, static_cast<size_t>(image->getPitch()) * h);
        if (!palette.empty())
        {
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x)
                    out.set(x, y, palette[0]);
        }
        decodeRle(in, pixelOffset, bits, w, h, palette, out);
        image->unlock();
        return image;
    }

    const SChannel red(masks[0]), green(masks[1]), blue(masks[2]), alphaChannel(masks[3]);
    bool anyAlpha = false;
    for (u32 y = 0; y < h; ++y)
    {
        const u8* row = data + pixelOffset + static_cast<size_t>(y) * stride;
        for (u32 x = 0; x < w; ++x)
        {
            SColour c{0, 0, 0, 255};
            if (bits <= 8)
            {
                const u32 perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits. With 4 bits, pixel 0 is shifted by
                // 4 and pixel 1 by 0; with 1 bit, pixel 2 is shifted by 5.
                const u32 index =
                    (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1u << bits) - 1);
                if (index < palette.size())
                    c = palette[index];
            }
            else if (bits == 24)
                c = SColour{row[x * 3 + 2], row[x * 3 + 1], row[x * 3], 255};
            else
            {
                const u32 pixel =
                    bits == 16 ? row[x * 2] | (row[x * 2 + 1] << 8) : SBytes{row + x * 4, 4}.u32At(0);
                c = SColour{red.of(pixel, 0), green.of(pixel, 0), blue.of(pixel, 0),
                            alphaChannel.of(pixel, 255)};
                // Remembers whether some pixel had a nonzero alpha, which can be known for the
                // whole image only after the loop.
                anyAlpha = anyAlpha || c.a != 0;
            }
            out.set(x, y, c);
        }
    }
    // Many programs write 32-bit pixels with the fourth byte always 0: such an image is opaque.
    if (alpha && !anyAlpha)
    {
        for (u32 y = 0; y < h; ++y)
        {
            u8* row = out.row(y);
            for (u32 x = 0; x < w; ++x)
                row[x * 4 + 3] = 255;
        }
    }
    image->unlock();
    return image;
}

} // namespace velk::imagedecoders
