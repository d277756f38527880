#pragma once

#include "velklib/document/CVelkArchive.h"
#include "velklib/document/IVelkResourceSink.h"

#include <irrlicht.h>

#include <string>
#include <vector>

namespace sound
{
class ISoundEngine;
}

namespace velk
{

// Chunk ids of the document file.
enum EVelkChunkId : irr::u16
{
    VCID_DOCUMENT = 1,
    VCID_SCENE = 2,
    VCID_SCENE_GRAPH = 8,
    VCID_NODE_RECORD = 9,
    VCID_NODE_PAYLOAD = 10,
    VCID_MATERIAL = 11,
    VCID_MESH_DATA = 14,
    VCID_MESH_BUFFER = 15,
    VCID_INDICES = 16,
    VCID_VERTICES_STANDARD = 17,
    VCID_VERTICES_2TCOORDS = 18,
    VCID_VERTICES_TANGENTS = 19,
    VCID_BEHAVIOUR = 25,
    VCID_MESH_SOURCE = 27,
    VCID_ACTION_LIST = 29,
    VCID_ACTION = 30,
    VCID_METADATA = 31,
    VCID_METADATA_ENTRY = 32,
    VCID_JOINT = 33,
    VCID_NAMED_ANIMATION = 34,
    VCID_EMBEDDED_FILES = 12,
    VCID_EMBEDDED_FILE = 13,
    VCID_SETTINGS = 20,
    VCID_SETTINGS_WINDOW = 21,
    VCID_SETTINGS_LOADING = 22,
    VCID_SCENE_OPTIONS = 24,
    VCID_SCENE_NAME = 26,
    VCID_SCRIPT = 28,
    VCID_SETTINGS_SPLASH = 35,
    VCID_SETTINGS_FULLSCREEN = 36,
    VCID_PANORAMA_OPTION_PAIR = 1002,
    VCID_START_SCENE = 1004,
    VCID_PANORAMA_OPTION_TRIPLE = 1005,
    VCID_PANORAMA_TEXTURE = 1006,
    VCID_DEFAULT_CAMERA = 1007,
    // Chunks of this player's own, which other readers pass over (see CVelkArchive::ioExtensionChunk).
    // The wheel limits of a model-viewer camera behaviour.
    VCID_WHEEL_LIMITS = 0x7001,
};

// Kind flags of an embedded file.
enum EVelkEmbeddedKind : irr::s32
{
    VEK_IMAGE = 1,
    VEK_SOUND = 2,
    VEK_ANIMATED_MESH = 4,
};

// The newest format version this reader understands.
constexpr const char* VELK_FORMAT_VERSION = "0220";
// A chunk header: the 2-byte id and the 4-byte length.
constexpr irr::u32 VELK_CHUNK_HEADER_SIZE = 6;
// Strings longer than this are never read: only their length is consumed.
constexpr irr::u32 VELK_MAX_STRING_LENGTH = 104857600;

// The first damage met while reading a file: a chunk that claims more bytes than the file, or the
// chunk holding it, has left for it.
struct SReadDamage
{
    bool found = false;
    irr::u16 chunkId = 0;
    // Where the chunk's header starts, and the payload length it claims.
    long chunkOffset = 0;
    irr::u32 claimedLength = 0;
    // The payload bytes there are for it.
    long availableLength = 0;
    // True when the file ends inside the chunk (cut short), false when the chunk holding it does
    // (a damaged length); then the holder's id and offset.
    bool fileEnds = false;
    // The file ends inside the chunk's 6-byte header: neither its id nor its length is known.
    bool headerCut = false;
    irr::u16 holderId = 0;
    long holderOffset = 0;
    // Where the data ends.
    long fileSize = 0;
    // The first embedded file whose data is not all there, if any, and how much of it is.
    std::string cutFileName;
    long cutFileSize = 0;
    long cutFileAvailable = 0;
    // An image cut short is not loaded at all.
    bool cutFileLeftOut = false;
    // The chunks are whole, and only an embedded file claims more bytes than its record holds.
    bool onlyFileRecord = false;

    // One line: which chunk, where, and what was lost; empty when nothing was found.
    std::string describe() const;
};

// A chunk id's name for messages ("scene", "embedded file", ...), or "unknown".
const char* chunkName(irr::u16 id);

// Reads a document file: bytes and chunks. Textures, sounds and animated meshes go to and come from
// the resource sink it is handed. Every read is bounded by the bytes really present: a truncated file
// ends every loop at its end, a chunk can never reach past the chunk that holds it, and no count
// stored in the file makes the reader allocate more than the file can deliver.
class CVelkDeserializer : public irr::IReferenceCounted, public CVelkArchive
{
public:
    // Without a sink nothing is loaded or registered: texture references read as none.
    CVelkDeserializer(irr::io::IReadFile* file, IVelkResourceSink* resources);
    // Reads into the engine, as the player does: CVelkEngineResources over `device` and `soundEngine`.
    CVelkDeserializer(irr::io::IReadFile* file, irr::IrrlichtDevice* device,
                      sound::ISoundEngine* soundEngine);
    ~CVelkDeserializer() override;

    // Reads the 12-byte header. False when the magic is wrong (then only 4 bytes were consumed).
    bool readHeader(char version[5]);
    // True when `version` is newer than the newest version this reader understands.
    static bool isNewerVersion(const char version[5]);

    // Reads a chunk header and returns its id; sets the current chunk end.
    irr::u16 readChunkHeader();
    long getChunkEnd() const { return m_chunkEnd; }
    void skipChunk() { seek(m_chunkEnd); }
    void rewind() { seek(0); }
    bool isAtEnd() const;

