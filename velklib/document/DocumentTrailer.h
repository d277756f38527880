#pragma once

#include <irrlicht.h>

#include <array>
#include <vector>

namespace velk
{

class CVelkArchive;
struct SDocumentSettings;
struct SWindowSettings;

constexpr irr::u32 TRAILER_MAGIC = 0x12349876;
constexpr irr::u32 TRAILER_SIZE = 48;

// The record at the very end of a published executable: where the document lies in the file and
// how to open the window and the 3D device.
struct SDocumentTrailer
{
    irr::u32 magic = 0;
    irr::u32 documentOffset = 0;
    irr::u32 documentSize = 0;
    irr::s32 windowWidth = 640;
    irr::s32 windowHeight = 480;
    irr::u32 reserved20 = 0;
    irr::u8 fullscreen = 0;
    irr::s8 driverType = 4;
    irr::u8 stencilBuffer = 0;
    irr::u8 verticalSync = 0;
    irr::u8 depthBits = 16;
    irr::u8 colorBits = 16;
    irr::u8 antiAliasing = 0;
    irr::u8 reserved31 = 255;
    std::array<irr::u8, 16> reserved32{};

    // Back to the defaults; the magic and the dword at offset 20 keep their values.
    void setDefaults();
    bool hasDocument() const { return magic == TRAILER_MAGIC; }

    // The record's fields, for reading and writing alike.
    void describe(CVelkArchive& ar);
    // The TRAILER_SIZE bytes of the record.
    std::vector<irr::u8> encode() const;
};

// Reads the trailer at the end of `file` over `trailer`. Without a valid trailer the defaults stay.
void readDocumentTrailer(irr::io::IReadFile* file, SDocumentTrailer& trailer);

// The window size, driver and buffer bits of a document's window settings over `trailer`; values
// that no window could have (a width of 0, colour bits of 300) keep the trailer's.
void applyWindowSettings(const SWindowSettings& window, SDocumentTrailer& trailer);

// The settings record of the document that `file` holds from its first byte; false when the file
// does not start with a document.
bool readDocumentSettings(irr::io::IReadFile* file, SDocumentSettings& settings);

// Finds the document that `file` carries: a published program's, through its trailer, or the whole
// file when it is a document itself; then the trailer is made up with the window the document's
// settings ask for. False, with the defaults in `trailer`, when the file carries none.
bool findDocument(irr::io::IReadFile* file, SDocumentTrailer& trailer);

// The part of a file that holds the document.
struct SDocumentWindow
{
    long offset = 0;
    long size = 0;
};

// The window the trailer names in a file of `fileSize` bytes, cut to the file: the trailer may claim
// any offset and size, and the engine's limited read file cannot cope with a window reaching past its
// file (its arithmetic overflows and it delivers nothing). An offset at or past the end gives an empty
// window at the end.
SDocumentWindow documentWindow(const SDocumentTrailer& trailer, long fileSize);

} // namespace velk
