#include "platform/sound/ISoundEngine.h"

#include "platform/sound/SoundMixer.h"

#include <SDL/SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <memory>
#include <string>

// The sound engine of the web player: our own mixer, played through emscripten's SDL audio, which
// queues what the mixer gives into the page's Web Audio context from the browser's timers. Browsers
// start that context only after a user gesture; emscripten resumes it at the page's first key press,
// mouse button or touch. The page hears how many sounds play (Module.onSoundPlaying) and how much the
// browser took (Module.onSoundMixed), when it asks to.

namespace sound
{
namespace
{

// Frames per buffer the browser asks for: about 43 ms at 48 kHz (a power of two, as SDL wants).
constexpr int BUFFER_FRAMES = 2048;

void tellPlaying(irr::u32 playing, void*)
{
    EM_ASM(
        {
            if (Module.onSoundPlaying)
                Module.onSoundPlaying($0);
        },
        playing);
}

class CBrowserOutput : public ISoundOutput
{
public:
    explicit CBrowserOutput(std::shared_ptr<CMixer> mixer) : m_mixer(std::move(mixer)) {}
    ~CBrowserOutput() override
    {
        if (m_open)
            SDL_CloseAudio();
        m_mixer->setPlayingListener(nullptr, nullptr);
    }

    // Opens the page's audio; false with the reason when the browser has none.
    bool start(std::string& failure)
    {
        SDL_AudioSpec desired{};
        desired.freq = static_cast<int>(ICapturedSoundEngine::SAMPLE_RATE);
        desired.format = AUDIO_F32;
        desired.channels = 2;
        desired.samples = BUFFER_FRAMES;
        desired.callback = &CBrowserOutput::fill;
        desired.userdata = this;
        SDL_AudioSpec obtained{};
        if (SDL_OpenAudio(&desired, &obtained) != 0 || obtained.channels != 2 || obtained.format != AUDIO_F32)
        {
            if (obtained.freq > 0)
                SDL_CloseAudio();
            failure = "the browser offers no audio output (Web Audio)";
            return false;
        }
        m_open = true;
        m_mixer->setRate(static_cast<irr::u32>(obtained.freq));
        m_mixer->setPlayingListener(&tellPlaying, nullptr);
        SDL_PauseAudio(0);
        return true;
    }

private:
    static void fill(void* user, Uint8* stream, int bytes)
    {
        CBrowserOutput* self = static_cast<CBrowserOutput*>(user);
        float* out = reinterpret_cast<float*>(stream);
        const irr::u32 frames = static_cast<irr::u32>(bytes) / (2 * sizeof(float));
        self->m_mixer->mix(out, frames);
        for (irr::u32 i = 0; i < frames * 2; ++i)
            out[i] = std::clamp(out[i], -1.0f, 1.0f);
        EM_ASM(
            {
                if (Module.onSoundMixed)
                    Module.onSoundMixed($0, SDL.audioContext ? SDL.audioContext.state : "none");
            },
            frames);
    }

    std::shared_ptr<CMixer> m_mixer;
    bool m_open = false;
};

} // namespace

ISoundEngine* createSoundEngine(std::string* failure)
{
    return createSoundEngineOver<CBrowserOutput>(failure);
}

ICapturedSoundEngine* createCapturedSoundEngine(std::string* failure)
{
    return createCapturedMixingSoundEngine(failure);
}

} // namespace sound
