#pragma once

// Our own mixer, for the systems without OpenAL (Windows, the web): 2D and 3D voices heard from one
// listener, the inverse distance law with clamping that OpenAL's engine has by default, loops, volume,
// constant-power panning. Sounds are decoded by libsndfile a block at a time as they play, so memory
// follows what is played, never what a file claims. A device output pulls the mix from a thread or
// callback of its own; the engine of a capture mixes only when render asks, so its samples are the same
// on every run.

#include "platform/sound/ISoundEngine.h"

#include <memory>
#include <string>

namespace sound
{

struct SMixerCore;

// The voices that play and the listener, shared by an engine, its sounds and the output that pulls the
// mix. Every call may come from any thread.
class CMixer
{
public:
    CMixer();
    ~CMixer();
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    // The output's sample rate (ICapturedSoundEngine::SAMPLE_RATE until set); sounds are resampled to it.
    void setRate(irr::u32 rate);

    // Mixes the next `frames` frames of what plays into `out`, interleaved stereo in -1..1 (not clipped);
    // sounds move on only here.
    void mix(float* out, irr::u32 frames);

    // Sounds started and not yet ended (those started paused included).
    irr::u32 getPlayingCount() const;

    // Called, with the mixer's lock held, whenever the number of sounds started and not yet ended
    // changes, with the new number; null for no one. The listener must not call the mixer or its engine.
    using PlayingListener = void (*)(irr::u32 playing, void* data);
    void setPlayingListener(PlayingListener listener, void* data);

    const std::shared_ptr<SMixerCore>& core() const { return m_core; }

private:
    std::shared_ptr<SMixerCore> m_core;
};

// Where a device engine's mix goes: the output runs from when it is made until it is destroyed, which
// the engine does first when it goes.
class ISoundOutput
{
public:
    virtual ~ISoundOutput() = default;
};

// An engine over `mixer` whose sound `output` plays; null, with the reason, without libsndfile.
ISoundEngine* createMixingSoundEngine(std::shared_ptr<CMixer> mixer, std::unique_ptr<ISoundOutput> output,
                                      std::string* failure = nullptr);

// An engine over a new mixer that plays through an `Output` made from that mixer, which has
// `bool start(std::string& failure)`; null, with the reason, when the output does not start.
template <class Output> ISoundEngine* createSoundEngineOver(std::string* failure)
{
    auto mixer = std::make_shared<CMixer>();
    std::unique_ptr<Output> output(new Output(mixer));
    std::string why;
    if (!output->start(why))
    {
        if (failure)
            *failure = why;
        return nullptr;
    }
    return createMixingSoundEngine(mixer, std::move(output), failure);
}

// The engine of a capture over our mixer at ICapturedSoundEngine::SAMPLE_RATE; null, with the reason,
// without libsndfile.
ICapturedSoundEngine* createCapturedMixingSoundEngine(std::string* failure = nullptr);

} // namespace sound
