#pragma once
// The layout of a packed published presentation, shared by the launcher that starts one and the tool
// that writes one. No engine needed: the launcher links only the C library and zlib.
//
//   launcher | compressed player | pack record | document | document trailer (48 bytes)
//
// The pack record is 16 bytes just before the document: PACK_MAGIC, then the compressed player's size
// as a little-endian u64. The document trailer's first twelve bytes are its magic, the document's
// offset and its size, little-endian u32 each.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace launcher
{

constexpr char PACK_MAGIC[8] = {'O', 'S', 'T', 'R', 'Z', 'P', 'K', '1'};
constexpr uint64_t PACK_RECORD_SIZE = 16;
constexpr uint64_t TRAILER_SIZE = 48;
constexpr uint32_t TRAILER_MAGIC = 0x12349876;
// No player comes near this; a pack that inflates past it is damaged.
constexpr uint64_t MAX_PLAYER_SIZE = 512ull << 20;
// Names the published file for the player that the launcher starts.
constexpr const char* PUBLISHED_FILE_VARIABLE = "OSTRILO_PUBLISHED_FILE";

inline uint64_t readLittleEndian(const unsigned char* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

inline void writeLittleEndian(unsigned char* bytes, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i, value >>= 8)
        bytes[i] = static_cast<unsigned char>(value & 0xFF);
}

// The pack record for a compressed player of `size` bytes.
inline std::string packRecord(uint64_t size)
{
    unsigned char record[PACK_RECORD_SIZE];
    std::memcpy(record, PACK_MAGIC, sizeof PACK_MAGIC);
    writeLittleEndian(record + 8, size, 8);
    return std::string(reinterpret_cast<const char*>(record), sizeof record);
}

struct SPackLocation
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Finds the compressed player in a file of `fileSize` bytes; `read(buffer, size, offset)` reads
// from the file. False with a message when the file is not a packed presentation or lies about it.
template <typename Read>
bool locatePackedPlayer(uint64_t fileSize, Read read, SPackLocation& location, std::string& error)
{
    unsigned char trailer[12];
    if (fileSize < TRAILER_SIZE || !read(trailer, sizeof trailer, fileSize - TRAILER_SIZE) ||
        readLittleEndian(trailer, 4) != TRAILER_MAGIC)
    {
        error = "the program carries no presentation";
        return false;
    }
    const uint64_t documentOffset = readLittleEndian(trailer + 4, 4);
    unsigned char record[PACK_RECORD_SIZE];
    if (documentOffset < PACK_RECORD_SIZE || documentOffset > fileSize - TRAILER_SIZE ||
        !read(record, sizeof record, documentOffset - PACK_RECORD_SIZE) ||
        std::memcmp(record, PACK_MAGIC, sizeof PACK_MAGIC) != 0)
    {
        error = "the program carries no packed player";
        return false;
    }
    location.size = readLittleEndian(record + 8, 8);
    if (location.size == 0 || location.size > documentOffset - PACK_RECORD_SIZE)
    {
        error = "the packed player's size does not fit the program file";
        return false;
    }
    location.offset = documentOffset - PACK_RECORD_SIZE - location.size;
    return true;
}

// Inflates the compressed player of `location`, handing the bytes to `write(bytes, size)` piece by
// piece; `read` is as for locatePackedPlayer. Refuses a pack that inflates past MAX_PLAYER_SIZE, is
// damaged or is cut short.
template <typename Read, typename Write>
bool inflatePackedPlayer(const SPackLocation& location, Read read, Write write, std::string& error)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
    {
        error = "zlib does not start";
        return false;
    }
    std::vector<unsigned char> input(1 << 16);
    std::vector<unsigned char> output(1 << 18);
    uint64_t offset = location.offset;
    uint64_t left = location.size;
    uint64_t written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END)
    {
        if (stream.avail_in == 0)
        {
            if (left == 0)
                break;
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, input.size()));
            if (!read(input.data(), chunk, offset))
            {
                error = "cannot read the packed player";
                break;
            }
            offset += chunk;
            left -= chunk;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(chunk);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
        {
            error = "the packed player is damaged";
            break;
        }
        const size_t produced = output.size() - stream.avail_out;
        written += produced;
        if (written > MAX_PLAYER_SIZE)
        {
            error = "the packed player is larger than a player can be";
            break;
        }
        if (!write(output.data(), produced, error))
            break;
    }
    inflateEnd(&stream);
    if (error.empty() && status != Z_STREAM_END)
        error = "the packed player is cut short";
    return error.empty();
}

} // namespace launcher
