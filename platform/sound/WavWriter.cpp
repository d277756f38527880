/*
 * Turns 16-bit samples into a little-endian WAV file that grows append by append. Opening writes a
 * header for zero samples; an append then adds its bytes at the end, rewrites the two size fields
 * in the header and returns to the end for the next one. The running byte count ties these steps
 * together, and open has to succeed before samples are accepted.
 */
#include "platform/sound/WavWriter.h"

#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace sound
{
namespace
{
constexpr std::uint64_t HEADER_BYTES = 44;
// The RIFF size field counts everything after itself in 32 bits.
constexpr std::uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - (HEADER_BYTES - 8);

// Stores the low byte first by shifting, so the file's byte order does not depend on the
// processor's.
void put16(unsigned char* at, std::uint32_t v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* at, std::uint32_t v)
{
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}
} // namespace

CWavWriter::~CWavWriter()
{
    if (m_file)
        std::fclose(m_file);
}

bool CWavWriter::fail(const std::string& what, std::string& error)
{
    error = "cannot write " + m_path + ": " + what;
    return false;
}

bool CWavWriter::open(const std::string& path, irr::u32 sampleRate, irr::u32 channels, std::string& error)
{
    // Set before the file is opened, because fail puts the path into its message.
    m_path = path;
    m_channels = channels;
    m_dataBytes = 0;
    m_file = platform::openFile(path, "wb");
    if (!m_file)
        return fail(std::strerror(errno), error);
    unsigned char header[HEADER_BYTES];
    std::memcpy(header, "RIFF\0\0\0\0WAVEfmt ", 16);
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, channels);
    put32(header + 24, sampleRate);
    put32(header + 28, sampleRate * channels * 2);
    put16(header + 32, channels * 2);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 4, static_cast<std::uint32_t>(HEADER_BYTES - 8));
    put32(header + 40, 0);
    if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header || std::fflush(m_file) != 0)
        return fail(std::strerror(errno), error);
    return true;
}

bool CWavWriter::append(const irr::s16* samples, size_t frames, std::string& error)
{
    if (!m_file)
        return fail("the file is not open", error);
    // Cleared so that an old error code is not reported if a write below fails without setting
    // one.
    errno = 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * m_channels * 2;
    // Subtracting from the limit keeps the sum from overflowing. A refusal here comes before
    // anything is written.
    if (bytes > MAX_DATA_BYTES - m_dataBytes)
        return fail("a WAV file holds at most 4 GB", error);
    std::vector<unsigned char> out(static_cast<size_t>(bytes));
    for (size_t i = 0; i < frames * m_channels; ++i)
        put16(&out[2 * i], static_cast<std::uint16_t>(samples[i]));
    unsigned char size[4];
    bool ok = std::fwrite(out.data(), 1, out.size(), m_file) == out.size();
    if (ok)
    {
        // Counted only once the samples are written in full. After 100 stereo frames the count is
        // 400, so offset 4 gets 436 and offset 40 gets 400.
        m_dataBytes += bytes;
        put32(size, static_cast<std::uint32_t>(m_dataBytes + HEADER_BYTES - 8));
        ok = std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4;
        put32(size, static_cast<std::uint32_t>(m_dataBytes));
        ok = ok && std::fseek(m_file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4 &&
             std::fseek(m_file, 0, SEEK_END) == 0;
    }
    if (!ok || std::fflush(m_file) != 0)
        return fail(errno ? std::strerror(errno) : "the write failed", error);
    return true;
}

} // namespace sound
