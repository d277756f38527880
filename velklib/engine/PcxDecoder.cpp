/*
 * Turns the bytes of a PCX file into an engine image in two stages: header checks that refuse bad
 * input before an image is allocated, then a loop that unpacks one row of planes into a buffer and
 * converts it pixel by pixel. Palette pictures go through a table of 0xAARRGGBB colours built
 * between the stages. The read position and the pending run outlive a row, so rows must be decoded
 * in order from the top. Failures return null; on success the caller gets an unlocked image and
 * owns its reference.
 */
#include "velklib/engine/ImageDecoders.h"
#include "velklib/engine/ImageDecoding.h"

#include <vector>

using namespace irr;

namespace velk::imagedecoders
{

// PCX: a 128-byte header, then each row as its colour planes one after the other, each plane
// `bytesPerLine` bytes, run-length coded (a byte of the two top bits set repeats the next byte its
// low six bits times). Read here: 8 bits in 1 plane (the 256-colour palette at the file's end),
// 3 planes (RGB) or 4 (RGBA); 1, 2 or 4 bits in 1 plane, and 1 bit in up to 4 planes (the 16-colour
// palette of the header; a 1-bit image without a palette is black and white).
video::IImage* decodePcx(video::IVideoDriver* driver, const u8* data, size_t size, std::string& error)
{
    if (size < 128 || data[0] != 0x0A)
    {
        error = "not a PCX file";
        return nullptr;
    }
    const u32 encoding = data[2];
    const u32 bits = data[3];
    // Sixteen-bit fields are put together from bytes, low byte first, so the host's byte order and
    // alignment do not matter: 0x3F 0x01 gives 319.
    const u32 left = data[4] | (data[5] << 8);
    const u32 top = data[6] | (data[7] << 8);
    const u32 right = data[8] | (data[9] << 8);
    const u32 bottom = data[10] | (data[11] << 8);
    const u32 planes = data[65];
    const u32 bytesPerLine = data[66] | (data[67] << 8);
    const bool known = (bits == 8 && (planes == 1 || planes == 3 || planes == 4)) ||
                       ((bits == 1 || bits == 2 || bits == 4) && planes == 1) ||
                       (bits == 1 && planes >= 1 && planes <= 4);
    if (!known || encoding > 1)
    {
        error = "unsupported PCX coding (" + std::to_string(bits) + " bits in " + std::to_string(planes) +
                " planes, encoding " + std::to_string(encoding) + ")";
        return nullptr;
    }
    // Must come before the subtractions below, which are unsigned and would wrap to a huge size.
    if (right < left || bottom < top)
    {
        error = "a PCX image from " + std::to_string(left) + "," + std::to_string(top) + " to " +
                std::to_string(right) + "," + std::to_string(bottom);
        return nullptr;
    }
    // Both corners belong to the picture: columns 0 to 319 make a width of 320.
    const u32 width = right - left + 1;
    const u32 height = bottom - top + 1;
    const bool alpha = planes == 4 && bits == 8;
    if (!checkImageSize(width, height, alpha ? 4 : 3, error))
        return nullptr;
    // Rounded up to whole bytes: 10 pixels of 1 bit need 2. A longer `bytesPerLine` is accepted as
    // padding, a shorter one would let the pixel loop read into the next plane or past the row.
    const u32 needed = (width * bits + 7) / 8;
    if (bytesPerLine < needed)
    {
        error = "a PCX row of " + std::to_string(bytesPerLine) + " bytes cannot hold " +
                std::to_string(width) + " pixels";
        return nullptr;
    }
    // 64 bits wide, since the product with the height can pass 32 bits. For uncoded data the test
    // below is also what lets the row loop read without checking the end.
    const u64 rowBytes = static_cast<u64>(bytesPerLine) * planes;
    const u64 available = size - 128;
    // A run of 63 bytes is the most two bytes of data give.
    if ((encoding == 0 && rowBytes * height > available) ||
        (encoding == 1 && rowBytes * height > (available / 2 + 1) * 63))
    {
        error = "its " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels cannot come from the " + std::to_string(available) + " bytes of pixel data it holds";
        return nullptr;
    }

    // The palette: the header's 16 colours, or the 256 after a 12 at 769 bytes from the end.
    std::vector<u32> palette(256, 0xFF000000u);
    // Where run-length data must stop. It moves down when a palette follows the pixels, so that
    // palette bytes are not unpacked as pixels.
    size_t end = size;
    if (bits == 8 && planes == 1)
    {
        // The size is tested first: it keeps `size - 769` from wrapping and the marker from being
        // looked for inside the header.
        if (size >= 128 + 769 && data[size - 769] == 12)
        {
            end = size - 769;
            for (u32 i = 0; i < 256; ++i)
            {
                const u8* p = data + end + 1 + i * 3;
                palette[i] = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
            }
        }
        else
        {
            // Without the marker the pixel value is taken as a grey level: 100 becomes 0xFF646464.
            for (u32 i = 0; i < 256; ++i)
                palette[i] = 0xFF000000u | (i << 16) | (i << 8) | i;
        }
    }
    else if (planes * bits == 1)
    {
        palette[0] = 0xFF000000u;
        palette[1] = 0xFFFFFFFFu;
    }
    else
    {
        for (u32 i = 0; i < 16; ++i)
        {
            const u8* p = data + 16 + i * 3;
            palette[i] = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
        }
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
    std::vector<u8> row(static_cast<size_t>(rowBytes));
    size_t at = 128;
    // Runs may go on into the next row, as many writers let them.
    u32 runLeft = 0;
    u8 runValue = 0;
    for (u32 y = 0; y < height; ++y)
    {
        // The whole buffer is filled, padding included, because the coded data covers the padding
        // too and the next plane or row would otherwise start at the wrong byte.
        for (size_t i = 0; i < row.size(); ++i)
        {
            if (encoding == 0)
            {
                row[i] = data[at++];
                continue;
            }
            // A loop and not a single test, because a run may have length 0 (byte 0xC0): it uses
            // up its value byte, gives nothing, and the next code has to be read.
            while (runLeft == 0)
            {
                if (at >= end)
                {
                    image->unlock();
                    image->drop();
                    error = "the PCX file is cut short in row " + std::to_string(y) + " of " +
                            std::to_string(height);
                    return nullptr;
                }
                const u8 byte = data[at++];
                if ((byte & 0xC0) == 0xC0)
                {
                    runLeft = byte & 0x3F;
                    // A run code without its value byte is made empty, so the next turn of the
                    // loop finds the end of the data and reports the file as cut short.
                    if (at >= end)
                        runLeft = 0;
                    else
                        runValue = data[at++];
                }
                else
                {
                    runLeft = 1;
                    runValue = byte;
                }
            }
            row[i] = runValue;
            --runLeft;
        }
        // Rows are placed by the image's pitch, which need not equal the width times the pixel
        // size.
        u8* target = out + static_cast<size_t>(y) * pitch;
        for (u32 x = 0; x < width; ++x)
        {
            u32 colour;
            if (bits == 8 && planes >= 3)
            {
                // The planes lie `bytesPerLine` apart in the buffer, so one pixel's red, green,
                // blue and alpha are found at the same offset `x` in successive planes.
                colour = (static_cast<u32>(alpha ? row[x + 3 * bytesPerLine] : 255) << 24) | (row[x] << 16) |
                         (row[x + bytesPerLine] << 8) | row[x + 2 * bytesPerLine];
            }
            else if (bits == 8)
                colour = palette[row[x]];
            else
            {
                u32 index = 0;
                for (u32 plane = 0; plane < planes; ++plane)
                {
                    // Pixels are packed from the high bits down. With 2 bits, x = 5 starts at bit
                    // 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
                    const u32 bitAt = x * bits;
                    const u32 value = (row[plane * bytesPerLine + bitAt / 8] >> (8 - bits - bitAt % 8)) &
                                      ((1u << bits) - 1);
                    // Plane 0 gives the lowest bits of the index: 1-bit planes holding 1, 0, 1, 0
                    // select colour 5.
                    index |= value << (plane * bits);
                }
                colour = palette[index];
            }
            if (alpha)
            {
                // The 32-bit format is stored as blue, green, red, alpha in memory, the 24-bit one
                // below as red, green, blue.
                u8* p = target + x * 4;
                p[0] = static_cast<u8>(colour);
                p[1] = static_cast<u8>(colour >> 8);
                p[2] = static_cast<u8>(colour >> 16);
                p[3] = static_cast<u8>(colour >> 24);
            }
            else
            {
                u8* p = target + x * 3;
                p[0] = static_cast<u8>(colour >> 16);
                p[1] = static_cast<u8>(colour >> 8);
                p[2] = static_cast<u8>(colour);
            }
        }
    }
    image->unlock();
    return image;
}

} // namespace velk::imagedecoders
