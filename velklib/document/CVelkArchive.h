#pragma once

#include <irrlicht.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace velk
{

class CVelkArchive;

// One kind of sub-chunk a record may hold. Readers call `body` once for every chunk of this id they
// meet, in file order (`index` counts the chunks of this id met so far); writers call it `count`
// times, wrapped in a chunk with this id.
struct SChunkKind
{
    irr::u16 id;
    const char* name;
    // Several chunks of this id form a list (an array in text form) rather than one optional record.
    bool repeated;
    irr::u32 count;
    std::function<void(CVelkArchive&, irr::u32 index)> body;
    // The chunk's presence means something of its own (a switch that is on): text forms read nothing
    // when the chunk is absent, instead of the record with its defaults.
    bool presenceMatters = false;
};

// Visits the fields of a record in their stored order, either reading them into the object or
// writing them from it. Every record has exactly one field list, written as a function over this
// interface, which the binary reader, the binary writer and the text forms all run. That way a
// record's reader and writer cannot drift apart.
class CVelkArchive
{
public:
    virtual ~CVelkArchive() = default;

    virtual bool isReading() const = 0;

    virtual void io(const char* name, irr::s32& value) = 0;
    virtual void io(const char* name, irr::u32& value) = 0;
    virtual void io(const char* name, irr::s16& value) = 0;
    virtual void io(const char* name, irr::u8& value) = 0;
    virtual void io(const char* name, bool& value) = 0;
    virtual void io(const char* name, irr::f32& value) = 0;
    virtual void io(const char* name, irr::core::stringc& value) = 0;
    virtual void io(const char* name, irr::core::vector2df& value) = 0;
    virtual void io(const char* name, irr::core::vector3df& value) = 0;
    virtual void io(const char* name, irr::core::aabbox3df& value) = 0;
    virtual void io(const char* name, irr::core::quaternion& value) = 0;
    virtual void io(const char* name, irr::core::matrix4& value) = 0;
    virtual void io(const char* name, irr::video::SColor& value) = 0;
    // Joint rotation keys store the w component first.
    virtual void ioQuaternionWFirst(const char* name, irr::core::quaternion& value) = 0;
    // A reserved int32: written as 0, skipped on reading.
    virtual void ioReserved(const char* name) = 0;
    // A flag that the document keeps in a 32-bit word of its own, one that older documents hold as a
    // reserved word written as 0 (so they read as false); text forms show it as a bool.
    virtual void ioFlagWord(const char* name, bool& value)
    {
        irr::s32 word = value ? 1 : 0;
        io(name, word);
        value = (word & 1) != 0;
    }
    // A type code of four ASCII characters packed little-endian ("vmsh"): text forms spell it out.
    virtual void ioTypeCode(const char* name, irr::u32& code) { io(name, code); }

    // A value spelt by name in text forms when it equals one of `names` (ended by an entry whose name
    // is null), as a number otherwise.
    struct SNamedValue
    {
        irr::s32 value;
        const char* name;
    };
    virtual void ioNamedValue(const char* name, irr::s32& value, const SNamedValue* names)
    {
        (void)names;
        io(name, value);
    }
    // The same for a value stored as one byte.
    virtual void ioNamedValue(const char* name, irr::u8& value, const SNamedValue* names)
    {
        (void)names;
        io(name, value);
    }
    // The file that holds a record's data in text form. A document holds the data itself right after
    // the record, so document archives pass over this field.
    virtual void ioDataFile(const char* name, irr::core::stringc& file) { (void)name, (void)file; }

    // Readers that can point at a field report a value that the record cannot take (a text form
    // naming the line); a document reader has nobody to tell and passes over it.
    virtual void reportBadValue(const char* name, const std::string& message) { (void)name, (void)message; }

    // Writers: whether static mesh nodes store their metadata entries (an option of the editing tool).
    // Readers take whatever the record holds.
    virtual bool includesMetaData() const { return true; }

    // A block of raw little-endian bytes, for arrays of plain records such as vertices and indices.
    // Returns the bytes that really arrived (all of them when writing); the rest of a short read is
    // zero-filled.
    virtual size_t ioRaw(const char* name, void* data, size_t bytes) = 0;
    // On reading: the bytes left in the chunk being read (how many array elements a chunk holds
    // follows from its length), never more than the file has been found to hold. On writing: 0.
    virtual irr::u32 bytesLeftInChunk() const = 0;
    // On reading: whether a raw block of `bytes` bytes can follow as field `name`, asked before making
    // room for it. The document reader answers from what is left of its chunk; a text form from the
    // value it holds (and reports a mismatch itself). Always true on writing.
    virtual bool canReadRaw(const char* name, irr::u64 bytes)
    {
        (void)name;
        return !isReading() || bytes <= bytesLeftInChunk();
    }

    // A file name relative to the document (resolved against the document's folder on reading).
    virtual void ioFileName(const char* name, irr::core::stringc& value) = 0;
    // A texture by file name: loaded (or found) on reading, its name recorded for embedding on writing.
    virtual void ioTexture(const char* name, irr::video::ITexture*& texture) = 0;
    // A list of textures stored as an int32 count followed by that many texture references. Reading
    // replaces the list; a reference that yields no texture is a null entry, and never more entries
    // are read than the rest of the chunk can hold (a reference takes at least its 4-byte length).
    // The entries are not held by the list. Text forms write an array of file names.
    virtual void ioTextureList(const char* name, irr::core::array<irr::video::ITexture*>& textures)
    {
        irr::s32 count = static_cast<irr::s32>(textures.size());
        io(name, count);
        if (!isReading())
        {
            for (irr::u32 i = 0; i < textures.size(); ++i)
                ioTexture(name, textures[i]);
            return;
        }
        const irr::u32 fits = bytesLeftInChunk() / sizeof(irr::s32);
        const irr::u32 wanted = std::min(count < 0 ? 0u : static_cast<irr::u32>(count), fits);
        textures.set_used(0);
        textures.reallocate(wanted);
        for (irr::u32 i = 0; i < wanted; ++i)
        {
            irr::video::ITexture* texture = nullptr;
            ioTexture(name, texture);
            textures.push_back(texture);
        }
    }
    // A texture kept by name only: on reading the texture is loaded as for ioTexture and the name
    // becomes the loaded texture's name (the resolved file name when it cannot be loaded).
    virtual void ioTextureName(const char* name, irr::core::stringc& value) = 0;

    // An animated mesh by the name under which the scene manager's mesh cache knows it. The document
    // writer also records the mesh, so that it is embedded with the document.
    virtual void ioMeshReference(const char* name, irr::core::stringc& value) { ioFileName(name, value); }

    // A node of the same scene named by its id. Text forms may name the node instead (see
    // beginNodeScope).
    virtual void ioNodeReference(const char* name, irr::s32& id) { io(name, id); }
    // The scene graph below `root` is about to be read or written, and is done. Text forms name nodes
    // in references by name: a writer looks the names up at the start, a reader resolves the names it
    // met once every node of the scene exists.
    virtual void beginNodeScope(irr::scene::ISceneNode* root) { (void)root; }
    virtual void endNodeScope(irr::scene::ISceneNode* root) { (void)root; }

    // An int32 flag that says whether the list `name` follows (written as 1 or 0). Text forms have no
    // flag: the list is there when its key is.
    virtual void ioListFlag(const char* name, bool& present)
    {
        irr::s32 flag = present ? 1 : 0;
        io(name, flag);
        present = flag != 0;
    }

    // Exactly one chunk of id `id`. On reading, a chunk of another id is passed over whole and `body` is
    // not called. Text forms have no chunk: `body` runs on the record itself.
    virtual void ioSingleChunk(irr::u16 id, const char* name, const std::function<void(CVelkArchive&)>& body)
    {
        (void)id, (void)name, body(*this);
    }

    // A named group of fields with no bytes of its own (a sub-object in text form).
    virtual void ioGroup(const char* name, const std::function<void(CVelkArchive&)>& body)
    {
        (void)name, body(*this);
    }

    // A static mesh: the content of a mesh data chunk. Reading replaces `mesh` (dropping the one it held)
    // with a new mesh owned by the caller. Text forms name a mesh file instead of listing vertices.
    virtual void ioStaticMesh(const char* name, irr::scene::SMesh*& mesh);

    // A list of vectors stored as an int32 count followed by the vectors. On reading, never more
    // vectors than the rest of the chunk holds: a damaged count cannot make the reader allocate.
    // Text forms write the list as an array.
    virtual void ioVector3List(const char* name, irr::core::array<irr::core::vector3df>& values)
    {
        irr::s32 count = static_cast<irr::s32>(values.size());
        io(name, count);
        if (!isReading())
        {
            for (irr::u32 i = 0; i < values.size(); ++i)
                io(name, values[i]);
            return;
        }
        const irr::u32 fits = bytesLeftInChunk() / (3 * sizeof(irr::f32));
        const irr::u32 wanted = std::min(count < 0 ? 0u : static_cast<irr::u32>(count), fits);
        values.set_used(0);
        values.reallocate(wanted);
        for (irr::u32 i = 0; i < wanted; ++i)
        {
            irr::core::vector3df value;
            io(name, value);
            values.push_back(value);
        }
    }

    // The sub-chunks of the current record, up to the end of the enclosing chunk. Unknown ids are
    // skipped on reading; on writing the kinds are written in the order given.
    virtual void ioChunks(const std::vector<SChunkKind>& kinds) = 0;

    // On reading: the record just read inside a chunk of `ioChunks` ends where reading stopped, and the
    // chunk loop goes on with the next chunk header from there instead of from the end of that chunk
    // (behaviour and action records are read that way, so whatever follows them inside their chunk
    // counts as further chunks). Writers and text forms pass over it.
    virtual void readOnFromHere() {}

    // Fields of this player's own that a record of fixed layout has no room for, in a chunk of their
    // own right after the record, inside the record's chunk. A reader that reads such a record
    // exactly (behaviour and action records are read so) looks for the next chunk of the enclosing
    // record there, meets this one and passes over it as over any chunk it does not know. Binary
    // forms write the chunk only when `present` and, on reading, run `body` only when the next chunk
    // has this id. Text forms keep the fields in the record itself, written when `present`.
    virtual void ioExtensionChunk(irr::u16 id, const char* name, bool present,
                                  const std::function<void(CVelkArchive&)>& body)
    {
        (void)id, (void)name;
        if (isReading() || present)
            body(*this);
    }

    // A chunk that must come first in its record when present. On reading, when the next chunk has
    // another id, nothing is consumed and `body` is not called.
    virtual void ioLeadingChunk(irr::u16 id, const char* name,
                                const std::function<void(CVelkArchive&)>& body) = 0;
};

// Arrays of plain records are read in blocks of this size, so that whoever looks at the records as
// they arrive finds them still in the cache.
constexpr irr::u32 CHUNK_ARRAY_BLOCK = 256 * 1024;

// An array of plain records that fills the rest of its chunk: on reading, as many whole records as
// the chunk holds (trailing bytes of a partial record are left to the chunk loop); on writing,
// every record. The bytes left in a chunk are bytes the reader has found really there, so the array
// is allocated once at its final size and read straight into place; a read that still comes back
// short (the file shrank under us) keeps what arrived. On reading, `arrived(first, count)` sees
// every block of whole records as it comes in.
template <class T, class Arrived>
void ioChunkArray(CVelkArchive& ar, const char* name, irr::core::array<T>& items, Arrived arrived)
{
    if (!ar.isReading())
    {
        ar.ioRaw(name, items.pointer(), items.size() * sizeof(T));
        return;
    }
    const irr::u32 wanted = ar.bytesLeftInChunk() / sizeof(T);
    const irr::u32 perBlock = std::max<irr::u32>(1, CHUNK_ARRAY_BLOCK / sizeof(T));
    items.set_used(0);
    items.reallocate(wanted);
    items.set_used(wanted);
    irr::u32 done = 0;
    while (done < wanted)
    {
        const irr::u32 count = std::min(perBlock, wanted - done);
        const size_t got = ar.ioRaw(name, items.pointer() + done, static_cast<size_t>(count) * sizeof(T));
        const irr::u32 whole = static_cast<irr::u32>(got / sizeof(T));
        arrived(items.const_pointer() + done, whole);
        done += whole;
        if (whole < count)
            break;
    }
    items.set_used(done);
}

template <class T> void ioChunkArray(CVelkArchive& ar, const char* name, irr::core::array<T>& items)
{
    ioChunkArray(ar, name, items, [](const T*, irr::u32) {});
}

} // namespace velk
