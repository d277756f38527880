#include "platform/sound/ISoundEngine.h"

#include "platform/Utf16.h"

#include <sndfile.h>

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The sound engine on Windows: our own mixer (2D and 3D voices, listener, the inverse distance law with
// clamping that the Linux engine gets from OpenAL) feeding a WASAPI shared-mode stream, or the caller's
// buffers when a capture mixes without a device. Sounds are decoded by libsndfile a block at a time as
// they play, so memory follows what is played, never what a file claims.

namespace sound
{
namespace
{
constexpr sf_count_t BLOCK_FRAMES = 4096;

// The sound data of a source: a file read from disk, or encoded bytes the engine keeps.
struct SSourceData
{
    std::string name;
    std::string path;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
};

// Reading position over a source's bytes or file, for libsndfile's virtual I/O.
struct SStream
{
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    FILE* file = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;

    ~SStream()
    {
        if (file)
            std::fclose(file);
    }

    static sf_count_t length(void* user) { return static_cast<SStream*>(user)->size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        SStream* s = static_cast<SStream*>(user);
        sf_count_t target = offset;
        if (whence == SEEK_CUR)
            target = s->position + offset;
        else if (whence == SEEK_END)
            target = s->size + offset;
        if (target < 0 || target > s->size)
            return -1;
        s->position = target;
        return s->position;
    }
    static sf_count_t read(void* out, sf_count_t count, void* user)
    {
        SStream* s = static_cast<SStream*>(user);
        if (count <= 0 || s->position >= s->size)
            return 0;
        const sf_count_t n = std::min(count, s->size - s->position);
        sf_count_t got = n;
        if (s->bytes)
            std::memcpy(out, s->bytes->data() + s->position, static_cast<size_t>(n));
        else
        {
            if (_fseeki64(s->file, s->position, SEEK_SET) != 0)
                return 0;
            got = static_cast<sf_count_t>(std::fread(out, 1, static_cast<size_t>(n), s->file));
        }
        s->position += got;
        return got;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return static_cast<SStream*>(user)->position; }
};

struct SDecoder
{
    std::unique_ptr<SStream> stream;
    SNDFILE* file = nullptr;
    SF_INFO info{};

    ~SDecoder()
    {
        if (file)
            sf_close(file);
    }

    bool open(const SSourceData& data, std::string& error)
    {
        stream.reset(new SStream);
        if (data.bytes)
        {
            stream->bytes = data.bytes;
            stream->size = static_cast<sf_count_t>(data.bytes->size());
        }
        else
        {
            stream->file = _wfopen(platform::toUtf16(data.path).c_str(), L"rb");
            if (!stream->file)
            {
                error = std::strerror(errno);
                return false;
            }
            if (_fseeki64(stream->file, 0, SEEK_END) != 0)
            {
                error = "the file cannot be read";
                return false;
            }
            stream->size = _ftelli64(stream->file);
        }
        if (stream->size <= 0)
        {
            error = "it is empty";
            return false;
        }
        static SF_VIRTUAL_IO io = {&SStream::length, &SStream::seek, &SStream::read, &SStream::write,
                                   &SStream::tell};
        file = sf_open_virtual(&io, SFM_READ, &info, stream.get());
        if (!file)
        {
            error = sf_strerror(nullptr);
            return false;
        }
        if (info.channels < 1 || info.channels > 64 || info.samplerate < 1 || info.samplerate > 768000)
        {
            error = "its channel count or sample rate is out of range";
            return false;
        }
        return true;
    }
};

struct SVoice
{
    std::unique_ptr<SDecoder> decoder;
    int outputChannels = 1; // 1 for a 3D voice (placed by the mixer), 1 or 2 for a 2D one
    bool is3D = false;
    bool looped = false;
    // Started paused and not yet unpaused: nothing plays.
    bool waiting = false;
    bool userPaused = false;
    bool decoderDone = false;
    bool finished = false;
    float volume = 1.0f;
    float minDistance = 1.0f;
    float maxDistance = 1e9f;
    irr::core::vector3df position;

    // Decoded frames in outputChannels, the block being played, and the resampling position in it.
    // Samples of every format are read as floats of -1..1 (16-bit integers, float and double files
    // alike, each at its own level).
    std::vector<float> raw;
    std::vector<float> block;
    size_t blockFrames = 0;
    double cursor = 0; // frame position within block (fractional)
    float previous[2] = {0, 0};

    // The next block of the sound; false when none is left.
    bool decode()
    {
        SDecoder& d = *decoder;
        const int channels = d.info.channels;
        raw.resize(static_cast<size_t>(BLOCK_FRAMES) * channels);
        sf_count_t frames = sf_readf_float(d.file, raw.data(), BLOCK_FRAMES);
        if (frames <= 0 && looped)
        {
            // Back to the start; a sound that yields nothing even from there ends instead of spinning.
            if (sf_seek(d.file, 0, SEEK_SET) == 0)
                frames = sf_readf_float(d.file, raw.data(), BLOCK_FRAMES);
        }
        if (frames <= 0)
            return false;
        block.resize(static_cast<size_t>(frames) * outputChannels);
        for (sf_count_t f = 0; f < frames; ++f)
        {
            const float* in = &raw[static_cast<size_t>(f) * channels];
            float* out = &block[static_cast<size_t>(f) * outputChannels];
            if (outputChannels == 1)
            {
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += in[c];
                out[0] = sum / static_cast<float>(channels);
            }
            else
            {
                out[0] = in[0];
                out[1] = channels > 1 ? in[1] : in[0];
            }
        }
        blockFrames = static_cast<size_t>(frames);
        return true;
    }
};

struct SListener
{
    irr::core::vector3df position;
    irr::core::vector3df look{0, 0, 1};
    irr::core::vector3df up{0, 1, 0};
};

struct SCore
{
    std::mutex mutex;
    std::vector<std::shared_ptr<SVoice>> voices;
    SListener listener;
    irr::ILogger* logger = nullptr;
    bool alive = true;
    irr::u32 rate = ICapturedSoundEngine::SAMPLE_RATE;

    void log(const std::string& text)
    {
        if (logger)
            logger->log(text.c_str(), irr::ELL_INFORMATION);
    }

    void release(SVoice& voice)
    {
        voice.decoder.reset();
        voice.finished = true;
    }

    // Left and right gains of a voice as heard by the listener.
    void gains(const SVoice& voice, float& left, float& right) const
    {
        left = right = voice.volume;
        if (!voice.is3D)
            return;
        const irr::core::vector3df offset = voice.position - listener.position;
        const float distance = offset.getLength();
        // Inverse distance, clamped to [minimum, maximum] distance (OpenAL's default law, rolloff 1).
        const float minimum = voice.minDistance;
        const float maximum = std::max(voice.maxDistance, minimum);
        const float clamped = std::clamp(distance, minimum, maximum);
        const float attenuation = minimum / (minimum + (clamped - minimum));
        // Constant-power panning between two speakers at 30 degrees to either side, as a stereo pair
        // stands: a sound straight ahead (or behind) is heard from both at -3 dB, one at 30 degrees
        // or more to a side from that side alone. The scene's coordinates are left-handed.
        float pan = 0;
        if (distance > 1e-6f)
        {
            irr::core::vector3df side = listener.up.crossProduct(listener.look);
            if (side.getLengthSQ() > 0)
            {
                side.normalize();
                const irr::core::vector3df direction = offset / distance;
                float azimuth = std::atan2(side.dotProduct(direction), listener.look.dotProduct(direction));
                const float halfTurn = 3.14159265f;
                if (azimuth > halfTurn / 2)
                    azimuth = halfTurn - azimuth;
                else if (azimuth < -halfTurn / 2)
                    azimuth = -halfTurn - azimuth;
                pan = std::clamp(azimuth / (halfTurn / 6), -1.0f, 1.0f);
            }
        }
        const float angle = (pan + 1.0f) * 0.25f * 3.14159265f;
        left = voice.volume * attenuation * std::cos(angle);
        right = voice.volume * attenuation * std::sin(angle);
    }

    // Adds `frames` stereo frames of every playing voice to out. Called with the mutex held.
    void mix(float* out, irr::u32 frames)
    {
        std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
        for (auto it = voices.begin(); it != voices.end();)
        {
            SVoice& voice = **it;
            if (!voice.finished && !voice.waiting && !voice.userPaused)
                mixVoice(voice, out, frames);
            if (voice.finished)
                it = voices.erase(it);
            else
                ++it;
        }
    }

    void mixVoice(SVoice& voice, float* out, irr::u32 frames)
    {
        float left = 0;
        float right = 0;
        gains(voice, left, right);
        const double step = static_cast<double>(voice.decoder->info.samplerate) / rate;
        const int channels = voice.outputChannels;
        for (irr::u32 f = 0; f < frames; ++f)
        {
            while (voice.cursor >= static_cast<double>(voice.blockFrames))
            {
                if (voice.blockFrames > 0)
                {
                    const float* last = &voice.block[(voice.blockFrames - 1) * channels];
                    voice.previous[0] = last[0];
                    voice.previous[1] = last[channels - 1];
                }
                voice.cursor -= static_cast<double>(voice.blockFrames);
                if (voice.decoderDone || !voice.decode())
                {
                    voice.decoderDone = true;
                    release(voice);
                    return;
                }
            }
            // Linear interpolation between the frame before the cursor and the one at it.
            const size_t index = static_cast<size_t>(voice.cursor);
            const float t = static_cast<float>(voice.cursor - static_cast<double>(index));
            const float* at = &voice.block[index * channels];
            const float a0 = index > 0 ? voice.block[(index - 1) * channels] : voice.previous[0];
            const float a1 =
                index > 0 ? voice.block[(index - 1) * channels + channels - 1] : voice.previous[1];
            const float s0 = a0 + (at[0] - a0) * t;
            const float s1 = a1 + (at[channels - 1] - a1) * t;
            out[f * 2] += s0 * left;
            out[f * 2 + 1] += s1 * right;
            voice.cursor += step;
        }
    }
};

class CSoundSource : public ISoundSource
{
public:
    explicit CSoundSource(std::shared_ptr<SSourceData> data) : m_data(std::move(data)) {}
    const char* getName() const override { return m_data->name.c_str(); }
    const std::shared_ptr<SSourceData>& data() const { return m_data; }

private:
    std::shared_ptr<SSourceData> m_data;
};

class CSound : public ISound
{
public:
    CSound(std::shared_ptr<SCore> core, std::shared_ptr<SVoice> voice)
        : m_core(std::move(core)), m_voice(std::move(voice))
    {
    }
    ~CSound() override
    {
        // A sound that never started can never be started by anyone once its last holder lets go.
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_voice->waiting && !m_voice->finished)
            m_core->release(*m_voice);
    }

    void setVolume(irr::f32 volume) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_voice->volume = std::clamp(volume, 0.0f, 1.0f);
    }
    void setMinDistance(irr::f32 distance) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (distance > 0)
            m_voice->minDistance = distance;
    }
    void setMaxDistance(irr::f32 distance) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (distance > 0)
            m_voice->maxDistance = distance;
    }
    void setIsPaused(bool paused) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_voice->userPaused = paused;
        if (!paused)
            m_voice->waiting = false;
    }
    void setPosition(const irr::core::vector3df& position) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_voice->is3D)
            m_voice->position = position;
    }
    bool isFinished() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return m_voice->finished || !m_core->alive;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (!m_voice->finished)
            m_core->release(*m_voice);
    }

