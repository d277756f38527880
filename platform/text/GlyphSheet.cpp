/*
 * Serialises a sheet into one memory buffer: a 54-byte header followed by padded pixel rows. The
 * buffer starts zeroed, so header fields that are not set and the row padding stay zero.
 */
#include "platform/text/GlyphSheet.h"

namespace platform
{

std::vector<std::uint8_t> encodeBmp24(const SGlyphSheet& sheet)
{
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16, while
    // 512 gives 1536 and needs no padding.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(sheet.width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(sheet.height);
    const std::uint32_t fileSize = 54 + pixelBytes;
    std::vector<std::uint8_t> out(fileSize, 0);
    auto put16 = [&](size_t at, std::uint32_t v)
    {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, std::uint32_t v)
    {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, fileSize);
    // Pixels start at byte 54, after the 14-byte file header and the 40-byte information header.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(sheet.width));
    put32(22, static_cast<std::uint32_t>(sheet.height));
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    put32(38, 3780); // 96 dpi in pixels per metre
    put32(42, 3780);
    for (int y = 0; y < sheet.height; ++y)
    {
        // BMP rows run from the bottom up, pixels as blue, green, red.
        std::uint8_t* row = &out[54 + static_cast<size_t>(sheet.height - 1 - y) * rowBytes];
        const std::uint8_t* source = &sheet.rgb[static_cast<size_t>(y) * sheet.width * 3];
        for (int x = 0; x < sheet.width; ++x)
        {
            row[x * 3] = source[x * 3 + 2];
            row[x * 3 + 1] = source[x * 3 + 1];
            row[x * 3 + 2] = source[x * 3];
        }
    }
    return out;
}

} // namespace platform
