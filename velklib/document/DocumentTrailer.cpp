#include "velklib/document/DocumentTrailer.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/document/SDocumentSettings.h"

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

// The order of the calls is the layout: six four-byte fields, eight single bytes and 16 reserved
// bytes make the 48 of TRAILER_SIZE. A changed field must keep that sum, since the reader seeks
// back by it.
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
    // Restores the sign after reading: -1 is stored as 255 and comes back as -1. When writing,
    // this changes nothing.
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
    // describe takes its fields by mutable reference, so a const record is encoded through a copy.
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
    // Read into a separate record, so that a short read or a wrong magic leaves the defaults in
    // the caller's.
    SDocumentTrailer read;
    read.describe(*in);
    const bool complete = in->isAtEnd();
    in->drop();
    if (complete && read.hasDocument())
        trailer = read;
}

void applyWindowSettings(const SWindowSettings& window, SDocumentTrailer& trailer)
{
    if (window.width >= 1 && window.width <= 65535)
        trailer.windowWidth = window.width;
    if (window.height >= 1 && window.height <= 65535)
        trailer.windowHeight = window.height;
    // The range is checked before narrowing; 200 cast to a signed byte would turn into -56.
    if (window.driverType >= -128 && window.driverType <= 127)
        trailer.driverType = static_cast<s8>(window.driverType);
    if (window.colorBits >= 1 && window.colorBits <= 255)
        trailer.colorBits = static_cast<u8>(window.colorBits);
    if (window.depthBits >= 1 && window.depthBits <= 255)
        trailer.depthBits = static_cast<u8>(window.depthBits);
}

bool readDocumentSettings(io::IReadFile* file, SDocumentSettings& settings)
{
    if (!file)
        return false;
    CVelkDeserializer* in = new CVelkDeserializer(file, nullptr);
    char version[5];
    // The checks run in file order: the header must be accepted before the first chunk's id is
    // read.
    const bool isDocument = in->readHeader(version) && in->readChunkHeader() == VCID_DOCUMENT;
    if (isDocument)
    {
        in->readChunkBody(
            [&]
            {
                in->ioChunks({{VCID_SETTINGS, "settings", false, 1,
                               [&](CVelkArchive& a, u32)
                               {
                                   // A fresh record starts from defaults, so nothing of the
                                   // caller's earlier settings mixes with the ones read.
                                   SDocumentSettings fresh;
                                   fresh.describe(a);
                                   settings = fresh;
                               }}});
            });
    }
    in->drop();
    // The result tells whether this is a document, not whether settings were found; without a
    // settings chunk the caller's stay.
    return isDocument;
}

bool findDocument(io::IReadFile* file, SDocumentTrailer& trailer)
{
    // A magic left from an earlier file must not pass for this one's.
    trailer = SDocumentTrailer();
    readDocumentTrailer(file, trailer);
    if (trailer.hasDocument())
        return true;
    SDocumentSettings settings;
    if (!file || !readDocumentSettings(file, settings))
        return false;
    trailer.magic = TRAILER_MAGIC;
    trailer.documentOffset = 0;
    trailer.documentSize = static_cast<u32>(std::min<long long>(file->getSize(), 0xFFFFFFFFLL));
    applyWindowSettings(settings.window, trailer);
    return true;
}

SDocumentWindow documentWindow(const SDocumentTrailer& trailer, long fileSize)
{
    // In 64 bits: the trailer's two 32-bit fields together overflow 32 bits.
    const u64 size = static_cast<u64>(std::max(0L, fileSize));
    // Clamping the offset first keeps the unsigned subtraction below from wrapping. In a file of
    // 1000 bytes, offset 900 and size 200 give 900 and 100; offset 1200 gives 1000 and 0.
    const u64 offset = std::min<u64>(trailer.documentOffset, size);
    SDocumentWindow window;
    window.offset = static_cast<long>(offset);
    window.size = static_cast<long>(std::min<u64>(trailer.documentSize, size - offset));
    return window;
}

} // namespace velk