private:
    std::shared_ptr<SCore> m_core;
    std::shared_ptr<SVoice> m_voice;
};

template <class Base> class CMixingSoundEngine : public Base
{
public:
    explicit CMixingSoundEngine(std::shared_ptr<SCore> core) : m_core(std::move(core)) {}
    ~CMixingSoundEngine() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        for (auto& voice : m_core->voices)
            m_core->release(*voice);
        m_core->voices.clear();
        m_core->alive = false;
        if (m_core->logger)
            m_core->logger->drop();
        m_core->logger = nullptr;
        for (CSoundSource* source : m_sources)
            source->drop();
    }

    void setLogger(irr::ILogger* logger) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (logger)
            logger->grab();
        if (m_core->logger)
            m_core->logger->drop();
        m_core->logger = logger;
    }

    ISoundSource* getSoundSource(const char* name, bool addIfNotFound) override
    {
        if (!name || !*name)
            return nullptr;
        for (CSoundSource* source : m_sources)
        {
            if (source->data()->name == name)
                return source;
        }
        if (!addIfNotFound || m_failed.count(name))
            return nullptr;
        auto data = std::make_shared<SSourceData>();
        data->name = name;
        data->path = name;
        return addSource(data, "Sound file ");
    }

    ISoundSource* addSoundSourceFromMemory(void* memory, irr::s32 sizeInBytes, const char* name,
                                           bool) override
    {
        if (!name || !*name || getSoundSource(name, false))
            return nullptr;
        if (!memory || sizeInBytes <= 0)
        {
            log(std::string("Embedded sound ") + name + " cannot be played: it is empty");
            return nullptr;
        }
        auto data = std::make_shared<SSourceData>();
        data->name = name;
        const unsigned char* bytes = static_cast<const unsigned char*>(memory);
        data->bytes = std::make_shared<const std::vector<unsigned char>>(bytes, bytes + sizeInBytes);
        return addSource(data, "Embedded sound ");
    }

    irr::s32 getSoundSourceCount() override { return static_cast<irr::s32>(m_sources.size()); }

    ISoundSource* getSoundSource(irr::s32 index) override
    {
        if (index < 0 || static_cast<size_t>(index) >= m_sources.size())
            return nullptr;
        return m_sources[static_cast<size_t>(index)];
    }

    ISound* play2D(const char* fileName, bool looped, bool startPaused, bool track, E_STREAM_MODE,
                   bool) override
    {
        return start(fileName, nullptr, looped, startPaused, track);
    }

    ISound* play3D(const char* fileName, const irr::core::vector3df& position, bool looped, bool startPaused,
                   bool track, E_STREAM_MODE, bool) override
    {
        return start(fileName, &position, looped, startPaused, track);
    }

    void stopAllSounds() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        for (auto& voice : m_core->voices)
            m_core->release(*voice);
        m_core->voices.clear();
    }

    void setListenerPosition(const irr::core::vector3df& position, const irr::core::vector3df& lookDirection,
                             const irr::core::vector3df&, const irr::core::vector3df& upVector) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->listener.position = position;
        irr::core::vector3df at = lookDirection;
        irr::core::vector3df up = upVector;
        if (at.getLengthSQ() == 0 || up.getLengthSQ() == 0)
            return;
        m_core->listener.look = at.normalize();
        m_core->listener.up = up.normalize();
    }