    long getPosition() const { return m_bufferStart + static_cast<long>(m_bufferPos); }
    bool seek(long position);
    long getSize() const { return m_size; }

    irr::s32 readInt();
    irr::u32 readUInt();
    irr::s16 readShort();
    irr::f32 readFloat();
    bool readBool();
    irr::u8 readByte();
    // Reads `count` bytes, fewer when the file ends first.
    std::vector<irr::u8> readBytes(irr::u32 count);
    // Reads raw bytes into `out`; returns how many arrived.
    irr::u32 readRaw(void* out, irr::u32 count);
    // Reads a string into `target`; over-long or truncated strings leave `target` as it was.
    void readString(irr::core::stringc& target);
    irr::core::stringc readString();
    irr::core::vector2df readVector2();
    irr::core::vector3df readVector3();
    irr::core::aabbox3df readBox();
    irr::core::quaternion readQuaternion();
    irr::core::quaternion readQuaternionWFirst();
    irr::core::matrix4 readMatrix();
    irr::video::SColor readColor() { return irr::video::SColor(readUInt()); }

    irr::core::stringc readFileName();
    // Resolves a stored file name against the document's folder.
    irr::core::stringc resolveFileName(const irr::core::stringc& stored) const;
    irr::video::ITexture* readTexture();
    // A material record, over the engine's default material.
    irr::video::SMaterial readMaterial();
    // A static mesh record up to the end of the enclosing chunk; the caller owns the new mesh.
    irr::scene::SMesh* readMesh();
    // An animated mesh record of `dataSize` bytes (bounded by the enclosing chunk); the caller owns the
    // new mesh. Null when the resource sink makes no meshes.
    irr::scene::ISkinnedMesh* readSkinnedMesh(irr::u32 dataSize);

    // The first damage met so far (a chunk claiming more than there is); found stays false in an
    // intact file.
    const SReadDamage& getDamage() const { return m_damage; }

    // Hands the images, sounds and animated meshes of an embedded files chunk whose header was just
    // read to the resource sink.
    void readEmbeddedFiles();

    // Runs `body` over the payload of the chunk whose header was just read, then moves to the chunk's
    // end whatever the body consumed, unless the body asked to read on from where it stopped. Nested
    // loops stop at this chunk's end.
    void readChunkBody(const std::function<void()>& body);

    // CVelkArchive
    bool isReading() const override { return true; }
    void io(const char*, irr::s32& value) override { value = readInt(); }
    void io(const char*, irr::u32& value) override { value = readUInt(); }
    void io(const char*, irr::s16& value) override { value = readShort(); }
    void io(const char*, irr::u8& value) override { value = readByte(); }
    void io(const char*, bool& value) override { value = readBool(); }
    void io(const char*, irr::f32& value) override { value = readFloat(); }
    void io(const char*, irr::core::stringc& value) override { readString(value); }
    void io(const char*, irr::core::vector2df& value) override { value = readVector2(); }
    void io(const char*, irr::core::vector3df& value) override { value = readVector3(); }
    void io(const char*, irr::core::aabbox3df& value) override { value = readBox(); }
    void io(const char*, irr::core::quaternion& value) override { value = readQuaternion(); }
    void io(const char*, irr::core::matrix4& value) override { value = readMatrix(); }
    void io(const char*, irr::video::SColor& value) override { value = readColor(); }
    void ioQuaternionWFirst(const char*, irr::core::quaternion& value) override
    {
        value = readQuaternionWFirst();
    }
    void ioReserved(const char*) override { readInt(); }
    size_t ioRaw(const char*, void* data, size_t bytes) override;
    irr::u32 bytesLeftInChunk() const override;
    void ioFileName(const char*, irr::core::stringc& value) override { value = readFileName(); }
    void ioTexture(const char*, irr::video::ITexture*& texture) override { texture = readTexture(); }
    void ioTextureName(const char*, irr::core::stringc& value) override;
    void ioChunks(const std::vector<SChunkKind>& kinds) override;
    void readOnFromHere() override { m_readOnFromHere = true; }
    void ioLeadingChunk(irr::u16 id, const char* name,
                        const std::function<void(CVelkArchive&)>& body) override;
    void ioExtensionChunk(irr::u16 id, const char* name, bool,
                          const std::function<void(CVelkArchive&)>& body) override
    {
        ioLeadingChunk(id, name, body);
    }
    void ioSingleChunk(irr::u16 id, const char* name,
                       const std::function<void(CVelkArchive&)>& body) override;

private:
    bool fill();
    bool holdsBytes(long count);
    long measureDataEnd();
    long enclosingEnd() const;
    bool hasChunkBefore(long end) const;
    void readEmbeddedFile();

    irr::io::IReadFile* m_file;
    IVelkResourceSink* m_resources;

    long m_size = 0;
    std::vector<irr::u8> m_buffer;
    long m_bufferStart = 0;
    size_t m_bufferPos = 0;
    size_t m_bufferLength = 0;
    // Where the data really ends: measured on opening, since a file (for example a window into a
    // larger file) may claim more than it holds, and moved closer whenever a read comes back short.
    long m_dataEnd = 0;

    long m_chunkEnd = 0;
    // Ends of the chunks whose payloads are being read, innermost last, with their ids and the
    // offsets of their headers.
    std::vector<long> m_enclosingEnds;
    std::vector<std::pair<irr::u16, long>> m_enclosingChunks;
    irr::u16 m_chunkId = 0;
    long m_chunkStart = 0;
    SReadDamage m_damage;
    // Set by a record that asks the chunk loop to go on where it stopped; taken by readChunkBody.
    bool m_readOnFromHere = false;
};

} // namespace velk
