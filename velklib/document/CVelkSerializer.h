#pragma once

#include "velklib/document/CVelkArchive.h"

#include <irrlicht.h>

#include <string>
#include <vector>

namespace velk
{

// A file that a written document refers to and that may be embedded with it.
struct SReferencedFile
{
    irr::core::stringc name;
    irr::s32 kind; // EVelkEmbeddedKind
};

// Writes documents: the mirror of CVelkDeserializer. The bytes are collected in memory; chunk
// lengths are patched when a chunk ends.
class CVelkSerializer : public irr::IReferenceCounted, public CVelkArchive
{
public:
    CVelkSerializer() = default;

    // File names under this folder are stored relative to it, with "/" as separator.
    void setDocumentFolder(const irr::core::stringc& folder);

    // Whether static mesh nodes write their metadata entries (the editing tool's option).
    void setIncludeMetaData(bool include) { m_includeMetaData = include; }

    void writeHeader(const char* version = nullptr);
    void beginChunk(irr::u16 id);
    void endChunk();
    size_t openChunkCount() const { return m_openChunks.size(); }

    void writeInt(irr::s32 value) { writeUInt(static_cast<irr::u32>(value)); }
    void writeUInt(irr::u32 value);
    void writeShort(irr::s16 value);
    void writeFloat(irr::f32 value);
    void writeBool(bool value) { writeByte(value ? 1 : 0); }
    void writeByte(irr::u8 value) { m_bytes.push_back(value); }
    void writeBytes(const void* data, size_t count);
    void writeString(const char* text);
    void writeString(const irr::core::stringc& text) { writeString(text.c_str()); }
    void writeVector2(const irr::core::vector2df& v);
    void writeVector3(const irr::core::vector3df& v);
    void writeBox(const irr::core::aabbox3df& box);
    void writeQuaternion(const irr::core::quaternion& q);
    void writeQuaternionWFirst(const irr::core::quaternion& q);
    void writeMatrix(const irr::core::matrix4& m);
    void writeColor(irr::video::SColor c) { writeUInt(c.color); }

    void writeFileName(const irr::core::stringc& name);
    void writeTexture(const irr::video::ITexture* texture);
    void writeTextureName(const irr::core::stringc& name);
    // One embedded file chunk; call between beginChunk/endChunk of the embedded files chunk.
    void writeEmbeddedFile(irr::s32 kind, const irr::core::stringc& name, const void* data, size_t size);
    void writeMeshReference(const irr::core::stringc& name);

    // Files referenced while writing, each once, in the order first met.
    const std::vector<SReferencedFile>& getReferencedFiles() const { return m_referenced; }

    const std::vector<irr::u8>& getBytes() const { return m_bytes; }
    // Hands the collected bytes over, leaving none.
    std::vector<irr::u8> takeBytes() { return std::move(m_bytes); }
    // Writes the collected bytes to `path` as platform::writeOutputFile does ("-" is the standard
    // output, a device is written through, a file replaced as a whole); false, with the reason in
    // `error`, and nothing left behind when that fails.
    bool saveTo(const std::string& path, std::string* error = nullptr) const;

    // CVelkArchive
    bool isReading() const override { return false; }
    void io(const char*, irr::s32& value) override { writeInt(value); }
    void io(const char*, irr::u32& value) override { writeUInt(value); }
    void io(const char*, irr::s16& value) override { writeShort(value); }
    void io(const char*, irr::u8& value) override { writeByte(value); }
    void io(const char*, bool& value) override { writeBool(value); }
    void io(const char*, irr::f32& value) override { writeFloat(value); }
    void io(const char*, irr::core::stringc& value) override { writeString(value); }
    void io(const char*, irr::core::vector2df& value) override { writeVector2(value); }
    void io(const char*, irr::core::vector3df& value) override { writeVector3(value); }
    void io(const char*, irr::core::aabbox3df& value) override { writeBox(value); }
    void io(const char*, irr::core::quaternion& value) override { writeQuaternion(value); }
    void io(const char*, irr::core::matrix4& value) override { writeMatrix(value); }
    void io(const char*, irr::video::SColor& value) override { writeColor(value); }
    void ioQuaternionWFirst(const char*, irr::core::quaternion& value) override
    {
        writeQuaternionWFirst(value);
    }
    void ioReserved(const char*) override { writeInt(0); }
    size_t ioRaw(const char*, void* data, size_t bytes) override
    {
        writeBytes(data, bytes);
        return bytes;
    }
    irr::u32 bytesLeftInChunk() const override { return 0; }
    bool includesMetaData() const override { return m_includeMetaData; }
    void ioFileName(const char*, irr::core::stringc& value) override { writeFileName(value); }
    void ioTexture(const char*, irr::video::ITexture*& texture) override { writeTexture(texture); }
    void ioTextureName(const char*, irr::core::stringc& value) override { writeTextureName(value); }
    void ioMeshReference(const char*, irr::core::stringc& value) override { writeMeshReference(value); }
    void ioChunks(const std::vector<SChunkKind>& kinds) override;
    void ioLeadingChunk(irr::u16 id, const char* name,
                        const std::function<void(CVelkArchive&)>& body) override;
    void ioSingleChunk(irr::u16 id, const char* name, const std::function<void(CVelkArchive&)>& body) override
    {
        ioLeadingChunk(id, name, body);
    }
    void ioExtensionChunk(irr::u16 id, const char* name, bool present,
                          const std::function<void(CVelkArchive&)>& body) override
    {
        if (present)
            ioLeadingChunk(id, name, body);
    }

private:
    void recordReference(const irr::core::stringc& name, irr::s32 kind);

    std::vector<irr::u8> m_bytes;
    std::vector<size_t> m_openChunks;
    std::vector<SReferencedFile> m_referenced;
    irr::core::stringc m_documentFolder;
    bool m_includeMetaData = true;
};

} // namespace velk
