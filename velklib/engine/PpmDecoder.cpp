/*
 * Decodes the six portable map kinds into a 24-bit engine image, with grey and bitmap samples
 * spread over all three channels. One read position runs through the header helpers and then the
 * pixel loop, so fields and samples have to be taken in file order. Binary data is measured once
 * before the image is made and then read without further checks; text has no fixed length, so its
 * samples are checked as they are parsed. Failures return null, and an image already made is
 * dropped first.
 */
#include "velklib/engine/ImageDecoders.h"
#include "velklib/engine/ImageDecoding.h"

#include <cctype>

using namespace irr;

namespace velk::imagedecoders
{
namespace
{

// Skips white space and comments; false at the end of the data.
bool skipSpace(const u8* data, size_t size, size_t& at)
{
    // A comment is skipped up to its newline, which the next turn then takes as white space. A
    // comment may therefore follow another directly.
    while (at < size && (std::isspace(data[at]) || data[at] == '#'))
    {
        if (data[at] == '#')
            while (at < size && data[at] != '\n')
                ++at;
        else
            ++at;
    }
    return at < size;
}

// The next decimal number, at most `most`; false when there is none or it is larger.
bool number(const u8* data, size_t size, size_t& at, u32 most, u32& value)
{
    // On failure `value` is left alone, but `at` may have moved past space or digits, so callers
    // give up and do not try again.
    if (!skipSpace(data, size, at) || !std::isdigit(data[at]))
        return false;
    u64 v = 0;
    while (at < size && std::isdigit(data[at]))
    {
        v = v * 10 + static_cast<u64>(data[at++] - '0');
        // Tested after every digit: `v` is at most 32 bits wide before it is multiplied by ten, so
        // the 64-bit sum cannot overflow however long the number is.
        if (v > most)
            return false;
    }
    value = static_cast<u32>(v);
    return true;
}

} // namespace

// The portable bit, grey and pix maps: P1 to P3 as text, P4 to P6 as bytes (two bytes a sample,
// most significant first, when the largest value passes 255).
video::IImage* decodePpm(video::IVideoDriver* driver, const u8* data, size_t size, std::string& error)
{
    if (size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
    {
        error = "not a PPM file";
        return nullptr;
    }
    const u32 kind = static_cast<u32>(data[1] - '0');
    const bool text = kind <= 3;
    const bool bitmap = kind == 1 || kind == 4;
    const u32 channels = (kind == 3 || kind == 6) ? 3 : 1;
    size_t at = 2;
    u32 width = 0;
    u32 height = 0;
    u32 maxValue = 1;
    // The order of the calls is the order of the fields. Bitmaps have no largest value and keep 1;
    // a 0 is refused because `scale` divides by it.
    if (!number(data, size, at, 0xFFFFFFFFu, width) || !number(data, size, at, 0xFFFFFFFFu, height) ||
        (!bitmap && !number(data, size, at, 65535, maxValue)) || maxValue == 0)
    {
        error = "the PPM header is damaged or cut short";
        return nullptr;
    }
    if (!checkImageSize(width, height, 3, error))
        return nullptr;
    // One white space character ends the header of a binary map.
    if (!text)
    {
        // Exactly one byte is taken, without `skipSpace`: the first sample may itself have the
        // value of a space or a '#'.
        if (at >= size || !std::isspace(data[at]))
        {
            error = "the PPM header is damaged or cut short";
            return nullptr;
        }
        ++at;
    }
    const u64 samples = static_cast<u64>(width) * height * channels;
    const u32 sampleBytes = maxValue > 255 ? 2 : 1;
    const u64 available = size - at;
    // Binary bitmap rows are padded to whole bytes, so 10 pixels take 2. For text this is a lower
    // bound of one character a sample, and the loop can still run out of data.
    const u64 needed = bitmap && !text ? (static_cast<u64>(width) + 7) / 8 * height
                       : text          ? samples
                                       : samples * sampleBytes;
    if (needed > available)
    {
        error = "its " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels cannot come from the " + std::to_string(available) + " bytes of pixel data it holds";
        return nullptr;
    }

    video::IImage* image = driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(width, height));
    if (!image)
    {
        error = "out of memory";
        return nullptr;
    }
    u8* out = static_cast<u8*>(image->lock());
    const u32 pitch = image->getPitch();
    // Maps 0..maxValue to 0..255, rounding to nearest; larger samples count as the maximum. With
    // maxValue 1023, 512 gives (130560 + 511) / 1023 = 128, where plain truncation would give 127.
    auto scale = [&](u32 v) {
        return static_cast<u8>((static_cast<u64>(v > maxValue ? maxValue : v) * 255 + maxValue / 2) /
                               maxValue);
    };
    for (u32 y = 0; y < height; ++y)
    {
        u8* row = out + static_cast<size_t>(y) * pitch;
        const size_t rowAt = at;
        for (u32 x = 0; x < width; ++x)
        {
            u8 rgb[3];
            if (bitmap && !text)
            {
                // The leftmost pixel is the top bit and a set bit is black: x = 10 reads bit 5 of
                // byte 1.
                rgb[0] = rgb[1] = rgb[2] = ((data[rowAt + x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
            }
            else
            {
                for (u32 c = 0; c < channels; ++c)
                {
                    u32 v = 0;
                    if (text && bitmap)
                    {
                        // Bits may stand without space between them.
                        if (!skipSpace(data, size, at) || (data[at] != '0' && data[at] != '1'))
                            v = 2;
                        else
                            v = static_cast<u32>(data[at++] - '0');
                    }
                    else if (text)
                    {
                        if (!number(data, size, at, 65535, v))
                            v = 0x10000;
                    }
                    else
                    {
                        // High byte first: 0x01 0x02 is 258.
                        v = sampleBytes == 2 ? (data[at] << 8) | data[at + 1] : data[at];
                        at += sampleBytes;
                    }
                    if (v > 0xFFFF || (text && bitmap && v > 1))
                    {
                        // The image belongs to this function until it is returned, so it is
                        // unlocked and released here.
                        image->unlock();
                        image->drop();
                        error = "the PPM file is damaged or cut short in row " + std::to_string(y);
                        return nullptr;
                    }
                    rgb[c] = bitmap ? (v ? 0 : 255) : scale(v);
                }
                if (channels == 1)
                    rgb[1] = rgb[2] = rgb[0];
            }
            row[x * 3] = rgb[0];
            row[x * 3 + 1] = rgb[1];
            row[x * 3 + 2] = rgb[2];
        }
        // The bitmap branch reads relative to `rowAt` and leaves `at` alone, so the row and its
        // padding bits are stepped over here.
        if (bitmap && !text)
            at = rowAt + (width + 7) / 8;
    }
    image->unlock();
    return image;
}

} // namespace velk::imagedecoders
