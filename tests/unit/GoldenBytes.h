#pragma once

// Records of the document format spelt out byte by byte, one line per field, so that a table of
// cases reads like the record's layout: every field's name next to its bytes.
//
// A field's bytes are written in hex pairs ("00 00 80 3f"), with two helpers:
//   'text'  the bytes of the characters between the quotes (a string's text after its count);
//   < and > a chunk's 4-byte payload length, filled in with the number of bytes between them (the
//           chunk id's two bytes come before "<").

#include "TestSupport.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace golden
{

struct SField
{
    const char* name;
    const char* bytes;
};

using Fields = std::vector<SField>;

// The bytes of the fields, and for every byte the field it belongs to.
struct SLayout
{
    std::vector<irr::u8> bytes;
    std::vector<size_t> fieldOf;
};

inline SLayout layout(const Fields& fields)
{
    SLayout out;
    std::vector<size_t> open;
    for (size_t f = 0; f < fields.size(); ++f)
    {
        const std::string text = fields[f].bytes;
        size_t i = 0;
        while (i < text.size())
        {
            const char c = text[i];
            if (c == ' ')
            {
                ++i;
            }
            else if (c == '<')
            {
                for (int k = 0; k < 4; ++k)
                {
                    out.bytes.push_back(0);
                    out.fieldOf.push_back(f);
                }
                open.push_back(out.bytes.size());
                ++i;
            }
            else if (c == '>')
            {
                if (open.empty())
                    throw std::logic_error(std::string("'>' without '<' in field ") + fields[f].name);
                const size_t start = open.back();
                open.pop_back();
                const irr::u32 length = static_cast<irr::u32>(out.bytes.size() - start);
                for (int k = 0; k < 4; ++k)
                    out.bytes[start - 4 + static_cast<size_t>(k)] = static_cast<irr::u8>(length >> (8 * k));
                ++i;
            }
            else if (c == '\'')
            {
                const size_t end = text.find('\'', i + 1);
                if (end == std::string::npos)
                    throw std::logic_error(std::string("unclosed text in field ") + fields[f].name);
                for (size_t k = i + 1; k < end; ++k)
                {
                    out.bytes.push_back(static_cast<irr::u8>(text[k]));
                    out.fieldOf.push_back(f);
                }
                i = end + 1;
            }
            else
            {
                if (i + 1 >= text.size())
                    throw std::logic_error(std::string("odd hex digit in field ") + fields[f].name);
                out.bytes.push_back(static_cast<irr::u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
                out.fieldOf.push_back(f);
                i += 2;
            }
        }
    }
    if (!open.empty())
        throw std::logic_error("'<' without '>'");
    return out;
}

inline std::vector<irr::u8> bytesOf(const Fields& fields)
{
    return layout(fields).bytes;
}

// Compares written bytes with the expected layout; on a difference names the field where it starts.
inline ::testing::AssertionResult sameBytes(const Fields& expected, const std::vector<irr::u8>& actual)
{
    const SLayout want = layout(expected);
    const size_t common = std::min(want.bytes.size(), actual.size());
    for (size_t i = 0; i < common; ++i)
    {
        if (want.bytes[i] != actual[i])
        {
            char line[200];
            std::snprintf(line, sizeof line, "byte %zu differs in field \"%s\": expected %02x, written %02x",
                          i, expected[want.fieldOf[i]].name, want.bytes[i], actual[i]);
            return ::testing::AssertionFailure() << line;
        }
    }
    if (want.bytes.size() != actual.size())
    {
        return ::testing::AssertionFailure()
               << "expected " << want.bytes.size() << " bytes, written " << actual.size()
               << (actual.size() < want.bytes.size() ? std::string(": missing from field \"") +
                                                           expected[want.fieldOf[actual.size()]].name + "\""
                                                     : std::string(""));
    }
    return ::testing::AssertionSuccess();
}

// A reader over the bytes of `fields`, as a document named "archive" (file names stay as stored).
inline velk::CVelkDeserializer* reader(const Fields& fields, irr::IrrlichtDevice* device)
{
    irr::io::IReadFile* file = testsupport::memoryFile(bytesOf(fields));
    velk::CVelkDeserializer* in = new velk::CVelkDeserializer(file, device, nullptr);
    file->drop();
    return in;
}

} // namespace golden

namespace golden
{

// The engine's null driver with three small textures loaded under the names records refer to.
class GoldenRecords : public ::testing::Test
{
protected:
    GoldenRecords() : device(testsupport::createNullDevice())
    {
        smgr = device->getSceneManager();
        driver = device->getVideoDriver();
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        {
            irr::video::IImage* image =
                driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2du(2, 2));
            driver->addTexture(name, image);
            image->drop();
        }
    }
    ~GoldenRecords() override { device->drop(); }

    irr::video::ITexture* texture(const char* name) { return driver->findTexture(name); }
    velk::CVelkDeserializer* reader(const Fields& fields) { return golden::reader(fields, device); }

    irr::IrrlichtDevice* device;
    irr::scene::ISceneManager* smgr;
    irr::video::IVideoDriver* driver;
};

} // namespace golden

namespace golden
{
// Colours of four floats, compared component by component.
inline ::testing::AssertionResult sameColor(const irr::video::SColorf& a, const irr::video::SColorf& b)
{
    if (a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.r << ", " << a.g << ", " << a.b << ", " << a.a << ") vs (" << b.r << ", " << b.g
           << ", " << b.b << ", " << b.a << ")";
}
} // namespace golden

namespace golden
{
inline Fields operator+(Fields a, const Fields& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The engine's default material, as the editing tool stores it.
inline const Fields DEFAULT_MATERIAL = {
    {"material type", "00 00 00 00"},
    {"ambient colour", "ff ff ff ff"},
    {"diffuse colour", "ff ff ff ff"},
    {"emissive colour", "00 00 00 00"},
    {"specular colour", "ff ff ff ff"},
    {"shininess", "00 00 00 00"},
    {"type parameter", "00 00 00 00"},
    {"type parameter 2", "00 00 00 00"},
    {"wireframe", "00"},
    {"Gouraud shading", "01"},
    {"lighting", "01"},
    {"depth write", "01"},
    {"depth test", "01"},
    {"back-face culling", "01"},
    {"front-face culling", "00"},
    {"fog", "00"},
    {"normalize normals", "00"},
    {"layer 0", "00 00 00 00  01 00 00  00 00"},
    {"layer 1", "00 00 00 00  01 00 00  00 00"},
    {"layer 2", "00 00 00 00  01 00 00  00 00"},
    {"layer 3", "00 00 00 00  01 00 00  00 00"},
};

} // namespace golden
