// libFuzzer target: any file is read as a published executable is. Its trailer must come back as the
// defaults or as exactly its last 48 bytes, and the document window cut from it must lie inside the
// file and deliver all of its bytes through the engine's limited read file, as the player reads it.
#include "velklib/document/DocumentTrailer.h"

#include <irrlicht.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace irr;

namespace
{
IrrlichtDevice* nullDevice()
{
    static IrrlichtDevice* device = []
    {
        SIrrlichtCreationParameters parameters;
        parameters.DriverType = video::EDT_NULL;
        parameters.LoggingLevel = ELL_NONE;
        return createDeviceEx(parameters);
    }();
    return device;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    io::IFileSystem* fs = nullDevice()->getFileSystem();
    // The memory file does not copy: it reads the fuzzer's buffer, so an overread shows.
    io::IReadFile* file =
        fs->createMemoryReadFile(const_cast<uint8_t*>(data), static_cast<s32>(size), "published", false);

    velk::SDocumentTrailer trailer;
    velk::readDocumentTrailer(file, trailer);
    if (trailer.hasDocument())
    {
        const std::vector<u8> bytes = trailer.encode();
        if (size < velk::TRAILER_SIZE ||
            std::memcmp(bytes.data(), data + size - velk::TRAILER_SIZE, bytes.size()))
            __builtin_trap();
    }
    else if (trailer.documentOffset != 0 || trailer.documentSize != 0 || trailer.windowWidth != 640)
        __builtin_trap();

    // The window of what the trailer claims, even when the magic is wrong: the arithmetic must hold
    // for every pair of fields.
    velk::SDocumentTrailer claimed;
    if (size >= 12)
    {
        std::memcpy(&claimed.documentOffset, data + size - 8, 4);
        std::memcpy(&claimed.documentSize, data + size - 4, 4);
    }
    const long fileSize = file->getSize();
    for (const velk::SDocumentTrailer* t : {&trailer, &claimed})
    {
        const velk::SDocumentWindow window = velk::documentWindow(*t, fileSize);
        if (window.offset < 0 || window.size < 0 || window.offset > fileSize ||
            window.size > fileSize - window.offset)
            __builtin_trap();
        if (window.offset + window.size < fileSize && window.size != static_cast<long>(t->documentSize))
            __builtin_trap();
        io::IReadFile* archive = fs->createLimitReadFile("archive", file, window.offset, window.size);
        if (!archive || archive->getSize() != window.size)
            __builtin_trap();
        std::vector<u8> read(static_cast<size_t>(window.size) + 1);
        if (archive->read(read.data(), static_cast<u32>(read.size())) != window.size ||
            (window.size && std::memcmp(read.data(), data + window.offset, static_cast<size_t>(window.size))))
            __builtin_trap();
        archive->drop();
    }
    file->drop();
    return 0;
}