protected:
    void log(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->log(text);
    }

    ISoundSource* addSource(const std::shared_ptr<SSourceData>& data, const char* what)
    {
        SDecoder probe;
        std::string error;
        if (!probe.open(*data, error))
        {
            m_failed.insert(data->name);
            log(what + data->name + " cannot be played: " + error);
            return nullptr;
        }
        CSoundSource* source = new CSoundSource(data);
        m_sources.push_back(source);
        return source;
    }

    ISound* start(const char* fileName, const irr::core::vector3df* position, bool looped, bool startPaused,
                  bool track)
    {
        CSoundSource* source = static_cast<CSoundSource*>(getSoundSource(fileName, true));
        if (!source)
            return nullptr;
        auto voice = std::make_shared<SVoice>();
        voice->decoder.reset(new SDecoder);
        std::string error;
        if (!voice->decoder->open(*source->data(), error))
        {
            log(std::string("Sound ") + source->getName() + " cannot be played: " + error);
            return nullptr;
        }
        voice->is3D = position != nullptr;
        if (position)
            voice->position = *position;
        voice->looped = looped;
        voice->waiting = startPaused;
        voice->outputChannels = voice->is3D ? 1 : std::min(voice->decoder->info.channels, 2);
        // The first block now: a file without samples is over before it began.
        if (!voice->decode())
        {
            voice->finished = true;
            return track ? new CSound(m_core, voice) : nullptr;
        }
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->voices.push_back(voice);
        return track ? new CSound(m_core, voice) : nullptr;
    }

    std::shared_ptr<SCore> m_core;
    std::vector<CSoundSource*> m_sources;
    // Names whose file could not be played: not tried again on every request.
    std::set<std::string> m_failed;
};

