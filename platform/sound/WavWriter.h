#pragma once

#include <irrTypes.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace sound
{

// Writes 16-bit PCM samples to a WAV file as they come. The header is brought up to date after every
// append, so the file is a complete WAV file whenever the writing stops.
class CWavWriter
{
public:
    CWavWriter() = default;
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // Creates (or empties) the file; false with a message naming it when that fails.
    bool open(const std::string& path, irr::u32 sampleRate, irr::u32 channels, std::string& error);

    // Appends `frames` frames of interleaved samples. False with a message when the file cannot take
    // them (a full disk, or the 4 GB a WAV file can hold); the file then keeps what it had.
    bool append(const irr::s16* samples, size_t frames, std::string& error);

    std::uint64_t getFrameCount() const { return m_channels ? m_dataBytes / (2u * m_channels) : 0; }

private:
    bool fail(const std::string& what, std::string& error);

    std::FILE* m_file = nullptr;
    std::string m_path;
    irr::u32 m_channels = 0;
    std::uint64_t m_dataBytes = 0;
};

} // namespace sound
