#pragma once

#include "platform/FileReadFile.h"
#include "velklib/document/CVelkSerializer.h"

#include <irrlicht.h>

#include <string>
#include <vector>

namespace testsupport
{

inline irr::IrrlichtDevice* createNullDevice()
{
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    return irr::createDeviceEx(parameters);
}

// A read file over a copy of `bytes`, named `name`; the caller drops it.
inline irr::io::IReadFile* memoryFile(const std::vector<irr::u8>& bytes, const char* name = "archive")
{
    return platform::createMemoryReadFile(bytes, name);
}

// A 2 x 2 pixel, 24-bit BMP whose first pixel has the given colour.
inline std::vector<irr::u8> tinyBmp(irr::u8 r, irr::u8 g, irr::u8 b)
{
    // The 54-byte header, then two rows of pixels, each padded to 4 bytes. Made in one piece: GCC 12
    // at -O3 takes appending to the header for a write past its end.
    return {'B', 'M', 70, 0, 0,  0, 0, 0, 0, 0, 54, 0, 0, 0, 40,   0,    0, 0, 2,    0,    0, 0, 2, 0,
            0,   0,   1,  0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0,
            0,   0,   0,  0, 0,  0, b, g, r, b, g,  r, 0, 0, b,    g,    r, b, g,    r,    0, 0};
}

// A temporary folder removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void writeFile(const std::string& path, const std::vector<irr::u8>& bytes);
std::vector<irr::u8> readFile(const std::string& path);

} // namespace testsupport
