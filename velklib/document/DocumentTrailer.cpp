#include "velklib/document/DocumentTrailer.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"

#include <algorithm>

using namespace irr;

namespace velk
{

void SDocumentTrailer::setDefaults()
{
    SDocumentTrailer defaults;
    defaults.magic = magic;
    defaults.reserved20 = reserved20;
    *this = defaults;
}

void SDocumentTrailer::describe(CVelkArchive& ar)
{
    ar.io("magic", magic);
    ar.io("documentOffset", documentOffset);
    ar.io("documentSize", documentSize);
    ar.io("windowWidth", windowWidth);
    ar.io("windowHeight", windowHeight);
    ar.io("reserved20", reserved20);
    ar.io("fullscreen", fullscreen);
    // Stored as a byte; -1 asks for the fallback sequence of drivers.
    u8 driver = static_cast<u8>(driverType);
    ar.io("driverType", driver);
    driverType = static_cast<s8>(driver);
    ar.io("stencilBuffer", stencilBuffer);
    ar.io("verticalSync", verticalSync);
    ar.io("depthBits", depthBits);
    ar.io("colorBits", colorBits);
    ar.io("antiAliasing", antiAliasing);
    ar.io("reserved31", reserved31);
    ar.ioRaw("reserved32", reserved32.data(), reserved32.size());
}

std::vector<u8> SDocumentTrailer::encode() const
{
    SDocumentTrailer copy = *this;
    CVelkSerializer out;
    copy.describe(out);
    return out.getBytes();
}

void readDocumentTrailer(io::IReadFile* file, SDocumentTrailer& trailer)
{
    trailer.setDefaults();
    if (!file || file->getSize() < static_cast<long>(TRAILER_SIZE))
        return;
    CVelkDeserializer* in = new CVelkDeserializer(file, nullptr, nullptr);
    in->seek(file->getSize() - TRAILER_SIZE);
    SDocumentTrailer read;
    read.describe(*in);
    const bool complete = in->isAtEnd();
    in->drop();
    if (complete && read.hasDocument())
        trailer = read;
}

SDocumentWindow documentWindow(const SDocumentTrailer& trailer, long fileSize)
{
    // In 64 bits: the trailer's two 32-bit fields together overflow 32 bits.
    const u64 size = static_cast<u64>(std::max(0L, fileSize));
    const u64 offset = std::min<u64>(trailer.documentOffset, size);
    SDocumentWindow window;
    window.offset = static_cast<long>(offset);
    window.size = static_cast<long>(std::min<u64>(trailer.documentSize, size - offset));
    return window;
}

} // namespace velk