class CCapturedSoundEngine : public CMixingSoundEngine<ICapturedSoundEngine>
{
public:
    using CMixingSoundEngine::CMixingSoundEngine;

    void render(irr::s16* out, irr::u32 frames) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_mixed.resize(static_cast<size_t>(frames) * CHANNELS);
        m_core->mix(m_mixed.data(), frames);
        for (float v : m_mixed)
            *out++ = static_cast<irr::s16>(std::clamp(std::nearbyint(v * 32768.0f), -32768.0f, 32767.0f));
    }

private:
    std::vector<float> m_mixed;
};

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, which mingw declares but keeps in a library of the driver kit.
const GUID FLOAT_SUBTYPE = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Releases a COM interface.
template <class T> void release(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// The WASAPI stream: a thread of its own opens the default output device in shared mode and keeps its
// buffer about 40 ms ahead with what the core mixes.
class CDeviceOutput
{
public:
    explicit CDeviceOutput(std::shared_ptr<SCore> core) : m_core(std::move(core)) {}
    ~CDeviceOutput()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Starts the stream; false with the reason when Windows has no device to play on.
    bool start(std::string& failure)
    {
        std::promise<std::string> opened;
        std::future<std::string> result = opened.get_future();
        m_thread = std::thread([this, &opened] { run(opened); });
        failure = result.get();
        if (failure.empty())
            return true;
        m_thread.join();
        return false;
    }

private:
    void run(std::promise<std::string>& opened)
    {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        IAudioClient* client = nullptr;
        IAudioRenderClient* render = nullptr;
        WAVEFORMATEX* format = nullptr;
        std::string failure;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))))
            failure = "Windows offers no audio device enumerator (MMDevice API)";
        else if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
            failure = "Windows has no audio output device";
        else if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                         reinterpret_cast<void**>(&client))) ||
                 FAILED(client->GetMixFormat(&format)))
            failure = "the audio output device cannot be opened";
        else if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000 /* 100 ms */, 0, format,
                                           nullptr)) ||
                 FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render))))
            failure = "the audio output device refuses to play";
        bool isFloat = false;
        if (failure.empty())
        {
            isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                      (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                       reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format)->SubFormat == FLOAT_SUBTYPE);
            if (!(isFloat && format->wBitsPerSample == 32) && format->wBitsPerSample != 16)
                failure = "the audio output device takes no format the player can write";
        }
        if (failure.empty())
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            m_core->rate = format->nSamplesPerSec;
        }
        if (failure.empty() && FAILED(client->Start()))
            failure = "the audio output device refuses to play";
        opened.set_value(failure);
        if (failure.empty())
            stream(client, render, format, isFloat);
        if (format)
            CoTaskMemFree(format);
        release(render);
        release(client);
        release(device);
        release(enumerator);
        if (SUCCEEDED(com))
            CoUninitialize();
    }

    void stream(IAudioClient* client, IAudioRenderClient* render, const WAVEFORMATEX* format, bool isFloat)
    {
        UINT32 capacity = 0;
        client->GetBufferSize(&capacity);
        const UINT32 ahead = std::min<UINT32>(capacity, format->nSamplesPerSec / 25);
        const int channels = format->nChannels;
        std::vector<float> mixed;
        while (!m_quit)
        {
            UINT32 padding = 0;
            if (FAILED(client->GetCurrentPadding(&padding)))
                break;
            if (padding < ahead)
            {
                const UINT32 frames = ahead - padding;
                BYTE* data = nullptr;
                if (FAILED(render->GetBuffer(frames, &data)))
                    break;
                mixed.resize(static_cast<size_t>(frames) * 2);
                {
                    std::lock_guard<std::mutex> lock(m_core->mutex);
                    m_core->mix(mixed.data(), frames);
                }
                for (UINT32 f = 0; f < frames; ++f)
                {
                    for (int c = 0; c < channels; ++c)
                    {
                        const float v =
                            c < 2 ? std::clamp(mixed[f * 2 + (channels == 1 ? 0 : c)], -1.0f, 1.0f) : 0;
                        if (isFloat)
                            reinterpret_cast<float*>(data)[f * channels + c] = v;
                        else
                            reinterpret_cast<short*>(data)[f * channels + c] =
                                static_cast<short>(v * 32767.0f);
                    }
                }
                render->ReleaseBuffer(frames, 0);
            }
            Sleep(10);
        }
        client->Stop();
    }

    std::shared_ptr<SCore> m_core;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
};

class CDeviceSoundEngine : public CMixingSoundEngine<ISoundEngine>
{
public:
    CDeviceSoundEngine(std::shared_ptr<SCore> core, std::unique_ptr<CDeviceOutput> output)
        : CMixingSoundEngine(std::move(core)), m_output(std::move(output))
    {
    }
    ~CDeviceSoundEngine() override { m_output.reset(); }

private:
    std::unique_ptr<CDeviceOutput> m_output;
};

} // namespace

ISoundEngine* createSoundEngine(std::string* failure)
{
    auto core = std::make_shared<SCore>();
    std::unique_ptr<CDeviceOutput> output(new CDeviceOutput(core));
    std::string why;
    if (!output->start(why))
    {
        if (failure)
            *failure = why;
        return nullptr;
    }
    return new CDeviceSoundEngine(core, std::move(output));
}

ICapturedSoundEngine* createCapturedSoundEngine(std::string*)
{
    return new CCapturedSoundEngine(std::make_shared<SCore>());
}

} // namespace sound
