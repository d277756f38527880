#include "platform/sound/SoundMixer.h"

#include "platform/sound/SoundFiles.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace sound
{

namespace
{
constexpr sf_count_t BLOCK_FRAMES = 4096;
} // namespace

struct SMixerVoice
{
    std::shared_ptr<SSourceData> data;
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
        const int channels = decoder->info.channels;
        const sf_count_t frames = decoder->read(raw, BLOCK_FRAMES, looped);
        if (frames <= 0)
            return false;
        // A float file's samples may be anything: what lies outside -1..1 is clipped, as a 16-bit
        // sample would be, and what is not a number is silence, so the mix stays finite.
        for (size_t i = 0; i < static_cast<size_t>(frames) * static_cast<size_t>(channels); ++i)
            raw[i] = raw[i] >= -1.0f ? std::min(raw[i], 1.0f) : raw[i] < -1.0f ? -1.0f : 0.0f;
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

struct SMixerListener
{
    irr::core::vector3df position;
    irr::core::vector3df look{0, 0, 1};
    irr::core::vector3df up{0, 1, 0};
};

struct SMixerCore
{
    using Voice = SMixerVoice;

    std::mutex mutex;
    std::vector<std::shared_ptr<SMixerVoice>> voices;
    SMixerListener listener;
    irr::ILogger* logger = nullptr;
    bool alive = true;
    irr::u32 rate = ICapturedSoundEngine::SAMPLE_RATE;
    CMixer::PlayingListener playingListener = nullptr;
    void* playingListenerData = nullptr;
    irr::u32 playingTold = 0;

    void log(const std::string& text)
    {
        if (logger)
            logger->log(text.c_str(), irr::ELL_INFORMATION);
    }

    void release(SMixerVoice& voice)
    {
        voice.decoder.reset();
        voice.finished = true;
        tellPlaying();
    }

    irr::u32 playing() const
    {
        return static_cast<irr::u32>(std::count_if(voices.begin(), voices.end(),
                                                   [](const std::shared_ptr<SMixerVoice>& v)
                                                   { return !v->finished; }));
    }

    // Tells the listener when the number of sounds that play has changed.
    void tellPlaying()
    {
        if (!playingListener)
            return;
        const irr::u32 now = playing();
        if (now != playingTold)
            playingListener(now, playingListenerData);
        playingTold = now;
    }

    // Left and right gains of a voice as heard by the listener.
    void gains(const SMixerVoice& voice, float& left, float& right) const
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
            SMixerVoice& voice = **it;
            if (!voice.finished && !voice.waiting && !voice.userPaused)
                mixVoice(voice, out, frames);
            if (voice.finished)
                it = voices.erase(it);
            else
                ++it;
        }
    }

    void mixVoice(SMixerVoice& voice, float* out, irr::u32 frames)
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

namespace
{

class CSound : public CSoundBase<SMixerCore, SMixerVoice>
{
public:
    using CSoundBase::CSoundBase;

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
};

// The engine over a mixer: Base ISoundEngine with a device output that pulls the mix, or
// ICapturedSoundEngine, whose render does.
template <class Base> class CMixingSoundEngine : public CSoundEngineBase<Base, SMixerCore>
{
protected:
    using CSoundEngineBase<Base, SMixerCore>::m_core;
    using CSoundEngineBase<Base, SMixerCore>::report;

public:
    CMixingSoundEngine(const SSoundFileLibrary* library, std::shared_ptr<CMixer> mixer,
                       std::unique_ptr<ISoundOutput> output)
        : CSoundEngineBase<Base, SMixerCore>(library, mixer->core()), m_mixer(std::move(mixer)),
          m_output(std::move(output))
    {
    }
    ~CMixingSoundEngine() override
    {
        m_output.reset();
        std::lock_guard<std::mutex> lock(m_core->mutex);
        for (auto& voice : m_core->voices)
            m_core->release(*voice);
        m_core->voices.clear();
        m_core->alive = false;
        if (m_core->logger)
            m_core->logger->drop();
        m_core->logger = nullptr;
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
    ISound* start(const char* fileName, const irr::core::vector3df* position, bool looped, bool startPaused,
                  bool track) override
    {
        std::shared_ptr<SMixerVoice> voice =
            this->openVoice(fileName, position != nullptr, looped, startPaused);
        if (!voice)
            return nullptr;
        if (position)
            voice->position = *position;
        // The first block now: a file without samples is over before it began.
        if (!voice->decode())
        {
            voice->finished = true;
            return track ? new CSound(m_core, voice) : nullptr;
        }
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->voices.push_back(voice);
        m_core->tellPlaying();
        return track ? new CSound(m_core, voice) : nullptr;
    }

    std::shared_ptr<CMixer> m_mixer;
    std::unique_ptr<ISoundOutput> m_output;
};

// libsndfile, or null with the reason in `failure` when one is asked for.
const SSoundFileLibrary* loadSoundFiles(std::string* failure)
{
    std::string why;
    const SSoundFileLibrary* library = SSoundFileLibrary::load(why);
    if (!library && failure)
        *failure = why;
    return library;
}

class CCapturedMixingSoundEngine : public CMixingSoundEngine<ICapturedSoundEngine>
{
public:
    using CMixingSoundEngine::CMixingSoundEngine;

    void render(irr::s16* out, irr::u32 frames) override
    {
        m_mixed.resize(static_cast<size_t>(frames) * CHANNELS);
        m_mixer->mix(m_mixed.data(), frames);
        for (float v : m_mixed)
            *out++ = static_cast<irr::s16>(std::clamp(std::nearbyint(v * 32768.0f), -32768.0f, 32767.0f));
    }

private:
    std::vector<float> m_mixed;
};

} // namespace

CMixer::CMixer() : m_core(std::make_shared<SMixerCore>()) {}

CMixer::~CMixer() = default;

void CMixer::setRate(irr::u32 rate)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    if (rate > 0)
        m_core->rate = rate;
}

void CMixer::mix(float* out, irr::u32 frames)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->mix(out, frames);
}

irr::u32 CMixer::getPlayingCount() const
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->playing();
}

void CMixer::setPlayingListener(PlayingListener listener, void* data)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->playingListener = listener;
    m_core->playingListenerData = data;
    m_core->playingTold = m_core->playing();
}

ISoundEngine* createMixingSoundEngine(std::shared_ptr<CMixer> mixer, std::unique_ptr<ISoundOutput> output,
                                      std::string* failure)
{
    const SSoundFileLibrary* library = loadSoundFiles(failure);
    return library ? new CMixingSoundEngine<ISoundEngine>(library, std::move(mixer), std::move(output))
                   : nullptr;
}

ICapturedSoundEngine* createCapturedMixingSoundEngine(std::string* failure)
{
    const SSoundFileLibrary* library = loadSoundFiles(failure);
    return library ? new CCapturedMixingSoundEngine(library, std::make_shared<CMixer>(), nullptr) : nullptr;
}

} // namespace sound
