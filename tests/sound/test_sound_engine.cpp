// The sound engine plays into OpenAL Soft's wave writer instead of a sound card: each case makes an
// engine, plays, closes the engine (which finishes the file) and listens to what was written. The
// engine of a capture mixes without a device, into memory, only as far as it is asked to.

#include "platform/sound/ISoundEngine.h"
#include "platform/sound/SoundMixer.h"
#include "platform/sound/WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace
{

// Set by main before the tests run and removed by it afterwards; each path the tests write to
// hangs off it, /dev/full aside.
std::string g_folder;
std::string outputFile()
{
    // Main writes this same path into the OpenAL Soft configuration, so the writer and the readers
    // below agree on it.
    return g_folder + "/out.wav";
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of the statement, so an
    // engine can open the file right after.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, which readRecording turns into an empty
    // recording.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first, as WAV wants it: 13266 (0x33D2) becomes D2 33 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    // Only the low 16 bits are kept; a negative sample must be cast to an unsigned 16-bit value by
    // the caller.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// A 16-bit mono WAV of a 440 Hz tone.
std::vector<uint8_t> toneWav(double seconds, int rate = 22050, double amplitude = 12000)
{
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    put32(out, 36 + frames * 2);
    for (char c : std::string("WAVEfmt "))
        out.push_back(static_cast<uint8_t>(c));
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<uint32_t>(rate));
    put32(out, static_cast<uint32_t>(rate) * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : std::string("data"))
        out.push_back(static_cast<uint8_t>(c));
    put32(out, frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        put16(out,
              static_cast<uint16_t>(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440 * i / rate))));
    return out;
}

// The same tone in another sample format: WAVE format `format` (1 integer, 3 float) of `bits` bits.
std::vector<uint8_t> toneWavAs(uint16_t format, uint16_t bits, double seconds, int rate = 22050)
{
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t bytes = bits / 8u;
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    put32(out, 36 + frames * bytes);
    for (char c : std::string("WAVEfmt "))
        out.push_back(static_cast<uint8_t>(c));
    put32(out, 16);
    put16(out, format);
    put16(out, 1);
    put32(out, static_cast<uint32_t>(rate));
    put32(out, static_cast<uint32_t>(rate) * bytes);
    put16(out, bytes);
    put16(out, bits);
    for (char c : std::string("data"))
        out.push_back(static_cast<uint8_t>(c));
    put32(out, frames * bytes);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double v = 12000.0 / 32768.0 * std::sin(2 * M_PI * 440 * i / rate);
        if (format == 3 && bits == 32)
        {
            const float f = static_cast<float>(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            put32(out, u);
        }
        else if (format == 3)
        {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            put32(out, static_cast<uint32_t>(u));
            put32(out, static_cast<uint32_t>(u >> 32));
        }
        else if (bits == 8)
            out.push_back(static_cast<uint8_t>(128 + std::lround(v * 127)));
        else
        {
            const int64_t s = std::llround(v * std::ldexp(1.0, bits - 1));
            for (uint32_t b = 0; b < bytes; ++b)
                out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * b)));
        }
    }
    return out;
}

// What the wave writer produced, as mono samples in -1..1.
struct SRecording
{
    // Stays 0 when no format chunk was read; seconds() then gives 0 instead of dividing by it.
    int rate = 0;
    std::vector<float> samples;

    // Root mean square level of the window starting at `from` seconds.
    double level(double from, double length) const
    {
        // `from` must not be negative, as it becomes an unsigned index. The end is cut to the
        // samples there are, and a window wholly past them gives 0, just as silence does.
        const size_t begin = static_cast<size_t>(from * rate);
        const size_t end = std::min(samples.size(), static_cast<size_t>((from + length) * rate));
        double sum = 0;
        for (size_t i = begin; i < end; ++i)
            sum += samples[i] * samples[i];
        return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0;
    }
    double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0; }
    // First and last moment with sound in windows of 10 ms.
    bool audibleSpan(double& first, double& last) const
    {
        // -1 stands for no sound so far. If none is found, `last` keeps the caller's value and the
        // result is false.
        first = -1;
        // Only whole windows are examined; a rest shorter than 10 ms at the end is ignored.
        for (double t = 0; t + 0.01 <= seconds(); t += 0.01)
        {
            if (level(t, 0.01) > 0.01)
            {
                if (first < 0)
                    first = t;
                // Overwritten by each later audible window, so silent gaps inside the span do not
                // show here; tests look for those with level().
                last = t + 0.01;
            }
        }
        return first >= 0;
    }
};

