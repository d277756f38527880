#include "TestSupport.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkEngineResources.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/engine/ImageDecoding.h"
#include "velklib/nodes/CVelkBillboardSceneNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>

using namespace irr;
using namespace velk;

// Images are untrusted input: every format is decoded, or refused with a reason, without reading past
// the bytes there, without allocating for sizes the bytes cannot hold, and without leaking on any
// way out (LeakSanitizer watches the sanitizer build).
namespace
{

u32 crc32(const u8* data, size_t size)
{
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putBigEndian(std::vector<u8>& out, u32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<u8>(value >> shift));
}

void pngChunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data)
{
    putBigEndian(out, static_cast<u32>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// A PNG with the given header and `dataBytes` bytes of image data (a valid zlib stream start).
std::vector<u8> pngClaiming(u32 width, u32 height, u8 colorType, size_t dataBytes)
{
    std::vector<u8> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header.insert(header.end(), {8, colorType, 0, 0, 0});
    pngChunk(out, "IHDR", header);
    std::vector<u8> data(dataBytes, 0);
    if (dataBytes >= 2)
    {
        data[0] = 0x78;
        data[1] = 0x9C;
    }
    pngChunk(out, "IDAT", data);
    pngChunk(out, "IEND", {});
    return out;
}

// A little-endian BMP header (40-byte info header) and `pixelBytes` bytes after it.
std::vector<u8> bmpClaiming(s32 width, s32 height, u16 bits, u32 compression, const std::vector<u8>& after)
{
    std::vector<u8> out(54, 0);
    auto put32 = [&](size_t at, u32 v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<u8>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<u32>(54 + after.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<u32>(width));
    put32(22, static_cast<u32>(height));
    out[26] = 1;
    out[28] = static_cast<u8>(bits);
    put32(30, compression);
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

// A JPEG made by libjpeg: a colour gradient of the given size, baseline or progressive; with
// `bandScans`, progressive in a scan for each coefficient of each colour (190 scans).
std::vector<u8> jpeg(u32 width, u32 height, bool progressive, bool bandScans = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    std::vector<jpeg_scan_info> scans;
    if (bandScans)
    {
        scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
        for (int component = 0; component < 3; ++component)
            for (int band = 1; band < 64; ++band)
                scans.push_back({1, {component, 0, 0, 0}, band, band, 0, 0});
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<u8> row(width * 3);
    while (info.next_scanline < height)
    {
        for (u32 x = 0; x < width; ++x)
        {
            row[x * 3] = static_cast<u8>(x * 255 / width);
            row[x * 3 + 1] = static_cast<u8>(info.next_scanline * 255 / height);
            row[x * 3 + 2] = 0x40;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<u8> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Offset of the first marker `code` (0xFF, code) in a JPEG.
size_t jpegMarker(const std::vector<u8>& bytes, u8 code, size_t from = 0)
{
    for (size_t i = from; i + 1 < bytes.size(); ++i)
    {
        if (bytes[i] == 0xFF && bytes[i + 1] == code)
            return i;
    }
    return bytes.size();
}

// The JPEG with the frame header's size changed.
std::vector<u8> jpegClaiming(std::vector<u8> bytes, u16 width, u16 height)
{
    const size_t sof =
        jpegMarker(bytes, 0xC0) < bytes.size() ? jpegMarker(bytes, 0xC0) : jpegMarker(bytes, 0xC2);
    bytes[sof + 5] = static_cast<u8>(height >> 8);
    bytes[sof + 6] = static_cast<u8>(height);
    bytes[sof + 7] = static_cast<u8>(width >> 8);
    bytes[sof + 8] = static_cast<u8>(width);
    return bytes;
}

// The JPEG with a copy of its frame header put into the entropy-coded data of scan `scan`.
std::vector<u8> jpegWithStrayFrameMarker(const std::vector<u8>& bytes, int scan)
{
    size_t sof = jpegMarker(bytes, 0xC0) < bytes.size() ? jpegMarker(bytes, 0xC0) : jpegMarker(bytes, 0xC2);
    const size_t sofLength = 2 + ((bytes[sof + 2] << 8) | bytes[sof + 3]);
    size_t sos = 0;
    for (int i = 0; i <= scan; ++i)
        sos = jpegMarker(bytes, 0xDA, i == 0 ? 0 : sos + 2);
    const size_t inside = sos + 2 + ((bytes[sos + 2] << 8) | bytes[sos + 3]) + 8;
    std::vector<u8> out(bytes.begin(), bytes.begin() + static_cast<long>(inside));
    out.insert(out.end(), bytes.begin() + static_cast<long>(sof),
               bytes.begin() + static_cast<long>(sof + sofLength));
    out.insert(out.end(), bytes.begin() + static_cast<long>(inside), bytes.end());
    return out;
}

// A PCX of `image`'s pixels in three run-length coded planes, each row padded to an even number of
// bytes as the format asks (the engine's writer pads the header's length but not the rows).
std::vector<u8> pcxOf(video::IImage* image)
{
    const u32 width = image->getDimension().Width;
    const u32 height = image->getDimension().Height;
    const u32 bytesPerLine = (width + 1) & ~1u;
    std::vector<u8> out(128, 0);
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    out[8] = static_cast<u8>(width - 1);
    out[10] = static_cast<u8>(height - 1);
    out[65] = 3;
    out[66] = static_cast<u8>(bytesPerLine);
    for (u32 y = 0; y < height; ++y)
        for (u32 plane = 0; plane < 3; ++plane)
            for (u32 x = 0; x < bytesPerLine; ++x)
            {
                const video::SColor c = image->getPixel(x < width ? x : 0, y);
                const u8 value = static_cast<u8>(plane == 0   ? c.getRed()
                                                 : plane == 1 ? c.getGreen()
                                                              : c.getBlue());
                // Every value as a run of one: the decoder must take both forms.
                if (value >= 0xC0 || x % 2)
                    out.push_back(0xC1);
                out.push_back(value);
            }
    return out;
}

class ImageDecoding : public ::testing::Test
{
protected:
    ImageDecoding() : device(testsupport::createNullDevice()), driver(device->getVideoDriver()) {}
    ~ImageDecoding() override { device->drop(); }

    // The bytes of `image` as the engine's writer for `extension` writes them.
    std::vector<u8> written(video::IImage* image, const char* extension)
    {
        std::vector<u8> memory(1 << 20);
        io::IWriteFile* file = device->getFileSystem()->createMemoryWriteFile(
            memory.data(), static_cast<s32>(memory.size()), (std::string("out.") + extension).c_str());
        EXPECT_TRUE(driver->writeImageToFile(image, file));
        memory.resize(static_cast<size_t>(file->getPos()));
        file->drop();
        return memory;
    }

    // A 5 x 3 picture of distinct colours.
    video::IImage* picture(video::ECOLOR_FORMAT format)
    {
        video::IImage* image = driver->createImage(format, core::dimension2du(5, 3));
        for (u32 y = 0; y < 3; ++y)
            for (u32 x = 0; x < 5; ++x)
                image->setPixel(
                    x, y,
                    video::SColor(format == video::ECF_A8R8G8B8 ? 40 + x * 50 : 255, x * 60, y * 100, 200));
        return image;
    }

    video::IImage* decode(const std::vector<u8>& bytes, const char* name, std::string& error)
    {
        // A buffer of exactly the bytes: the address sanitizer sees any read past them.
        std::vector<u8> exact(bytes);
        exact.shrink_to_fit();
        return decodeImage(driver, exact.data(), exact.size(), name, error);
    }

    IrrlichtDevice* device;
    video::IVideoDriver* driver;
};

TEST_F(ImageDecoding, EveryFormatDecodesToItsPixels)
{
    struct SCase
    {
        const char* extension;
        video::ECOLOR_FORMAT format;
    };
    // Written by the engine's own writers, read by our decoders.
    for (const SCase& c :
         {SCase{"png", video::ECF_A8R8G8B8}, SCase{"png", video::ECF_R8G8B8}, SCase{"bmp", video::ECF_R8G8B8},
          SCase{"tga", video::ECF_A8R8G8B8}, SCase{"tga", video::ECF_R8G8B8}, SCase{"pcx", video::ECF_R8G8B8},
          SCase{"ppm", video::ECF_R8G8B8}})
    {
        video::IImage* original = picture(c.format);
        const std::vector<u8> bytes =
            std::string(c.extension) == "pcx" ? pcxOf(original) : written(original, c.extension);
        std::string error;
        video::IImage* image = decode(bytes, (std::string("picture.") + c.extension).c_str(), error);
        ASSERT_NE(image, nullptr) << c.extension << ": " << error;
        ASSERT_EQ(image->getDimension(), original->getDimension()) << c.extension;
        for (u32 y = 0; y < 3; ++y)
            for (u32 x = 0; x < 5; ++x)
                EXPECT_EQ(image->getPixel(x, y).color, original->getPixel(x, y).color)
                    << c.extension << " " << c.format << " at " << x << "," << y;
        image->drop();
        original->drop();
    }
}

// The codings of the small formats the engine's writers do not make, by hand: each image's pixels
// in file order, read left to right and top to bottom.
TEST_F(ImageDecoding, SmallFormatsInTheirOtherCodings)
{
    auto bytes = [](std::initializer_list<int> values)
    {
        std::vector<u8> out;
        for (int v : values)
            out.push_back(static_cast<u8>(v));
        return out;
    };
    auto tga = [&](u8 type, u8 bits, u8 descriptor, std::vector<u8> after, u8 mapType = 0, u8 mapBits = 0)
    {
        std::vector<u8> out =
            bytes({0, mapType, type, 0, 0, mapType ? 2 : 0, 0, mapBits, 0, 0, 0, 0, 2, 0, 2, 0});
        out.push_back(bits);
        out.push_back(descriptor);
        out.insert(out.end(), after.begin(), after.end());
        return out;
    };
    auto text = [](const char* t) { return std::vector<u8>(t, t + std::strlen(t)); };
    // A 16-colour PCX of 1 bit in 4 planes: pixel 0 of index 5, pixel 1 of index 10.
    std::vector<u8> ega(128, 0);
    ega[0] = 0x0A;
    ega[2] = 1;
    ega[3] = 1;
    ega[8] = 1;
    ega[10] = 1;
    ega[65] = 4;
    ega[66] = 2;
    for (int i = 0; i < 16; ++i)
        ega[16 + i * 3] = static_cast<u8>(i * 16);
    for (int row = 0; row < 2; ++row)
        for (u8 plane : {0x80, 0x40, 0x80, 0x40})
            ega.insert(ega.end(), {plane, 0});
    struct SCase
    {
        const char* name;
        std::vector<u8> bytes;
        u32 first, last;
    };
    const SCase cases[] = {
        // Bottom-up 24 bits: the file's first pixel is the bottom left one.
        {"bottom.tga", tga(2, 24, 0, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})), 0xFF090807, 0xFF060504},
        // Run-length coded 32 bits, top-down: a run of three, then one raw pixel.
        {"runs.tga", tga(10, 32, 0x28, bytes({0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8})), 0x04030201, 0x08070605},
        // A run of 128 in an image of 4 ends at its last pixel (the engine's loader wrote on past it).
        {"past.tga", tga(10, 24, 0, bytes({0xFF, 1, 2, 3})), 0xFF030201, 0xFF030201},
        // Grey, and a colour map of two 24-bit entries.
        {"grey.tga", tga(3, 8, 0x20, bytes({0, 85, 170, 255})), 0xFF000000, 0xFFFFFFFF},
        {"mapped.tga", tga(1, 8, 0x20, bytes({10, 20, 30, 40, 50, 60, 1, 0, 0, 1}), 1, 24), 0xFF3C3228,
         0xFF3C3228},
        {"ega.pcx", ega, 0xFF500000, 0xFFA00000},
        {"bits.pbm", text("P1\n2 2\n1 0\n01"), 0xFF000000, 0xFF000000},
        {"grey.pgm", text("P2 2 2 # a comment\n 4 0 1 2 4"), 0xFF000000, 0xFFFFFFFF},
        {"colour.ppm", text("P3 1 2 255 10 20 30 40 50 60"), 0xFF0A141E, 0xFF28323C},
        {"wide.ppm",
         bytes({'P', '6', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0xFF, 0xFF, 0, 0, 0x80, 0}),
         0xFFFF0080, 0xFFFF0080},
        {"raw.pbm", bytes({'P', '4', ' ', '9', ' ', '1', '\n', 0x80, 0x80}), 0xFF000000, 0xFF000000},
    };
    for (const SCase& c : cases)
    {
        std::string error;
        video::IImage* image = decode(c.bytes, c.name, error);
        ASSERT_NE(image, nullptr) << c.name << ": " << error;
        const core::dimension2du size = image->getDimension();
        EXPECT_EQ(image->getPixel(0, 0).color, c.first) << c.name;
        EXPECT_EQ(image->getPixel(size.Width - 1, size.Height - 1).color, c.last) << c.name;
        image->drop();
    }
}

TEST_F(ImageDecoding, JpegDecodesBaselineAndProgressive)
{
    for (bool progressive : {false, true})
    {
        std::string error;
        video::IImage* image = decode(jpeg(64, 32, progressive), "photo.jpg", error);
        ASSERT_NE(image, nullptr) << error;
        EXPECT_EQ(image->getDimension(), core::dimension2du(64, 32));
        const video::SColor pixel = image->getPixel(48, 8);
        EXPECT_NEAR(pixel.getRed(), 48 * 255 / 64, 12);
        EXPECT_NEAR(pixel.getGreen(), 8 * 255 / 32, 12);
        EXPECT_NEAR(pixel.getBlue(), 0x40, 12);
        image->drop();
    }
}

TEST_F(ImageDecoding, BmpCodings)
{
    // 2 x 2, 32 bits top-down with alpha in the fourth byte; 4 x 2 run-length coded 8-bit.
    std::vector<u8> topDown =
        bmpClaiming(2, -2, 32, 0, {1, 2, 3, 128, 4, 5, 6, 255, 7, 8, 9, 0, 10, 11, 12, 64});
    std::string error;
    video::IImage* image = decode(topDown, "a.bmp", error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->getColorFormat(), video::ECF_A8R8G8B8);
    EXPECT_EQ(image->getPixel(0, 0).color, 0x80030201u);
    EXPECT_EQ(image->getPixel(1, 1).color, 0x400C0B0Au);
    image->drop();

    // Palette of two entries (blue, red); bottom row: three of 1 then an end of line; top row: three
    // literal pixels 0 1 0 (padded to a word), end of bitmap.
    std::vector<u8> rle =
        bmpClaiming(4, 2, 8, 1, {255, 0, 0, 0, 0, 0, 255, 0, 3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1});
    rle[10] = 54 + 8;
    rle[46] = 2;
    image = decode(rle, "b.bmp", error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->getPixel(0, 1).color, 0xFFFF0000u);
    EXPECT_EQ(image->getPixel(2, 1).color, 0xFFFF0000u);
    EXPECT_EQ(image->getPixel(3, 1).color, 0xFF0000FFu);
    EXPECT_EQ(image->getPixel(0, 0).color, 0xFF0000FFu);
    EXPECT_EQ(image->getPixel(1, 0).color, 0xFFFF0000u);
    EXPECT_EQ(image->getPixel(2, 0).color, 0xFF0000FFu);
    EXPECT_EQ(image->getPixel(3, 0).color, 0xFF0000FFu);
    image->drop();
}

// A JPEG cut short shows what its data holds; libjpeg never reads past the end (the address
// sanitizer would see it), the source ends the image itself.
TEST_F(ImageDecoding, JpegCutShortShowsItsTop)
{
    for (bool progressive : {false, true})
    {
        const std::vector<u8> whole = jpeg(256, 256, progressive);
        for (size_t keep : {whole.size() * 3 / 4, whole.size() / 2, size_t(400), size_t(3)})
        {
            std::string error;
            video::IImage* image = decode(
                std::vector<u8>(whole.begin(), whole.begin() + static_cast<long>(keep)), "cut.jpg", error);
            if (keep >= whole.size() / 2 && !progressive)
            {
                ASSERT_NE(image, nullptr) << keep << ": " << error;
                EXPECT_EQ(image->getDimension(), core::dimension2du(256, 256));
                EXPECT_NEAR(image->getPixel(192, 0).getRed(), 192, 12);
            }
            if (image)
                image->drop();
            else
                EXPECT_FALSE(error.empty());
        }
    }
}

struct SHostileCase
{
    const char* name;
    std::function<std::vector<u8>()> bytes;
    const char* fileName;
    // A part of the reason given.
    const char* reason;
};

void PrintTo(const SHostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileImages : public ImageDecoding, public ::testing::WithParamInterface<SHostileCase>
{
};

TEST_P(HostileImages, AreRefusedWithAReason)
{
    const SHostileCase& c = GetParam();
    std::string error;
    video::IImage* image = decode(c.bytes(), c.fileName, error);
    EXPECT_EQ(image, nullptr);
    if (image)
        image->drop();
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Images, HostileImages,
    ::testing::Values(
        // The engine's loader wrapped its buffer size in 32 bits and libpng wrote past it.
        SHostileCase{"PngOf65536Squared", [] { return pngClaiming(65536, 65536, 6, 64); }, "big.png",
                     "larger than 16384"},
        SHostileCase{"PngLargeFromFewBytes", [] { return pngClaiming(8000, 8000, 6, 64); }, "big.png",
                     "cannot come from"},
        SHostileCase{"PngCutShort",
                     []
                     {
                         const std::vector<u8> whole = pngClaiming(16, 16, 2, 300);
                         return std::vector<u8>(whole.begin(), whole.begin() + 60);
                     },
                     "cut.png", ""},
        SHostileCase{"JpegOfSidesBeyondTheLimit",
                     [] { return jpegClaiming(jpeg(16, 16, false), 65000, 65000); }, "big.jpg",
                     "larger than 16384"},
        SHostileCase{"JpegLargeFromFewBytes", [] { return jpegClaiming(jpeg(16, 16, false), 9000, 9000); },
                     "big.jpg", "cannot come from"},
        // The engine's loader leaked its whole output buffer on this one.
        SHostileCase{"JpegOfTooManyScans", [] { return jpeg(16, 16, true, true); }, "scans.jpg",
                     "more than 100 scans"},
        SHostileCase{"ProgressiveJpegWithAStrayFrameMarker",
                     [] { return jpegWithStrayFrameMarker(jpeg(64, 64, true), 2); }, "stray.jpg", "SOF"},
        // The engine's loader allocated 2.7 GB, then read pixels that are not there.
        SHostileCase{"BmpOf30000SquaredWithoutPixels", [] { return bmpClaiming(30000, 30000, 24, 0, {}); },
                     "big.bmp", "larger than 16384"},
        SHostileCase{"BmpWithoutItsPixels",
                     [] {
                         return bmpClaiming(4000, 4000, 24, 0, {0, 0, 0, 0});
                     },
                     "big.bmp", "the file holds 4"},
        SHostileCase{"RunLengthBmpLargeFromFewBytes",
                     [] {
                         return bmpClaiming(8000, 8000, 8, 1, {0, 1});
                     },
                     "big.bmp", "cannot come from"},
        SHostileCase{"BmpOfUnknownCoding", [] { return bmpClaiming(2, 2, 7, 0, std::vector<u8>(16)); },
                     "odd.bmp", "unsupported"},
        SHostileCase{"TgaOf60000Squared",
                     []
                     {
                         std::vector<u8> tga(18, 0);
                         tga[2] = 2;
                         tga[12] = tga[14] = 0x60;
                         tga[13] = tga[15] = 0xEA;
                         tga[16] = 32;
                         return tga;
                     },
                     "big.tga", "larger than 16384"},
        SHostileCase{"PpmLargeFromFewBytes",
                     []
                     {
                         const char text[] = "P6 4000 4000 255\n";
                         return std::vector<u8>(text, text + sizeof text - 1);
                     },
                     "big.ppm", "cannot come from"},
        // The engine's loaders of the formats we do not read are not safe on such headers.
        SHostileCase{"PsdOf100000Squared",
                     []
                     {
                         std::vector<u8> psd(40, 0);
                         std::memcpy(psd.data(), "8BPS", 4);
                         psd[5] = 1;
                         psd[13] = 3;
                         psd[15] = psd[19] = 0x01;
                         psd[16] = psd[20] = 0x86;
                         psd[17] = psd[21] = 0xA0;
                         return psd;
                     },
                     "big.psd", "not read by the player"},
        // 162 bytes that made the engine's loader ask for planes x bytes-per-line x rows; a PCX is
        // known by its bytes, whatever its name.
        SHostileCase{"PcxOfHugeRowsNamedBmp",
                     []
                     {
                         std::vector<u8> pcx(162, 0);
                         pcx[0] = 0x0A;
                         pcx[2] = 1;
                         pcx[3] = 8;
                         pcx[8] = 1;
                         pcx[10] = 0x3F;
                         pcx[65] = 4;
                         pcx[66] = pcx[67] = 0xFF;
                         return pcx;
                     },
                     "tiny.bmp", "cannot come from"},
        SHostileCase{"PcxOf255Planes",
                     []
                     {
                         std::vector<u8> pcx(200, 0);
                         pcx[0] = 0x0A;
                         pcx[2] = 1;
                         pcx[3] = 8;
                         pcx[65] = 255;
                         pcx[66] = 1;
                         return pcx;
                     },
                     "planes.pcx", "unsupported PCX coding"},
        SHostileCase{"PcxCutShort",
                     []
                     {
                         std::vector<u8> pcx(130, 0);
                         pcx[0] = 0x0A;
                         pcx[2] = 1;
                         pcx[3] = 8;
                         pcx[8] = pcx[10] = 3;
                         pcx[65] = 1;
                         pcx[66] = 4;
                         pcx[128] = 0xC5;
                         return pcx;
                     },
                     "cut.pcx", "cut short"},
        SHostileCase{"RunLengthTgaCutShort",
                     []
                     {
                         std::vector<u8> tga(18, 0);
                         tga[2] = 10;
                         tga[12] = tga[14] = 4;
                         tga[16] = 24;
                         tga.insert(tga.end(), {0x83, 1, 2, 3});
                         return tga;
                     },
                     "cut.tga", "gives 4 of its 16 pixels"},
        SHostileCase{"PpmOfDamagedText",
                     []
                     { return std::vector<u8>{'P', '3', ' ', '1', ' ', '1', ' ', '9', ' ', 'x', 'y', 'z'}; },
                     "bad.ppm", "damaged"},
        SHostileCase{"WalIsNotRead", [] { return std::vector<u8>(100, 1); }, "wall.wal",
                     "not read by the player"},
        SHostileCase{"SgiIsNotRead", [] { return std::vector<u8>{0x01, 0xDA, 1, 1, 0, 2, 0, 1, 0, 1, 0, 3}; },
                     "image.rgb", "not read by the player"},
        SHostileCase{"NoImageAtAll",
                     []
                     {
                         const char text[] = "just some text";
                         return std::vector<u8>(text, text + sizeof text - 1);
                     },
                     "text.png", "not an image"}),
    [](const ::testing::TestParamInfo<SHostileCase>& info) { return std::string(info.param.name); });

// A stray frame marker in the scan data of each scan, and every prefix of a small JPEG and PNG:
// whatever libjpeg and libpng make of them, nothing leaks and nothing is read past the end.
TEST_F(ImageDecoding, DamagedFilesNeverLeakOrOverread)
{
    const std::vector<u8> progressive = jpeg(32, 32, true);
    const std::vector<u8> baseline = jpeg(32, 32, false);
    std::vector<std::vector<u8>> damaged;
    for (int scan = 0; scan < 6; ++scan)
        damaged.push_back(jpegWithStrayFrameMarker(progressive, scan));
    damaged.push_back(jpegWithStrayFrameMarker(baseline, 0));
    video::IImage* original = picture(video::ECF_A8R8G8B8);
    const std::vector<u8> png = written(original, "png");
    original->drop();
    for (const std::vector<u8>* whole : {&baseline, &png})
    {
        for (size_t keep = 0; keep < whole->size(); keep += 7)
            damaged.emplace_back(whole->begin(), whole->begin() + static_cast<long>(keep));
    }
    for (const std::vector<u8>& bytes : damaged)
    {
        std::string error;
        video::IImage* image = decode(bytes, "damaged", error);
        if (image)
            image->drop();
        else
            EXPECT_FALSE(error.empty());
    }
}

// Documents embed images and name image files: both go through the decoders above, and the document
// gives back to the engine what it loaded when it goes.
class DocumentImages : public ImageDecoding
{
protected:
    // A document of one scene that embeds `images` (name, bytes), with a billboard showing the
    // first of them.
    std::vector<u8> documentEmbedding(const std::vector<std::pair<std::string, std::vector<u8>>>& images)
    {
        video::ITexture* shown = driver->addTexture(core::dimension2du(2, 2), images[0].first.c_str());
        CVelkSerializer out;
        {
            CVelkDocument doc(device, nullptr);
            CVelkScene* scene = doc.createScene(VST_3D);
            scene::ISceneManager* smgr = scene->getSceneManager();
            scene::ISceneNode* billboard = new CVelkBillboardSceneNode(
                smgr->getRootSceneNode(), smgr, 1, core::vector3df(), core::dimension2df(1, 1));
            billboard->getMaterial(0).TextureLayer[0].Texture = shown;
            billboard->drop();
            doc.addScene(scene);
            scene->drop();
            doc.serialize(out);
        }
        driver->removeTexture(shown);
        out.beginChunk(VCID_EMBEDDED_FILES);
        for (const auto& image : images)
            out.writeEmbeddedFile(VEK_IMAGE, image.first.c_str(), image.second.data(), image.second.size());
        out.endChunk();
        return out.getBytes();
    }

    CVelkDocument* load(const std::vector<u8>& bytes)
    {
        io::IReadFile* file = testsupport::memoryFile(bytes, "images.vlkd");
        CVelkDocument* doc = new CVelkDocument(device, nullptr);
        EXPECT_EQ(doc->load(file), VLR_OK);
        file->drop();
        return doc;
    }
};

TEST_F(DocumentImages, HostileEmbeddedImagesAreLeftOutAndGoodOnesKept)
{
    const std::vector<u8> bytes = documentEmbedding({{"good.bmp", testsupport::tinyBmp(1, 2, 3)},
                                                     {"big.png", pngClaiming(65536, 65536, 6, 64)},
                                                     {"big.bmp", bmpClaiming(30000, 30000, 24, 0, {})}});
    const u32 before = textureCount(driver);
    CVelkDocument* doc = load(bytes);
    EXPECT_EQ(findTexture(driver, "big.png"), nullptr);
    EXPECT_EQ(findTexture(driver, "big.bmp"), nullptr);
    EXPECT_NE(findTexture(driver, "good.bmp"), nullptr);
    EXPECT_EQ(textureCount(driver), before + 1);
    doc->drop();
}

TEST_F(DocumentImages, ADocumentGivesBackWhatItLoadedOnceNobodyElseHoldsIt)
{
    const std::vector<u8> bytes = documentEmbedding({{"shared.bmp", testsupport::tinyBmp(1, 2, 3)}});
    const u32 before = textureCount(driver);
    CVelkDocument* first = load(bytes);
    CVelkDocument* second = load(bytes);
    EXPECT_EQ(textureCount(driver), before + 1);
    // The second document uses the first one's texture: it stays while the second is there.
    first->drop();
    EXPECT_NE(findTexture(driver, "shared.bmp"), nullptr);
    second->drop();
    EXPECT_EQ(findTexture(driver, "shared.bmp"), nullptr);
    EXPECT_EQ(textureCount(driver), before);

    // One that someone else holds as well (a driver holds the last textures it drew with) leaves the
    // names with its document, and with them its hold on the driver.
    const s32 driverHolders = driver->getReferenceCount();
    CVelkDocument* fourth = load(bytes);
    video::ITexture* drawn = findTexture(driver, "shared.bmp");
    ASSERT_NE(drawn, nullptr);
    drawn->grab();
    fourth->drop();
    EXPECT_EQ(findTexture(driver, "shared.bmp"), nullptr);
    EXPECT_EQ(textureCount(driver), before);
    EXPECT_EQ(drawn->getReferenceCount(), 1);
    EXPECT_EQ(driver->getReferenceCount(), driverHolders);
    drawn->drop();

    // A scene that lives on after its document keeps the textures its nodes may draw.
    CVelkDocument* third = load(bytes);
    CVelkScene* kept = third->getScene(0);
    kept->grab();
    third->drop();
    EXPECT_NE(findTexture(driver, "shared.bmp"), nullptr);
    kept->drop();
    removeTexture(driver, findTexture(driver, "shared.bmp"));
}

// Many documents in one process (tools, tests) leave the engine's caches as they found them.
TEST_F(DocumentImages, LoadingManyDocumentsDoesNotPileUpTextures)
{
    const u32 before = textureCount(driver);
    for (int i = 0; i < 50; ++i)
    {
        const std::string name = "image" + std::to_string(i) + ".bmp";
        CVelkDocument* doc = load(documentEmbedding({{name, testsupport::tinyBmp(1, 2, 3)}}));
        EXPECT_NE(findTexture(driver, name.c_str()), nullptr);
        doc->drop();
    }
    EXPECT_EQ(textureCount(driver), before);
}

// The driver sorts its list at every texture it adds: 16,000 embedded images took 15 s to load as
// textures, and as long to ask for by name. They become textures when first asked for, by a scene or
// by name, beside the driver's list, and go with the document that loaded them.
TEST_F(DocumentImages, EmbeddedImagesBecomeTexturesWhenFirstAskedFor)
{
    std::vector<std::pair<std::string, std::vector<u8>>> images;
    for (int i = 0; i < 16000; ++i)
        images.emplace_back("image" + std::to_string(i) + ".bmp",
                            testsupport::tinyBmp(1, 2, static_cast<u8>(i)));
    images.emplace_back("bad.bmp", bmpClaiming(30000, 30000, 24, 0, {}));
    const std::vector<u8> bytes = documentEmbedding(images);
    const u32 before = textureCount(driver);
    const u32 listed = driver->getTextureCount();
    CVelkDocument* doc = load(bytes);
    // The billboard shows the first.
    EXPECT_EQ(textureCount(driver), before + 1);
    EXPECT_NE(findTexture(driver, "image0.bmp"), nullptr);
    std::string error;
    video::ITexture* last = getTextureSafely(driver, device->getFileSystem(), "image15999.bmp", error);
    ASSERT_NE(last, nullptr) << error;
    EXPECT_EQ(getTextureSafely(driver, device->getFileSystem(), "image15999.bmp", error), last);
    EXPECT_EQ(textureCount(driver), before + 2);
    // Each of them came without growing the list the driver sorts at every texture it adds.
    for (int i = 0; i < 16000; i += 7)
        ASSERT_NE(getTextureSafely(driver, device->getFileSystem(), images[i].first.c_str(), error), nullptr)
            << error;
    EXPECT_EQ(driver->getTextureCount(), listed);
    EXPECT_EQ(getTextureSafely(driver, device->getFileSystem(), "bad.bmp", error), nullptr);
    doc->drop();
    EXPECT_EQ(textureCount(driver), before);
    EXPECT_EQ(getTextureSafely(driver, device->getFileSystem(), "image7.bmp", error), nullptr);
}

TEST_F(DocumentImages, TextureFilesAreDecodedHereAndAMissIsRemembered)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("big.bmp"), bmpClaiming(30000, 30000, 24, 0, {}));
    testsupport::writeFile(dir.file("good.bmp"), testsupport::tinyBmp(9, 8, 7));
    // As a document's: what they load leaves the driver with them.
    CVelkEngineResources* resources = new CVelkEngineResources(device, nullptr);
    resources->releaseWhenDropped();
    EXPECT_EQ(resources->getTexture(dir.file("big.bmp").c_str()), nullptr);
    video::ITexture* good = resources->getTexture(dir.file("good.bmp").c_str());
    EXPECT_NE(good, nullptr);

    // A name that is not there is looked for once: once the file turns up, this document still
    // goes without it, and a document loaded later finds it.
    const std::string late = dir.file("late.bmp");
    EXPECT_EQ(resources->getTexture(late.c_str()), nullptr);
    testsupport::writeFile(late, testsupport::tinyBmp(1, 1, 1));
    EXPECT_EQ(resources->getTexture(late.c_str()), nullptr);
    CVelkEngineResources* later = new CVelkEngineResources(device, nullptr);
    later->releaseWhenDropped();
    EXPECT_NE(later->getTexture(late.c_str()), nullptr);
    later->drop();
    resources->drop();
    // Nothing else held them: they have left the driver.
    EXPECT_EQ(findTexture(driver, dir.file("good.bmp").c_str()), nullptr);
}

TEST_F(ImageDecoding, MipMapLevelsAverageTwoByTwoPixelsDownToOnePixel)
{
    // A row of black and white, then a row of grey: every 2 x 2 block averages to the same grey.
    video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2du(4, 2));
    const video::SColor black(255, 0, 0, 0), white(255, 255, 255, 255), grey(255, 100, 100, 100);
    const video::SColor top[4] = {black, white, white, black};
    for (u32 x = 0; x < 4; ++x)
    {
        image->setPixel(x, 0, top[x]);
        image->setPixel(x, 1, grey);
    }
    // 2 x 1, then 1 x 1 repeated up to four levels.
    const std::vector<u8> levels = makeMipMapLevels(driver, image, core::dimension2du(4, 2), 4);
    ASSERT_EQ(levels.size(), (2u + 1 + 1 + 1) * 4);
    for (size_t pixel = 0; pixel < levels.size() / 4; ++pixel)
    {
        // Blue, green, red: (0 + 255 + 100 + 100 + 2) / 4; alpha stays opaque.
        EXPECT_EQ(levels[4 * pixel], 114) << pixel;
        EXPECT_EQ(levels[4 * pixel + 1], 114) << pixel;
        EXPECT_EQ(levels[4 * pixel + 2], 114) << pixel;
        EXPECT_EQ(levels[4 * pixel + 3], 255) << pixel;
    }
    image->drop();

    // An image of another size is scaled to the size kept first: 6 x 6 kept at 4 x 4 gives 2 x 2
    // and 1 x 1, in its own three-byte format.
    video::IImage* odd = driver->createImage(video::ECF_R8G8B8, core::dimension2du(6, 6));
    odd->fill(video::SColor(255, 10, 20, 30));
    const std::vector<u8> oddLevels = makeMipMapLevels(driver, odd, core::dimension2du(4, 4), 1);
    ASSERT_EQ(oddLevels.size(), (4u + 1) * 3);
    for (size_t pixel = 0; pixel < 5; ++pixel)
    {
        video::SColor colour;
        colour.setData(&oddLevels[3 * pixel], video::ECF_R8G8B8);
        EXPECT_EQ(colour, video::SColor(255, 10, 20, 30)) << pixel;
    }
    odd->drop();

    // Formats the levels are not made for.
    video::IImage* small = driver->createImage(video::ECF_R5G6B5, core::dimension2du(2, 2));
    EXPECT_TRUE(makeMipMapLevels(driver, small, core::dimension2du(2, 2), 7).empty());
    small->drop();
}

} // namespace
