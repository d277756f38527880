#include "player/DocumentTrailer.h"

#include <cstring>

namespace player
{
namespace
{
irr::u32 getU32(const irr::u8* b)
{
    return irr::u32(b[0]) | (irr::u32(b[1]) << 8) | (irr::u32(b[2]) << 16) | (irr::u32(b[3]) << 24);
}

void putU32(irr::u8* b, irr::u32 v)
{
    b[0] = static_cast<irr::u8>(v);
    b[1] = static_cast<irr::u8>(v >> 8);
    b[2] = static_cast<irr::u8>(v >> 16);
    b[3] = static_cast<irr::u8>(v >> 24);
}
} // namespace

void SDocumentTrailer::setDefaults()
{
    SDocumentTrailer defaults;
    defaults.magic = magic;
    defaults.reserved20 = reserved20;
    *this = defaults;
}

void SDocumentTrailer::decode(const irr::u8 bytes[TRAILER_SIZE])
{
    magic = getU32(bytes + 0);
    documentOffset = getU32(bytes + 4);
    documentSize = getU32(bytes + 8);
    windowWidth = static_cast<irr::s32>(getU32(bytes + 12));
    windowHeight = static_cast<irr::s32>(getU32(bytes + 16));
    reserved20 = getU32(bytes + 20);
    fullscreen = bytes[24];
    driverType = static_cast<irr::s8>(bytes[25]);
    stencilBuffer = bytes[26];
    verticalSync = bytes[27];
    depthBits = bytes[28];
    colorBits = bytes[29];
    antiAliasing = bytes[30];
    reserved31 = bytes[31];
    std::memcpy(reserved32.data(), bytes + 32, reserved32.size());
}

void SDocumentTrailer::encode(irr::u8 bytes[TRAILER_SIZE]) const
{
    putU32(bytes + 0, magic);
    putU32(bytes + 4, documentOffset);
    putU32(bytes + 8, documentSize);
    putU32(bytes + 12, static_cast<irr::u32>(windowWidth));
    putU32(bytes + 16, static_cast<irr::u32>(windowHeight));
    putU32(bytes + 20, reserved20);
    bytes[24] = fullscreen;
    bytes[25] = static_cast<irr::u8>(driverType);
    bytes[26] = stencilBuffer;
    bytes[27] = verticalSync;
    bytes[28] = depthBits;
    bytes[29] = colorBits;
    bytes[30] = antiAliasing;
    bytes[31] = reserved31;
    std::memcpy(bytes + 32, reserved32.data(), reserved32.size());
}

void readDocumentTrailer(irr::io::IReadFile* file, SDocumentTrailer& trailer)
{
    trailer.setDefaults();
    if (!file || file->getSize() < static_cast<long>(TRAILER_SIZE))
        return;
    irr::u8 bytes[TRAILER_SIZE];
    if (!file->seek(file->getSize() - TRAILER_SIZE) || file->read(bytes, TRAILER_SIZE) != TRAILER_SIZE)
        return;
    trailer.decode(bytes);
    if (!trailer.hasDocument())
        trailer.setDefaults();
}

} // namespace player