SRecording readRecording(const std::string& path)
{
    // A file that is too short or not RIFF returns this as it is, with rate 0 and no samples.
    SRecording r;
    const std::vector<uint8_t> b = readBytes(path);
    // Neither reader checks bounds; the conditions around their calls ensure that the bytes exist.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return r;
    int channels = 0, bits = 0, format = 0;
    // Chunks start after the 12 bytes of "RIFF", length and "WAVE", and each needs 8 bytes for its
    // name and size.
    for (size_t at = 12; at + 8 <= b.size();)
    {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && body + 16 <= b.size())
        {
            format = static_cast<int>(u16(body));
            channels = static_cast<int>(u16(body + 2));
            r.rate = static_cast<int>(u32(body + 4));
            bits = static_cast<int>(u16(body + 14));
            // 0xFFFE marks the extensible format, where the real format code is in the first two
            // bytes of the subformat at offset 24.
            if (format == 0xFFFE && body + 26 <= b.size())
                format = static_cast<int>(u16(body + 24));
        }
        else if (std::memcmp(&b[at], "data", 4) == 0 && channels > 0)
        {
            // The writer may not have fixed up the length of a file still being written.
            const size_t end = std::min(b.size(), size == 0 ? b.size() : body + size);
            // Stereo 32-bit float gives 2 * 32 / 8 = 8 bytes. The loop takes whole frames only, so
            // one cut off at the end is left out.
            const size_t frameBytes = static_cast<size_t>(channels) * bits / 8;
            for (size_t f = body; f + frameBytes <= end; f += frameBytes)
            {
                // The channels are averaged, so equal and opposite ones cancel to 0. A format
                // other than 32-bit float or 16-bit adds nothing and reads as silence.
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                {
                    const size_t s = f + static_cast<size_t>(c) * bits / 8;
                    if (format == 3 && bits == 32)
                    {
                        float v;
                        // Copied byte by byte because the sample need not be aligned for a float.
                        std::memcpy(&v, &b[s], 4);
                        sum += v;
                    }
                    else if (bits == 16)
                        sum += static_cast<int16_t>(u16(s)) / 32768.0f;
                }
                r.samples.push_back(sum / static_cast<float>(channels));
            }
            break;
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count: size 5 moves
        // on by 6.
        at = body + size + (size & 1);
    }
    return r;
}

