/*
 * Builds a document in memory as a growing run of little-endian bytes, then writes it out in one
 * go. Data sits in nested chunks, each a two-byte id and a four-byte length followed by the body;
 * the length is known only when the chunk ends, so a stack of open chunks remembers where to patch
 * it. Describe code reaches these writers through the archive interface, and the names of textures
 * and meshes written on the way are gathered as references. Every chunk must be ended before the
 * bytes are saved.
 */
#include "velklib/document/CVelkSerializer.h"

#include "platform/OutputFile.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/EmbeddedFileRecord.h"

#include <cstdio>
#include <cstring>

namespace velk
{

void CVelkSerializer::setDocumentFolder(const irr::core::stringc& folder)
{
    m_documentFolder = folder;
    m_documentFolder.replace('\\', '/');
    // The closing slash makes the prefix test in writeFileName stop at a folder boundary:
    // "C:/docs/" does not match "C:/docs2/a.png". An empty folder stays empty, which turns
    // relative names off.
    if (!m_documentFolder.empty() && m_documentFolder.lastChar() != '/')
        m_documentFolder += '/';
}

void CVelkSerializer::writeHeader(const char* version)
{
    // The header takes 12 bytes. A version passed in must have at least four readable characters,
    // since exactly four are copied.
    writeBytes("vlkd", 4);
    writeBytes(version ? version : VELK_FORMAT_VERSION, 4);
    writeInt(0);
}

void CVelkSerializer::beginChunk(irr::u16 id)
{
    writeByte(static_cast<irr::u8>(id & 0xFF));
    writeByte(static_cast<irr::u8>(id >> 8));
    writeUInt(0);
    // The body's start is kept as an offset, not a pointer, because later writes may reallocate
    // the buffer.
    m_openChunks.push_back(m_bytes.size());
}

void CVelkSerializer::endChunk()
{
    if (m_openChunks.empty())
        return;
    const size_t start = m_openChunks.back();
    m_openChunks.pop_back();
    // The length leaves out the chunk's own six-byte header but includes nested chunks whole. A
    // first chunk right after the file header starts its body at 18; with one integer in it the
    // size is 22, so 4 is stored at bytes 14 to 17.
    const irr::u32 length = static_cast<irr::u32>(m_bytes.size() - start);
    irr::u8* field = m_bytes.data() + start - 4;
    field[0] = static_cast<irr::u8>(length);
    field[1] = static_cast<irr::u8>(length >> 8);
    field[2] = static_cast<irr::u8>(length >> 16);
    field[3] = static_cast<irr::u8>(length >> 24);
}

void CVelkSerializer::writeUInt(irr::u32 value)
{
    const irr::u8 bytes[4] = {static_cast<irr::u8>(value), static_cast<irr::u8>(value >> 8),
                              static_cast<irr::u8>(value >> 16), static_cast<irr::u8>(value >> 24)};
    writeBytes(bytes, 4);
}

void CVelkSerializer::writeShort(irr::s16 value)
{
    const irr::u16 bits = static_cast<irr::u16>(value);
    writeByte(static_cast<irr::u8>(bits));
    writeByte(static_cast<irr::u8>(bits >> 8));
}

void CVelkSerializer::writeFloat(irr::f32 value)
{
    irr::u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeUInt(bits);
}

void CVelkSerializer::writeBytes(const void* data, size_t count)
{
    const irr::u8* bytes = static_cast<const irr::u8*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void CVelkSerializer::writeString(const char* text)
{
    // A null text is written like an empty one, as a length of zero. No terminator is stored.
    const size_t length = text ? std::strlen(text) : 0;
    writeUInt(static_cast<irr::u32>(length));
    writeBytes(text, length);
}

void CVelkSerializer::writeVector2(const irr::core::vector2df& v)
{
    writeFloat(v.X);
    writeFloat(v.Y);
}

void CVelkSerializer::writeVector3(const irr::core::vector3df& v)
{
    writeFloat(v.X);
    writeFloat(v.Y);
    writeFloat(v.Z);
}

void CVelkSerializer::writeBox(const irr::core::aabbox3df& box)
{
    writeVector3(box.MinEdge);
    writeVector3(box.MaxEdge);
}

void CVelkSerializer::writeQuaternion(const irr::core::quaternion& q)
{
    writeFloat(q.X);
    writeFloat(q.Y);
    writeFloat(q.Z);
    writeFloat(q.W);
}

void CVelkSerializer::writeQuaternionWFirst(const irr::core::quaternion& q)
{
    writeFloat(q.W);
    writeFloat(q.X);
    writeFloat(q.Y);
    writeFloat(q.Z);
}

void CVelkSerializer::writeMatrix(const irr::core::matrix4& m)
{
    for (irr::u32 i = 0; i < 16; ++i)
        writeFloat(m[i]);
}

void CVelkSerializer::writeFileName(const irr::core::stringc& name)
{
    irr::core::stringc stored = name;
    stored.replace('\\', '/');
    // With the folder "C:/docs/", "C:\docs\img\a.png" is stored as "img/a.png". A name outside the
    // folder, or equal to it, is stored as given, backslashes included.
    if (!m_documentFolder.empty() && stored.size() > m_documentFolder.size() &&
        stored.equalsn(m_documentFolder, m_documentFolder.size()))
        stored = stored.subString(m_documentFolder.size(), stored.size() - m_documentFolder.size());
    else
        stored = name;
    writeString(stored);
}

void CVelkSerializer::recordReference(const irr::core::stringc& name, irr::s32 kind)
{
    if (name.empty())
        return;
    for (const SReferencedFile& file : m_referenced)
    {
        // The same name under another kind is a separate entry.
        if (file.name == name && file.kind == kind)
            return;
    }
    m_referenced.push_back({name, kind});
}

void CVelkSerializer::writeTexture(const irr::video::ITexture* texture)
{
    writeTextureName(texture ? irr::core::stringc(texture->getName().getPath()) : "");
}

void CVelkSerializer::writeTextureName(const irr::core::stringc& name)
{
    writeFileName(name);
    // The reference keeps the full name, not the shortened one that was stored.
    recordReference(name, VEK_IMAGE);
}

void CVelkSerializer::writeEmbeddedFile(irr::s32 kind, const irr::core::stringc& name, const void* data,
                                        size_t size)
{
    beginChunk(VCID_EMBEDDED_FILE);
    SEmbeddedFile header;
    header.kind = kind;
    header.name = name;
    header.size = static_cast<irr::s32>(size);
    describeEmbeddedFile(*this, header);
    // The raw bytes follow the record directly, so its size field is what tells where they stop
    // within the chunk.
    writeBytes(data, size);
    endChunk();
}

void CVelkSerializer::writeMeshReference(const irr::core::stringc& name)
{
    writeFileName(name);
    recordReference(name, VEK_ANIMATED_MESH);
}

bool CVelkSerializer::saveTo(const std::string& path, std::string* error) const
{
    std::string reason;
    if (platform::writeOutputFile(path, m_bytes.data(), m_bytes.size(), reason))
        return true;
    if (error)
        *error = reason;
    return false;
}

void CVelkSerializer::ioChunks(const std::vector<SChunkKind>& kinds)
{
    for (const SChunkKind& kind : kinds)
    {
        // A kind with a count of zero leaves no trace in the document; otherwise the body gets the
        // index of the item to write.
        for (irr::u32 i = 0; i < kind.count; ++i)
        {
            beginChunk(kind.id);
            kind.body(*this, i);
            endChunk();
        }
    }
}

void CVelkSerializer::ioLeadingChunk(irr::u16 id, const char*, const std::function<void(CVelkArchive&)>& body)
{
    beginChunk(id);
    body(*this);
    endChunk();
}

} // namespace velk
