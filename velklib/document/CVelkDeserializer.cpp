/*
 * Decodes a little-endian document of nested chunks, each with a six-byte header of id and length,
 * through a buffer over an engine file. Field reads go down to readRaw, which stops at the end of
 * the innermost open chunk; missing bytes of a number count as zero. To enter a chunk,
 * readChunkHeader first works out its end, then readChunkBody opens that range, runs a callback
 * and moves on to the end. The first damage met is kept in one record that can be turned into a
 * message. Embedded images, sounds and meshes go to a resource sink.
 */
#include "velklib/document/CVelkDeserializer.h"

#include "velklib/document/CVelkEngineResources.h"
#include "velklib/document/EmbeddedFileRecord.h"
#include "velklib/document/MaterialRecord.h"
#include "velklib/document/MeshRecords.h"

#include <algorithm>
#include <cstring>

namespace velk
{
namespace
{
// Also the limit from which readRaw bypasses the buffer and reads straight into the caller's
// memory.
constexpr size_t BUFFER_SIZE = 64 * 1024;
// Large strings and byte blocks are read in steps of this size, so that a length stored in a damaged
// file costs no more memory than the bytes that really follow it.
constexpr irr::u32 READ_STEP = 1024 * 1024;

// Puts the lowest byte first whatever the host's byte order: 01 02 00 00 gives 1 + 2 * 256 = 513.
// Each byte is widened before its shift, so a high bit in b[3] cannot overflow a signed int.
irr::u32 decodeU32(const irr::u8* b)
{
    return irr::u32(b[0]) | (irr::u32(b[1]) << 8) | (irr::u32(b[2]) << 16) | (irr::u32(b[3]) << 24);
}
} // namespace

// Supplies the words for the damage message. Some ids share one name, which is why describe prints
// the number of the damaged chunk beside it.
const char* chunkName(irr::u16 id)
{
    switch (id)
    {
    case VCID_DOCUMENT:
        return "document";
    case VCID_SCENE:
        return "scene";
    case VCID_SCENE_GRAPH:
        return "scene graph";
    case VCID_NODE_RECORD:
        return "node";
    case VCID_NODE_PAYLOAD:
        return "node payload";
    case VCID_MATERIAL:
        return "material";
    case VCID_MESH_DATA:
        return "mesh";
    case VCID_MESH_BUFFER:
        return "mesh buffer";
    case VCID_INDICES:
        return "indices";
    case VCID_VERTICES_STANDARD:
    case VCID_VERTICES_2TCOORDS:
    case VCID_VERTICES_TANGENTS:
        return "vertices";
    case VCID_BEHAVIOUR:
        return "behaviour";
    case VCID_MESH_SOURCE:
        return "mesh source";
    case VCID_ACTION_LIST:
        return "action list";
    case VCID_ACTION:
        return "action";
    case VCID_METADATA:
    case VCID_METADATA_ENTRY:
        return "metadata";
    case VCID_JOINT:
        return "joint";
    case VCID_NAMED_ANIMATION:
        return "named animation";
    case VCID_EMBEDDED_FILES:
        return "embedded files";
    case VCID_EMBEDDED_FILE:
        return "embedded file";
    case VCID_SETTINGS:
    case VCID_SETTINGS_WINDOW:
    case VCID_SETTINGS_LOADING:
    case VCID_SETTINGS_SPLASH:
    case VCID_SETTINGS_FULLSCREEN:
        return "settings";
    case VCID_SCENE_OPTIONS:
        return "scene options";
    case VCID_SCENE_NAME:
        return "scene name";
    case VCID_WHEEL_LIMITS:
        return "wheel limits";
    case VCID_SCRIPT:
        return "script";
    case VCID_START_SCENE:
        return "start scene";
    case VCID_DEFAULT_CAMERA:
        return "default camera";
    case VCID_PANORAMA_OPTION_PAIR:
    case VCID_PANORAMA_OPTION_TRIPLE:
    case VCID_PANORAMA_TEXTURE:
        return "panorama";
    default:
        return "unknown";
    }
}

// Picks one of three main sentences: a lone embedded file that is too short, a file that ends too
// early, or a chunk larger than its holder. Without damage the result is empty.
std::string SReadDamage::describe() const
{
    if (!found)
        return "";
    const long lost = static_cast<long>(claimedLength) - availableLength;
    if (onlyFileRecord)
        return "the file is damaged: the embedded file \"" + cutFileName + "\" claims " +
               std::to_string(cutFileSize) + " bytes, but its record holds " +
               std::to_string(cutFileAvailable) + (cutFileLeftOut ? "; it is left out" : "");
    std::string text;
    const std::string chunk = std::string(chunkName(chunkId)) + " chunk (id " + std::to_string(chunkId) +
                              ") at byte " + std::to_string(chunkOffset);
    // Tested before fileEnds because readChunkHeader sets both for a cut header. Id and length are
    // not recorded in that case, so only positions can be reported.
    if (headerCut)
        text = "the file is cut short: it ends at byte " + std::to_string(fileSize) +
               ", inside the header of the chunk at byte " + std::to_string(chunkOffset) +
               "; that chunk and everything after it are lost";
    else if (fileEnds)
        text = "the file is cut short: it ends at byte " + std::to_string(fileSize) + ", inside the " +
               chunk + ", which claims " + std::to_string(claimedLength) + " bytes and has " +
               std::to_string(availableLength) + "; its last " + std::to_string(lost) +
               " bytes and everything after them are lost";
    else
        text = "the file is damaged: the " + chunk + " claims " + std::to_string(claimedLength) +
               " bytes, but the " + chunkName(holderId) + " chunk at byte " + std::to_string(holderOffset) +
               " holding it has " + std::to_string(availableLength) + " left; " + std::to_string(lost) +
               " bytes of it are lost and what follows may be read wrongly";
    // Reached when a chunk was damaged first and an embedded file was found cut as well; both
    // facts then share one message.
    if (!cutFileName.empty())
        text += "; the embedded file \"" + cutFileName + "\" has " + std::to_string(cutFileAvailable) +
                " of its " + std::to_string(cutFileSize) + " bytes" +
                (cutFileLeftOut ? " and is left out" : "");
    return text;
}

// Takes a reference on the file and on the sink, either of which may be null. Measuring comes last
// because it needs m_file and m_size.
CVelkDeserializer::CVelkDeserializer(irr::io::IReadFile* file, IVelkResourceSink* resources)
    : m_file(file), m_resources(resources), m_buffer(BUFFER_SIZE)
{
    if (m_file)
    {
        m_file->grab();
        m_size = std::max(0L, m_file->getSize());
    }
    if (m_resources)
        m_resources->grab();
    m_dataEnd = measureDataEnd();
}

// Delegates with a null sink and then installs its own. It is not grabbed here: the reference that
// comes with new is the one the destructor drops.
CVelkDeserializer::CVelkDeserializer(irr::io::IReadFile* file, irr::IrrlichtDevice* device,
                                     sound::ISoundEngine* soundEngine)
    : CVelkDeserializer(file, nullptr)
{
    m_resources = new CVelkEngineResources(device, soundEngine);
}

CVelkDeserializer::~CVelkDeserializer()
{
    if (m_resources)
        m_resources->drop();
    if (m_file)
        m_file->drop();
}

// Compares with the measured end, which a short read can lower later, and not with the size the
// file reports.
bool CVelkDeserializer::isAtEnd() const
{
    return getPosition() >= m_dataEnd;
}

// Only moves the logical position; the file itself is positioned by the next real read. Targets
// out of range are clamped, so the result is true in every case. With a buffer of 500 bytes
// starting at 1000, a seek to 1200 just sets the buffer position to 200, while a seek to 1600
// empties the buffer.
bool CVelkDeserializer::seek(long position)
{
    position = std::clamp(position, 0L, m_dataEnd);
    if (position >= m_bufferStart && position <= m_bufferStart + static_cast<long>(m_bufferLength))
    {
        m_bufferPos = static_cast<size_t>(position - m_bufferStart);
        return true;
    }
    m_bufferStart = position;
    m_bufferPos = 0;
    m_bufferLength = 0;
    return true;
}

// Probes only the last of the count bytes and takes the ones before it as present. A count of zero
// or less holds without touching the file; for larger counts m_file must not be null.
bool CVelkDeserializer::holdsBytes(long count)
{
    irr::u8 byte = 0;
    return count <= 0 || (m_file->seek(count - 1) && m_file->read(&byte, 1) == 1);
}

long CVelkDeserializer::measureDataEnd()
{
    // With the data's end known, every array can be allocated at its final size and read straight
    // into place: its bytes are there. One read of the last byte confirms an honest file; one that
    // claims more than it holds is measured by bisection.
    if (!m_file || holdsBytes(m_size))
        return m_size;
    // Throughout the loop held bytes are confirmed and lacking bytes are not, until the two are
    // neighbours. A file claiming 10 bytes but holding 6 tries 5 (held), 7 (lacking) and 6 (held),
    // then returns 6.
    long held = 0;
    long lacking = m_size;
    while (lacking - held > 1)
    {
        const long middle = held + (lacking - held) / 2;
        if (holdsBytes(middle))
            held = middle;
        else
            lacking = middle;
    }
    return held;
}

// Replaces the buffer with the bytes at the current position and returns false if there are none.
// The position must be taken before the fields are reset, as it is kept in them.
bool CVelkDeserializer::fill()
{
    const long position = getPosition();
    m_bufferStart = position;
    m_bufferPos = 0;
    m_bufferLength = 0;
    if (!m_file || position >= m_dataEnd)
        return false;
    const size_t wanted = static_cast<size_t>(std::min<long>(BUFFER_SIZE, m_dataEnd - position));
    // The file is positioned anew before each read, so it does no harm if the sink, which is
    // handed the same file, has moved it in between.
    if (!m_file->seek(position))
    {
        m_dataEnd = position;
        return false;
    }
    const irr::s32 got = m_file->read(m_buffer.data(), static_cast<irr::u32>(wanted));
    m_bufferLength = got > 0 ? static_cast<size_t>(got) : 0;
    // A short read lowers the end of the data, so later limits and isAtEnd agree with what the
    // file really delivered.
    if (m_bufferLength < wanted)
        m_dataEnd = position + static_cast<long>(m_bufferLength);
    return m_bufferLength > 0;
}

// Returns how many bytes arrived and leaves the rest of the target untouched. Callers therefore
// zero their variables beforehand, or compare the count and deal with the tail themselves.
irr::u32 CVelkDeserializer::readRaw(void* out, irr::u32 count)
{
    // A field never reaches past the chunk being read: a record cut short reads as far as its chunk
    // goes, not into the chunk after it.
    const long room = std::max(0L, enclosingEnd() - getPosition());
    // With 2 bytes left in the chunk, a 4-byte field takes those 2 and the position stops at the
    // chunk's end.
    if (static_cast<long>(count) > room)
        count = static_cast<irr::u32>(room);
    irr::u8* target = static_cast<irr::u8*>(out);
    irr::u32 done = 0;
    while (done < count)
    {
        size_t available = m_bufferLength - m_bufferPos;
        if (available == 0)
        {
            const irr::u32 rest = count - done;
            // The buffer is used up at this point, so the current position is exactly where the
            // next target byte comes from.
            if (rest >= BUFFER_SIZE && m_file)
            {
                // Big blocks go straight into the target.
                const long position = getPosition();
                const irr::u32 wanted = static_cast<irr::u32>(std::min<long>(rest, m_dataEnd - position));
                irr::s32 got = 0;
                if (wanted > 0 && m_file->seek(position))
                    got = m_file->read(target + done, wanted);
                const irr::u32 arrived = got > 0 ? static_cast<irr::u32>(got) : 0;
                // The emptied buffer is placed right behind the block, which keeps the current
                // position correct for whatever is read next.
                m_bufferStart = position + arrived;
                m_bufferPos = m_bufferLength = 0;
                done += arrived;
                if (arrived < rest)
                {
                    m_dataEnd = std::min(m_dataEnd, m_bufferStart);
                    break;
                }
                continue;
            }
            if (!fill())
                break;
            available = m_bufferLength;
        }
        // A request may span several buffers: 100 bytes with 30 still buffered copies 30, refills,
        // then copies 70.
        const size_t step = std::min<size_t>(available, count - done);
        std::memcpy(target + done, m_buffer.data() + m_bufferPos, step);
        m_bufferPos += step;
        done += static_cast<irr::u32>(step);
    }
    return done;
}

// The zeroed array makes a field with no bytes left read as 0, and a partly present one keep its
// low bytes.
irr::u32 CVelkDeserializer::readUInt()
{
    irr::u8 bytes[4] = {0, 0, 0, 0};
    readRaw(bytes, 4);
    return decodeU32(bytes);
}

irr::s32 CVelkDeserializer::readInt()
{
    return static_cast<irr::s32>(readUInt());
}

irr::s16 CVelkDeserializer::readShort()
{
    irr::u8 bytes[2] = {0, 0};
    readRaw(bytes, 2);
    return static_cast<irr::s16>(irr::u16(bytes[0]) | (irr::u16(bytes[1]) << 8));
}

// Copies the bit pattern with memcpy, since reading an integer through a float pointer would be
// undefined behaviour.
irr::f32 CVelkDeserializer::readFloat()
{
    const irr::u32 bits = readUInt();
    irr::f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool CVelkDeserializer::readBool()
{
    // Any byte other than zero counts as true; a missing byte gives false.
    return readByte() != 0;
}

irr::u8 CVelkDeserializer::readByte()
{
    irr::u8 value = 0;
    readRaw(&value, 1);
    return value;
}

// The result may be shorter than count, so callers that need all of it must compare sizes. Asked
// for 3 MiB with 1.5 MiB left in the chunk, it takes steps of 1 MiB and 0.5 MiB, then stops at a
// step of zero.
std::vector<irr::u8> CVelkDeserializer::readBytes(irr::u32 count)
{
    std::vector<irr::u8> bytes;
    while (bytes.size() < count)
    {
        const size_t old = bytes.size();
        // Room only for what the chunk can still hold: a count that claims more than is there costs
        // no more than the bytes that are.
        const irr::u32 step = std::min({READ_STEP, count - static_cast<irr::u32>(old), bytesLeftInChunk()});
        if (step == 0)
            break;
        bytes.resize(old + step);
        const irr::u32 got = readRaw(bytes.data() + old, step);
        // Trims the zero bytes that resize added but the file did not fill.
        if (got < step)
        {
            bytes.resize(old + got);
            break;
        }
    }
    return bytes;
}

// Changes target only when the whole text was there. A length over the limit or a text cut short
// leaves the old value, so a default set by the caller survives.
void CVelkDeserializer::readString(irr::core::stringc& target)
{
    const irr::u32 length = readUInt();
    if (length > VELK_MAX_STRING_LENGTH)
        return;
    const std::vector<irr::u8> bytes = readBytes(length);
    if (bytes.size() < length)
        return;
    // Embedded zero bytes would cut the engine string short; the text ends there as it would for any
    // reader of zero-terminated text.
    std::string text(bytes.begin(), bytes.end());
    target = text.c_str();
}

// Starts from an empty string, so here a failed read gives an empty result.
irr::core::stringc CVelkDeserializer::readString()
{
    irr::core::stringc text;
    readString(text);
    return text;
}

irr::core::vector2df CVelkDeserializer::readVector2()
{
    const irr::f32 x = readFloat();
    const irr::f32 y = readFloat();
    return {x, y};
}

irr::core::vector3df CVelkDeserializer::readVector3()
{
    const irr::f32 x = readFloat();
    const irr::f32 y = readFloat();
    const irr::f32 z = readFloat();
    return {x, y, z};
}

irr::core::aabbox3df CVelkDeserializer::readBox()
{
    const irr::core::vector3df minEdge = readVector3();
    const irr::core::vector3df maxEdge = readVector3();
    return irr::core::aabbox3df(minEdge, maxEdge);
}

// The reads are separate statements because C++ does not fix the order in which the arguments of
// one constructor call are evaluated; folded into the call, the components could be swapped.
irr::core::quaternion CVelkDeserializer::readQuaternion()
{
    const irr::f32 x = readFloat();
    const irr::f32 y = readFloat();
    const irr::f32 z = readFloat();
    const irr::f32 w = readFloat();
    return irr::core::quaternion(x, y, z, w);
}

// For records that store w ahead of x, y and z; the engine's constructor still takes it last.
irr::core::quaternion CVelkDeserializer::readQuaternionWFirst()
{
    const irr::f32 w = readFloat();
    const irr::f32 x = readFloat();
    const irr::f32 y = readFloat();
    const irr::f32 z = readFloat();
    return irr::core::quaternion(x, y, z, w);
}

// The matrix can start uninitialised because all 16 elements are assigned, in the order of the
// engine's linear array. Elements past the end of the chunk become 0.
irr::core::matrix4 CVelkDeserializer::readMatrix()
{
    irr::core::matrix4 matrix(irr::core::matrix4::EM4CONST_NOTHING);
    for (irr::u32 i = 0; i < 16; ++i)
        matrix[i] = readFloat();
    return matrix;
}

// Consumes 12 bytes on success: mark, version and one integer that is read only to step past it.
// With a wrong mark it returns after the first 4 bytes and leaves version untouched.
bool CVelkDeserializer::readHeader(char version[5])
{
    char magic[4] = {0, 0, 0, 0};
    readRaw(magic, 4);
    if (std::memcmp(magic, "vlkd", 4) != 0 && std::memcmp(magic, "vlkD", 4) != 0)
        return false;
    // Clears five bytes but reads only four, so version is zero-terminated even if the file ends
    // inside it.
    std::memset(version, 0, 5);
    readRaw(version, 4);
    readInt();
    return true;
}

// The first differing character decides, and equal versions are not newer. If the own version were
// "0119", a file with "0120" would be newer because of its third character. The casts give the
// same order on platforms where plain char is unsigned.
bool CVelkDeserializer::isNewerVersion(const char version[5])
{
    for (int i = 0; i < 4; ++i)
    {
        const signed char fileChar = static_cast<signed char>(version[i]);
        const signed char ownChar = static_cast<signed char>(VELK_FORMAT_VERSION[i]);
        if (fileChar != ownChar)
            return fileChar > ownChar;
    }
    return false;
}

// Zeroes the part that did not arrive, so the caller never sees old memory contents there; the
// return value still tells how much was real.
size_t CVelkDeserializer::ioRaw(const char*, void* data, size_t bytes)
{
    const irr::u32 got = readRaw(data, static_cast<irr::u32>(bytes));
    if (got < bytes)
        std::memset(static_cast<irr::u8*>(data) + got, 0, bytes - got);
    return got;
}

irr::u32 CVelkDeserializer::bytesLeftInChunk() const
{
    return static_cast<irr::u32>(std::max(0L, enclosingEnd() - getPosition()));
}

bool CVelkDeserializer::hasChunkBefore(long end) const
{
    // A chunk header needs its 6 bytes; fewer left over are the tail of a damaged record.
    return getPosition() + static_cast<long>(VELK_CHUNK_HEADER_SIZE) <= std::min(end, m_dataEnd);
}

long CVelkDeserializer::enclosingEnd() const
{
    // With no chunk open, the limit is the end of the data. The minimum is needed because a short
    // read may have lowered m_dataEnd after the chunk was opened.
    return m_enclosingEnds.empty() ? m_dataEnd : std::min(m_enclosingEnds.back(), m_dataEnd);
}

// Leaves the chunk's end, id and start in members for readChunkBody, and the next header
// overwrites them. The length excludes the header: a chunk at 100 with length 50 has its body from
// 106 to 156. If its holder ends at 140, the end becomes 140 and the damage record says 50
// claimed, 34 available.
irr::u16 CVelkDeserializer::readChunkHeader()
{
    const long start = getPosition();
    irr::u8 bytes[VELK_CHUNK_HEADER_SIZE] = {0, 0, 0, 0, 0, 0};
    const irr::u32 got = readRaw(bytes, VELK_CHUNK_HEADER_SIZE);
    const irr::u16 id = static_cast<irr::u16>(bytes[0] | (bytes[1] << 8));
    const irr::u32 length = decodeU32(bytes + 2);
    // A chunk never reaches past the chunk that holds it.
    const long claimedEnd = getPosition() + static_cast<long>(length);
    m_chunkEnd = std::min(claimedEnd, enclosingEnd());
    m_chunkId = id;
    m_chunkStart = start;
    // Only the first damage is recorded, because later oddities may merely follow from it.
    if (got < VELK_CHUNK_HEADER_SIZE && !m_damage.found)
    {
        m_damage.found = true;
        m_damage.headerCut = true;
        m_damage.chunkOffset = start;
        m_damage.fileEnds = true;
        m_damage.fileSize = m_dataEnd;
    }
    else if (claimedEnd > m_chunkEnd && !m_damage.found)
    {
        m_damage.found = true;
        m_damage.chunkId = id;
        m_damage.chunkOffset = start;
        m_damage.claimedLength = length;
        m_damage.availableLength = std::max(0L, m_chunkEnd - getPosition());
        // Ends on the stack were already limited to the data when pushed. A holder's end beyond
        // m_dataEnd therefore means that a read has come up short since, and the file is to blame
        // rather than the holder.
        m_damage.fileEnds = m_enclosingEnds.empty() || m_enclosingEnds.back() > m_dataEnd;
        if (!m_enclosingChunks.empty())
        {
            m_damage.holderId = m_enclosingChunks.back().first;
            m_damage.holderOffset = m_enclosingChunks.back().second;
        }
        m_damage.fileSize = m_dataEnd;
    }
    return id;
}

// Needs the members set by the header just read. The end is copied to a local because nested
// headers overwrite m_chunkEnd. However much the body consumed, reading resumes at that end, so
// fields the body leaves unread do not shift what follows.
void CVelkDeserializer::readChunkBody(const std::function<void()>& body)
{
    const long end = m_chunkEnd;
    m_enclosingEnds.push_back(end);
    m_enclosingChunks.emplace_back(m_chunkId, m_chunkStart);
    m_readOnFromHere = false;
    body();
    m_enclosingEnds.pop_back();
    m_enclosingChunks.pop_back();
    // A body that sets m_readOnFromHere keeps the position it stopped at. The flag is cleared
    // again afterwards, so it does not carry over to the chunk outside.
    if (!m_readOnFromHere)
        seek(end);
    m_readOnFromHere = false;
    m_chunkEnd = end;
}

// Accepts the chunks in any order and skips ids that are not listed. Each body gets a running
// index of its own kind: chunks A, B, A call A with 0, B with 0, then A with 1.
void CVelkDeserializer::ioChunks(const std::vector<SChunkKind>& kinds)
{
    const long end = enclosingEnd();
    std::vector<irr::u32> counts(kinds.size(), 0);
    while (hasChunkBefore(end))
    {
        const irr::u16 id = readChunkHeader();
        size_t k = 0;
        while (k < kinds.size() && kinds[k].id != id)
            ++k;
        if (k == kinds.size())
        {
            skipChunk();
            continue;
        }
        readChunkBody([&] { kinds[k].body(*this, counts[k]++); });
    }
}

// Handles an optional chunk. If another id comes next, the position returns to where it was, so
// the caller can read the same bytes as something else.
void CVelkDeserializer::ioLeadingChunk(irr::u16 id, const char*,
                                       const std::function<void(CVelkArchive&)>& body)
{
    const long start = getPosition();
    if (!hasChunkBefore(enclosingEnd()))
        return;
    // Only a look: what follows need not be a chunk, so its "length" says nothing about damage.
    const SReadDamage before = m_damage;
    if (readChunkHeader() != id)
    {
        m_damage = before;
        seek(start);
        return;
    }
    readChunkBody([&] { body(*this); });
}

// Unlike ioLeadingChunk, a chunk with another id is consumed: it is skipped, body does not run,
// and the caller continues behind it.
void CVelkDeserializer::ioSingleChunk(irr::u16 id, const char*,
                                      const std::function<void(CVelkArchive&)>& body)
{
    if (!hasChunkBefore(enclosingEnd()))
        return;
    if (readChunkHeader() != id)
    {
        skipChunk();
        return;
    }
    readChunkBody([&] { body(*this); });
}

// Makes other names relative to the document's folder: with a document at "maps/town.doc",
// "tex/wall.png" becomes "maps/tex/wall.png". A document path without a slash leaves the name
// unchanged. An empty name stays empty, which the texture readers test for.
irr::core::stringc CVelkDeserializer::resolveFileName(const irr::core::stringc& stored) const
{
    const irr::u32 length = stored.size();
    // Engine-made names, drive-letter paths and (on this system) absolute paths stand as they are.
    if (length == 0 || (stored[0] == '#' && length >= 2) || (length >= 3 && stored[1] == ':') ||
        stored[0] == '/')
        return stored;
    if (!m_file)
        return stored;
    irr::core::stringc folder = m_file->getFileName();
    folder.replace('\\', '/');
    const irr::s32 slash = folder.findLast('/');
    if (slash < 0)
        return stored;
    return folder.subString(0, static_cast<irr::u32>(slash) + 1) + stored;
}

irr::core::stringc CVelkDeserializer::readFileName()
{
    return resolveFileName(readString());
}

// The name is read even when there is no sink, so the position stays right for the next field.
irr::video::ITexture* CVelkDeserializer::readTexture()
{
    const irr::core::stringc name = readFileName();
    return (m_resources && !name.empty()) ? m_resources->getTexture(name) : nullptr;
}

void CVelkDeserializer::ioTextureName(const char*, irr::core::stringc& value)
{
    const irr::core::stringc name = readFileName();
    irr::video::ITexture* texture = (m_resources && !name.empty()) ? m_resources->getTexture(name) : nullptr;
    // A texture that was obtained supplies its own path; otherwise the resolved name is kept, so
    // the reference is not lost.
    value = texture ? irr::core::stringc(texture->getName().getPath()) : name;
}

irr::video::SMaterial CVelkDeserializer::readMaterial()
{
    irr::video::SMaterial material;
    describeMaterial(*this, material);
    return material;
}

irr::scene::SMesh* CVelkDeserializer::readMesh()
{
    irr::scene::SMesh* mesh = nullptr;
    describeStaticMesh(*this, mesh);
    return mesh;
}

// The mesh data has no chunk header of its own, so the end is set by hand and readChunkBody treats
// dataSize bytes as a chunk. If no mesh can be created, nothing is read and the result is null.
irr::scene::ISkinnedMesh* CVelkDeserializer::readSkinnedMesh(irr::u32 dataSize)
{
    irr::scene::ISkinnedMesh* mesh = m_resources ? m_resources->createSkinnedMesh() : nullptr;
    if (!mesh)
        return nullptr;
    m_chunkEnd = std::min(getPosition() + static_cast<long>(dataSize), enclosingEnd());
    readChunkBody([&] { describeSkinnedMesh(*this, mesh); });
    return mesh;
}

// The header of the surrounding chunk must just have been read, since this starts directly with
// its body.
void CVelkDeserializer::readEmbeddedFiles()
{
    readChunkBody(
        [&]
        {
            const long end = enclosingEnd();
            while (hasChunkBefore(end))
            {
                if (readChunkHeader() == VCID_EMBEDDED_FILE)
                    readChunkBody([&] { readEmbeddedFile(); });
                else
                    skipChunk();
            }
        });
}

// Reads the file's description, then offers the data to the sink as image, sound or mesh, in that
// order, until one is taken. Data left unread does no harm, as the surrounding readChunkBody moves
// past it.
void CVelkDeserializer::readEmbeddedFile()
{
    SEmbeddedFile header;
    describeEmbeddedFile(*this, header);
    const irr::s32 kind = header.kind;
    const irr::core::stringc& name = header.name;
    // The data can only be what is left of this chunk.
    const long available = std::max(0L, enclosingEnd() - getPosition());
    // A file claiming 500 bytes with 300 left gets size 300 and counts as cut.
    const long size = std::clamp<long>(header.size, 0, available);
    const bool cut = header.size > available;
    if (cut && !m_damage.found)
    {
        // Every chunk is whole, but the file's own size claims more than its record holds.
        m_damage.found = true;
        m_damage.onlyFileRecord = true;
    }
    // Runs even if other damage was found before, and names only one cut file: once a name is
    // stored, later ones are not noted.
    if (cut && m_damage.cutFileName.empty())
    {
        m_damage.cutFileName = name.c_str();
        m_damage.cutFileSize = header.size;
        m_damage.cutFileAvailable = available;
        m_damage.cutFileLeftOut = (kind & VEK_IMAGE) != 0;
    }

    // Comes after the damage checks, so cut files are noted even when there is no sink to receive
    // them.
    if (!m_resources)
        return;
    // The engine's image loaders read past the end of a cut image (the JPEG one does), and what
    // they made of it would be noise: an image that is not all there is left out.
    if ((kind & VEK_IMAGE) && cut)
        return;
    if ((kind & VEK_IMAGE) && m_resources->takesImage(name))
    {
        // The sink gets the file, an offset and a size instead of the bytes; nothing is read
        // through the buffer here.
        m_resources->addImage(name, m_file, getPosition(), static_cast<irr::u32>(size));
        return;
    }
    if ((kind & VEK_SOUND) && m_resources->takesSound(name))
    {
        // A cut sound is still passed on with the bytes that are there; only an empty one is
        // dropped.
        const std::vector<irr::u8> bytes = readBytes(static_cast<irr::u32>(size));
        if (!bytes.empty())
            m_resources->addSound(name, bytes.data(), static_cast<irr::u32>(bytes.size()));
        return;
    }
    if ((kind & VEK_ANIMATED_MESH) && m_resources->takesAnimatedMesh(name))
    {
        if (irr::scene::ISkinnedMesh* mesh = readSkinnedMesh(static_cast<irr::u32>(size)))
        {
            m_resources->addAnimatedMesh(name, mesh);
            // Releases this method's reference, so the sink must hold its own to keep the mesh
            // alive.
            mesh->drop();
        }
    }
}

} // namespace velk