// Waits (polling, never longer than `limit` seconds) until `done` holds.
template <class F> bool waitFor(F done, double limit = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    while (!done())
    {
        // The deadline is looked at only after `done` has failed, so the condition is tested at
        // least once, even with a limit of 0.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Seconds of output the writer has produced so far.
double writtenSeconds()
{
    // Before the engine has made the file there is nothing to measure, and that counts as 0
    // seconds.
    std::FILE* f = std::fopen(outputFile().c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    // 80 bytes are taken off for the header, and a second is 44100 frames of 8 bytes, so a file of
    // 352880 bytes is 1.0 s. The rate and sample type must match the configuration main writes.
    const long size = std::ftell(f);
    std::fclose(f);
    // Stereo 32-bit float at 44.1 kHz as configured.
    return size > 80 ? static_cast<double>(size - 80) / (44100.0 * 8) : 0;
}

// Keeps each narrow message as one line so that tests can count them. Messages in wide characters
// are dropped, and a wide hint is left out of its line.
class CapturingLogger : public irr::ILogger
{
public:
    irr::ELOG_LEVEL getLogLevel() const override { return irr::ELL_INFORMATION; }
    void setLogLevel(irr::ELOG_LEVEL) override {}
    void log(const irr::c8* text, irr::ELOG_LEVEL) override { lines.push_back(text); }
    void log(const irr::c8* text, const irr::c8* hint, irr::ELOG_LEVEL) override
    {
        // Text and hint are joined, so that one call makes one line.
        lines.push_back(std::string(text) + hint);
    }
    void log(const wchar_t*, irr::ELOG_LEVEL) override {}
    void log(const wchar_t*, const wchar_t*, irr::ELOG_LEVEL) override {}
    void log(const irr::c8* text, const wchar_t*, irr::ELOG_LEVEL) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

class SoundEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tone = g_folder + "/tone.wav";
        writeBytes(tone, toneWav(0.3));
        std::string failure;
        engine = sound::createSoundEngine(&failure);
        ASSERT_NE(engine, nullptr) << failure;
        engine->setLogger(&logger);
        engine->setListenerPosition({0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0});
    }
    // Closes the engine, which finishes the output file, and reads it.
    SRecording finish()
    {
        engine->drop();
        engine = nullptr;
        return readRecording(outputFile());
    }
    void TearDown() override
    {
        if (engine)
            engine->drop();
    }

    std::string tone;
    // Outlives the engine, which is dropped in finish() or TearDown, before the fixture's members
    // are destroyed.
    CapturingLogger logger;
    sound::ISoundEngine* engine = nullptr;
};

TEST_F(SoundEngine, A2DSoundIsHeardAndFinishes)
{
    // Started paused, so that the volume is set before the first sample is heard.
    sound::ISound* s = engine->play2D(tone.c_str(), false, true, true);
    ASSERT_NE(s, nullptr);
    s->setVolume(1);
    s->setIsPaused(false);
    EXPECT_TRUE(waitFor([&] { return s->isFinished(); }));
    s->drop();
    // The source stays registered under its path after the sound has ended and been dropped.
    ASSERT_NE(engine->getSoundSource(tone.c_str(), false), nullptr);
    EXPECT_EQ(engine->getSoundSourceCount(), 1);
    const SRecording r = finish();
    ASSERT_GT(r.rate, 0);
    double first = 0, last = 0;
    ASSERT_TRUE(r.audibleSpan(first, last));
    EXPECT_NEAR(last - first, 0.3, 0.08);
    // Measured from 50 to 250 ms into the 300 ms tone, clear of its start and end.
    EXPECT_GT(r.level(first + 0.05, 0.2), 0.1);
}

TEST_F(SoundEngine, ALoopOutlastsItsFileAndStopSilencesIt)
{
    sound::ISound* s = engine->play2D(tone.c_str(), true, false, true);
    ASSERT_NE(s, nullptr);
    // Time is taken from the length of the output, not from a clock, so a slow machine only makes
    // the test wait longer. 1.2 s are four plays of the 0.3 s file.
    const double started = writtenSeconds();
    ASSERT_TRUE(waitFor([&] { return writtenSeconds() > started + 1.2; }));
    EXPECT_FALSE(s->isFinished());
    s->stop();
    EXPECT_TRUE(s->isFinished());
    // Another 0.5 s must be written after the stop, or the recording would hold no silence to
    // check.
    const double stopped = writtenSeconds();
    ASSERT_TRUE(waitFor([&] { return writtenSeconds() > stopped + 0.5; }));
    s->drop();
    const SRecording r = finish();
    double first = 0, last = 0;
    ASSERT_TRUE(r.audibleSpan(first, last));
    // Four plays of the file at least, no gap, and quiet from shortly after the stop to the end.
    EXPECT_GT(last - first, 1.0);
    // A mean over the whole second could hide a gap, so each 0.1 s is checked alone.
    for (double t = first; t + 0.1 < first + 1.0; t += 0.1)
        EXPECT_GT(r.level(t, 0.1), 0.05) << t;
    EXPECT_LT(r.level(last + 0.01, r.seconds() - last - 0.01), 0.001);
    // The tone may run on for up to 0.3 s past the length read after the stop.
    EXPECT_LT(last, stopped + 0.3);
}

TEST_F(SoundEngine, StopAllEndsEverySoundAndDroppedSoundsPlayOn)
{
    // Dropped at once, the unlooped sound still plays to its end.
    EXPECT_EQ(engine->play2D(tone.c_str()), nullptr);
    // Tracked, so a sound comes back; the untracked call above returned null although its sound
    // plays.
    sound::ISound* looped = engine->play3D(tone.c_str(), {0, 0, 1}, true, false, true);
    ASSERT_NE(looped, nullptr);
    const double started = writtenSeconds();
    // 0.5 s is longer than the 0.3 s tone, so the unlooped sound has time to end by itself before
    // everything is stopped.
    ASSERT_TRUE(waitFor([&] { return writtenSeconds() > started + 0.5; }));
    engine->stopAllSounds();
    EXPECT_TRUE(looped->isFinished());
    looped->drop();
    const SRecording r = finish();
    double first = 0, last = 0;
    ASSERT_TRUE(r.audibleSpan(first, last));
    EXPECT_GT(r.level(first + 0.05, 0.2), 0.1);
}

TEST_F(SoundEngine, EmbeddedSoundsPlayFromTheEnginesOwnCopy)
{
    std::vector<uint8_t> bytes = toneWav(0.2);
    ASSERT_NE(
        engine->addSoundSourceFromMemory(bytes.data(), static_cast<irr::s32>(bytes.size()), "music.wav"),
        nullptr);
    // Wiping the caller's bytes shows whether the engine kept its own copy: if it read from here,
    // the tone would be gone.
    std::fill(bytes.begin(), bytes.end(), 0);
    // The name is taken now.
    EXPECT_EQ(
        engine->addSoundSourceFromMemory(bytes.data(), static_cast<irr::s32>(bytes.size()), "music.wav"),
        nullptr);
    sound::ISound* s = engine->play2D("music.wav", false, false, true);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(waitFor([&] { return s->isFinished(); }));
    s->drop();
    const SRecording r = finish();
    double first = 0, last = 0;
    ASSERT_TRUE(r.audibleSpan(first, last));
    EXPECT_NEAR(last - first, 0.2, 0.08);
}

TEST_F(SoundEngine, BadSoundsGiveNoSoundAndOneLineEach)
{
    const std::vector<uint8_t> good = toneWav(0.2);
    struct SCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // 60 bytes are the 44 of the header and 8 samples, while the header still claims 4410.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 60);
    std::vector<uint8_t> corrupt = good;
    // Bytes 8 to 27 are overwritten, from "WAVE" to the sample rate; "RIFF" and the length before
    // them stay.
    std::memset(corrupt.data() + 8, 'x', 20);
    std::vector<uint8_t> hugeClaim = good;
    // A data chunk claiming 4 GB: only what is there plays.
    hugeClaim[40] = hugeClaim[41] = hugeClaim[42] = hugeClaim[43] = 0xFF;
    const std::vector<SCase> cases = {
        {"empty.wav", {}},
        {"text.ogg", std::vector<uint8_t>(1000, 'a')},
        {"corrupt.wav", corrupt},
    };
    for (const SCase& c : cases)
    {
        const std::string path = g_folder + "/" + c.name;
        writeBytes(path, c.bytes);
        // Emptied for each file, so that the count below covers this file's two plays only.
        logger.lines.clear();
        EXPECT_EQ(engine->play2D(path.c_str(), false, false, true), nullptr) << c.name;
        EXPECT_EQ(engine->play3D(path.c_str(), {1, 2, 3}, true, true, true), nullptr) << c.name;
        // Two failed plays of the same file give a single line: the second attempt is not reported
        // again.
        EXPECT_EQ(logger.lines.size(), 1u) << c.name;
        EXPECT_EQ(engine->addSoundSourceFromMemory(const_cast<uint8_t*>(c.bytes.data()),
                                                   static_cast<irr::s32>(c.bytes.size()), c.name),
                  nullptr)
            << c.name;
    }
    EXPECT_EQ(engine->play2D((g_folder + "/missing.wav").c_str(), false, false, true), nullptr);
    // Truncated and over-claiming files play what they hold.
    for (const auto* bytes : {&truncated, &hugeClaim})
    {
        const std::string path = g_folder + (bytes == &truncated ? "/truncated.wav" : "/claims.wav");
        writeBytes(path, *bytes);
        sound::ISound* s = engine->play2D(path.c_str(), true, false, true);
        // Either outcome is accepted, a sound or none. What is tested is that such a file does no
        // harm and that a sound made from it can be stopped.
        if (s)
        {
            // The sound is looped and might not finish, so enough written output ends the wait as
            // well.
            EXPECT_TRUE(waitFor([&] { return s->isFinished() || writtenSeconds() > 0.5; }));
            s->stop();
            s->drop();
        }
    }
}

// An engine of a capture: the system's (OpenAL Soft's mixing without a device on Linux), and our own
// mixer, which Windows and the web play through.
struct SCapturingEngine
{
    const char* name;
    sound::ICapturedSoundEngine* (*create)(std::string* failure);
};

// The engine of a capture: each case mixes so many milliseconds and listens to them.
class CapturedSound : public ::testing::TestWithParam<SCapturingEngine>
{
protected:
    void SetUp() override
    {
        tone = g_folder + "/tone.wav";
        writeBytes(tone, toneWav(0.3));
        std::string failure;
        engine = GetParam().create(&failure);
        ASSERT_NE(engine, nullptr) << failure;
        engine->setListenerPosition({0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0});
    }
    void TearDown() override
    {
        if (engine)
            engine->drop();
        engine = nullptr;
    }
    // The next `milliseconds` of sound, appended to `recording` as mono.
    void render(irr::u32 milliseconds)
    {
        const irr::u32 frames = milliseconds * sound::ICapturedSoundEngine::FRAMES_PER_MILLISECOND;
        std::vector<irr::s16> samples(frames * 2u);
        engine->render(samples.data(), frames);
        raw.insert(raw.end(), samples.begin(), samples.end());
        recording.rate = static_cast<int>(sound::ICapturedSoundEngine::SAMPLE_RATE);
        for (irr::u32 f = 0; f < frames; ++f)
            recording.samples.push_back((samples[2 * f] + samples[2 * f + 1]) / 65536.0f);
    }

    std::string tone;
    sound::ICapturedSoundEngine* engine = nullptr;
    SRecording recording;
    // Both channels exactly as rendered, for comparing runs and left against right, which the mono
    // recording cannot show.
    std::vector<irr::s16> raw;
};

TEST_P(CapturedSound, SoundsMoveOnlyAsFarAsRenderedAndGiveTheSameSamplesOnEveryRun)
{
    std::vector<irr::s16> runs[2];
    for (auto& run : runs)
    {
        if (&run != runs)
        {
            TearDown();
            recording = SRecording();
            raw.clear();
            SetUp();
        }
        sound::ISound* s = engine->play2D(tone.c_str(), false, true, true);
        ASSERT_NE(s, nullptr);
        s->setIsPaused(false);
        EXPECT_EQ(engine->play3D(tone.c_str(), {3, 0, 10}, false, false, false), nullptr);
        // The wall clock plays no part: nothing moves on between renders.
        std::this_thread::sleep_for(std::chrono::milliseconds(&run == runs ? 0 : 400));
        EXPECT_FALSE(s->isFinished());
        render(200);
        EXPECT_FALSE(s->isFinished());
        render(300);
        EXPECT_TRUE(s->isFinished());
        s->drop();
        run = raw;
    }
    EXPECT_TRUE(runs[0] == runs[1]);
    ASSERT_EQ(runs[0].size(), 500u * 48 * 2);
    // Heard from the first frame for the file's 0.3 s, give or take the resampler's few samples.
    double first = 0, last = 0;
    ASSERT_TRUE(recording.audibleSpan(first, last));
    EXPECT_EQ(first, 0);
    EXPECT_NEAR(last, 0.3, 0.011);
    EXPECT_GT(recording.level(0.01, 0.28), 0.1);
    // The 3D source on the right is louder in the right channel.
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < 9600 * 2; i += 2)
    {
        left += std::abs(runs[0][i]);
        right += std::abs(runs[0][i + 1]);
    }
    EXPECT_GT(right, left * 1.05);
}

// Every sample format plays at the level of its samples: float ones played as silence (each sample
// cut to -1, 0 or 1 of 32767).
TEST_P(CapturedSound, EverySampleFormatPlaysAtItsLevel)
{
    const struct
    {
        uint16_t format, bits;
    } formats[] = {{1, 16}, {1, 8}, {1, 24}, {1, 32}, {3, 32}, {3, 64}};
    double reference = 0;
    for (const auto& f : formats)
    {
        const std::string path =
            g_folder + "/format" + std::to_string(f.format) + "_" + std::to_string(f.bits) + ".wav";
        writeBytes(path, toneWavAs(f.format, f.bits, 0.3));
        sound::ISound* s = engine->play2D(path.c_str(), false, false, true);
        ASSERT_NE(s, nullptr) << path;
        recording = SRecording();
        render(300);
        s->drop();
        const double level = recording.level(0.02, 0.25);
        if (reference == 0)
            reference = level;
        EXPECT_GT(reference, 0.1);
        EXPECT_NEAR(level / reference, 1.0, 0.02) << "format " << f.format << ", " << f.bits << " bits";
    }
}

TEST_P(CapturedSound, ASourceAtFourTimesTheDistanceIsAQuarterAsLoud)
{
    double levels[2];
    for (int i = 0; i < 2; ++i)
    {
        sound::ISound* s = engine->play3D(tone.c_str(), {0, 0, i == 0 ? 10.0f : 40.0f}, false, true, true);
        ASSERT_NE(s, nullptr);
        s->setMinDistance(5);
        s->setIsPaused(false);
        recording = SRecording();
        render(300);
        levels[i] = recording.level(0.05, 0.2);
        s->drop();
    }
    // Inverse distance, clamped below 5: 5/10 and 5/40 of the level.
    EXPECT_NEAR(levels[1] / levels[0], 0.25, 0.01);
    EXPECT_GT(levels[0], 0.05);
}

TEST_P(CapturedSound, ALoopOutlastsItsFileWithoutAGapAndStopSilencesItAtOnce)
{
    sound::ISound* s = engine->play2D(tone.c_str(), true, false, true);
    ASSERT_NE(s, nullptr);
    render(2000);
    s->stop();
    EXPECT_TRUE(s->isFinished());
    s->drop();
    render(500);
    // Every 10 ms of the two seconds (more than six plays of the file, past the blocks queued at the
    // start) carry the tone; nothing after the stop.
    for (double t = 0; t < 2.0 - 1e-9; t += 0.01)
        ASSERT_GT(recording.level(t, 0.01), 0.1) << t;
    EXPECT_EQ(recording.level(2.0, 0.5), 0);
}

// A removed source ends its sounds and gives its name back: registered anew, the name plays the new
// data. A file that could not be played is tried again once its name was removed.
TEST_P(CapturedSound, ARemovedSourceStopsItsSoundsAndItsNameTakesNewData)
{
    const std::vector<uint8_t> loud = toneWav(0.5, 22050, 16000);
    const std::vector<uint8_t> soft = toneWav(0.5, 22050, 4000);
    auto add = [&](const std::vector<uint8_t>& bytes)
    {
        return engine->addSoundSourceFromMemory(const_cast<uint8_t*>(bytes.data()),
                                                static_cast<irr::s32>(bytes.size()), "embedded/a.wav");
    };
    ASSERT_NE(add(loud), nullptr);
    ASSERT_NE(engine->getSoundSource(tone.c_str(), true), nullptr);
    sound::ISound* looped = engine->play2D("embedded/a.wav", true, false, true);
    sound::ISound* other = engine->play2D(tone.c_str(), true, false, true);
    ASSERT_NE(looped, nullptr);
    ASSERT_NE(other, nullptr);
    other->setVolume(0);
    render(100);
    const double before = recording.level(0.01, 0.08);
    engine->removeSoundSource("embedded/a.wav");
    EXPECT_TRUE(looped->isFinished());
    EXPECT_FALSE(other->isFinished()); // another source's sound plays on
    EXPECT_EQ(engine->getSoundSourceCount(), 1);
    EXPECT_EQ(engine->getSoundSource("embedded/a.wav", false), nullptr);
    EXPECT_STREQ(engine->getSoundSource(0)->getName(), tone.c_str());
    engine->removeSoundSource("embedded/none.wav");
    engine->removeSoundSource(nullptr);
    EXPECT_EQ(engine->getSoundSourceCount(), 1);
    recording = SRecording();
    render(100);
    EXPECT_EQ(recording.level(0, 0.1), 0);

    ASSERT_NE(add(soft), nullptr);
    sound::ISound* again = engine->play2D("embedded/a.wav", false, false, true);
    ASSERT_NE(again, nullptr);
    recording = SRecording();
    render(100);
    EXPECT_GT(before, 0.1);
    EXPECT_NEAR(recording.level(0.01, 0.08) / before, 0.25, 0.01);
    for (sound::ISound* s : {looped, other, again})
        s->drop();

    const std::string path = g_folder + "/later.wav";
    writeBytes(path, std::vector<uint8_t>(100, 'x'));
    EXPECT_EQ(engine->play2D(path.c_str(), false, false, true), nullptr);
    writeBytes(path, soft);
    EXPECT_EQ(engine->play2D(path.c_str(), false, false, true), nullptr);
    engine->removeSoundSource(path.c_str());
    sound::ISound* mended = engine->play2D(path.c_str(), false, false, true);
    EXPECT_NE(mended, nullptr);
    if (mended)
        mended->drop();
}

// The mixer as a device output drives it (the web's and Windows' engines): the output's rate is what the
// sounds are resampled to, the mix moves on only as the output pulls it, and the output hears each
// change in the number of sounds that play.
TEST(Mixer, AnOutputPullsTheMixAtItsRateAndHearsWhatPlays)
{
    const std::string tone = g_folder + "/mixer-tone.wav";
    writeBytes(tone, toneWav(0.25));
    auto mixer = std::make_shared<sound::CMixer>();
    mixer->setRate(44100);
    std::vector<irr::u32> told;
    mixer->setPlayingListener([](irr::u32 playing, void* data)
                              { static_cast<std::vector<irr::u32>*>(data)->push_back(playing); },
                              &told);
    std::string failure;
    sound::ISoundEngine* engine = sound::createMixingSoundEngine(mixer, nullptr, &failure);
    ASSERT_NE(engine, nullptr) << failure;
    sound::ISound* once = engine->play2D(tone.c_str(), false, false, true);
    sound::ISound* looped = engine->play3D(tone.c_str(), {0, 0, 2}, true, true, true);
    ASSERT_NE(once, nullptr);
    ASSERT_NE(looped, nullptr);
    EXPECT_EQ(mixer->getPlayingCount(), 2u);
    // Half a second at 44.1 kHz: the unlooped tone is heard for its quarter second, then it ends.
    std::vector<float> out(44100 * 2);
    mixer->mix(out.data(), 22050);
    SRecording r;
    r.rate = 44100;
    for (size_t f = 0; f < 22050; ++f)
        r.samples.push_back((out[2 * f] + out[2 * f + 1]) / 2);
    double first = 0, last = 0;
    ASSERT_TRUE(r.audibleSpan(first, last));
    EXPECT_EQ(first, 0);
    EXPECT_NEAR(last, 0.25, 0.011);
    EXPECT_TRUE(once->isFinished());
    EXPECT_FALSE(looped->isFinished());
    EXPECT_EQ(mixer->getPlayingCount(), 1u);
    looped->stop();
    EXPECT_EQ(mixer->getPlayingCount(), 0u);
    EXPECT_EQ(told, (std::vector<irr::u32>{1, 2, 1, 0}));
    once->drop();
    looped->drop();
    engine->drop();
    // The engine is gone; the mixer still answers, with nothing to play.
    mixer->mix(out.data(), 100);
    EXPECT_EQ(*std::max_element(out.begin(), out.begin() + 200), 0.0f);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Engines, CapturedSound,
                         ::testing::Values(SCapturingEngine{"Mixer", &sound::createCapturedSoundEngine}),
                         [](const auto& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(Engines, CapturedSound,
                         ::testing::Values(SCapturingEngine{"OpenAL", &sound::createCapturedSoundEngine},
                                           SCapturingEngine{"Mixer",
                                                            &sound::createCapturedMixingSoundEngine}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

TEST(WavWriter, KeepsAWholeFileAfterEveryAppendAndSaysWhyItCannotWrite)
{
    const std::string path = g_folder + "/written.wav";
    sound::CWavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, 48000, 2, error)) << error;
    std::vector<irr::s16> samples(2 * 480);
    // Left is 16384 and right -16384 in each frame, so the mono mix is 0 and swapped channels
    // would show in the raw bytes.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<irr::s16>(i % 2 ? -16384 : 16384);
    for (int piece = 1; piece <= 2; ++piece)
    {
        ASSERT_TRUE(writer.append(samples.data(), 480, error)) << error;
        // Read while the writer is still open: the header already counts everything.
        const std::vector<uint8_t> b = readBytes(path);
        // Each piece adds 480 frames of 4 bytes: 1964 bytes after the first, 3884 after the
        // second.
        ASSERT_EQ(b.size(), 44u + piece * 480u * 4);
        // The lengths are far below 2^24, so three of the four bytes are enough to compare.
        EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16, static_cast<int>(b.size() - 8));
        EXPECT_EQ(b[40] | b[41] << 8 | b[42] << 16, piece * 480 * 4);
        const SRecording r = readRecording(path);
        EXPECT_EQ(r.rate, 48000);
        ASSERT_EQ(r.samples.size(), piece * 480u);
        EXPECT_EQ(r.samples[0], 0); // left and right cancel
        EXPECT_EQ(b[44] | b[45] << 8, 16384);
        // -16384 read as an unsigned 16-bit number is 49152.
        EXPECT_EQ(b[46] | b[47] << 8, 65536 - 16384);
    }
    EXPECT_EQ(writer.getFrameCount(), 960u);
    // More than a WAV file can hold is refused before anything is written.
    EXPECT_FALSE(writer.append(samples.data(), 0x40000000u, error));
    EXPECT_NE(error.find("written.wav: a WAV file holds at most 4 GB"), std::string::npos) << error;
    EXPECT_EQ(readBytes(path).size(), 44u + 960 * 4);

    struct SCase
    {
        std::string path;
        const char* message;
    };
    // The first path fails on opening because its folder does not exist. /dev/full can be opened
    // but refuses each write, so open() has to write and check its result to notice.
    for (const SCase& c : {SCase{g_folder + "/no/such/folder.wav", "No such file or directory"},
                           SCase{"/dev/full", "No space left on device"}})
    {
        sound::CWavWriter bad;
        EXPECT_FALSE(bad.open(c.path, 48000, 2, error)) << c.path;
        // Position 0 means that the message begins with this text and names the path.
        EXPECT_EQ(error.find("cannot write " + c.path + ": "), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Windows has no OpenAL here: only the engine of a capture and the WAV writer are tested
    // (tests/windows/CMakeLists.txt picks them), in a folder of the user's temporary folder.
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ostrilo-sound-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder, error);
    g_folder = folder.generic_string();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder, error);
    return result;
#else
    char folder[] = "/tmp/ostrilo-sound-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    g_folder = folder;
    // Before the engine loads OpenAL Soft, which reads its configuration once.
    const std::string config = g_folder + "/alsoft.conf";
    std::ofstream(config)
        << "[general]\ndrivers=wave\nchannels=stereo\nfrequency=44100\nsample-type=float32\n"
           "hrtf=false\nperiod_size=512\n[wave]\nfile="
        << outputFile() << "\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::string command = "rm -rf '" + g_folder + "'";
    if (std::system(command.c_str()) != 0)
        return result ? result : 1;
    return result;
#endif
}
