/*
 * Plays sounds through OpenAL, streaming them in small decoded blocks. Starting a sound opens a
 * voice, queues its first blocks on an OpenAL source and adds it to the voice list of a shared
 * core. From then on the core refills blocks as they are played and releases the voice once its
 * queue has run out. With an output device a thread of the core does this work; without one the
 * render call does. The core's mutex guards the voices, and sound handles share the core, so they
 * may outlive the engine.
 */
#include "platform/sound/ISoundEngine.h"

#include "platform/sound/SoundFiles.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// OpenAL Soft and libsndfile are opened when the engine is made, so that a machine without them still
// runs the player, silently.

namespace sound
{
namespace
{

// The list is expanded twice in SLibraries, once to declare a pointer for each function and once
// to look it up, so a function added here gets both.
#define OSTRILO_AL_FUNCTIONS(X)                                                                              \
    X(alcOpenDevice)                                                                                         \
    X(alcCloseDevice)                                                                                        \
    X(alcCreateContext)                                                                                      \
    X(alcDestroyContext)                                                                                     \
    X(alcMakeContextCurrent)                                                                                 \
    X(alcIsExtensionPresent)                                                                                 \
    X(alcGetProcAddress)                                                                                     \
    X(alGetError)                                                                                            \
    X(alGenSources)                                                                                          \
    X(alDeleteSources)                                                                                       \
    X(alGenBuffers)                                                                                          \
    X(alDeleteBuffers)                                                                                       \
    X(alBufferData)                                                                                          \
    X(alSourcei)                                                                                             \
    X(alSourcef)                                                                                             \
    X(alSource3f)                                                                                            \
    X(alGetSourcei)                                                                                          \
    X(alSourcePlay)                                                                                          \
    X(alSourcePause)                                                                                         \
    X(alSourceStop)                                                                                          \
    X(alSourceQueueBuffers)                                                                                  \
    X(alSourceUnqueueBuffers)                                                                                \
    X(alListener3f)                                                                                          \
    X(alListenerfv)                                                                                          \
    X(alDistanceModel)

// A sample of -1..1 as a 16-bit one (what is beyond the range clipped).
short toShort(float sample)
{
    // For example 0.5 becomes 16384, while 1.0 scales to 32768, which a short cannot hold, and
    // becomes 32767.
    const float scaled = sample * 32768.0f;
    return static_cast<short>(scaled >= 32767.0f ? 32767 : scaled <= -32768.0f ? -32768 : std::lrint(scaled));
}

// ALSA's error handler type: where the library sends its messages instead of stderr.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
// Has the variadic signature of the handler type, since ALSA calls it with a format and its
// arguments.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// On a machine without a sound card, OpenAL Soft and the ALSA library it opens print lines of their own
// on stderr while looking for a device; the player says it once, on its console. A user who sets
// ALSOFT_LOGLEVEL gets both libraries' lines as usual.
void quietenOutputLibraries()
{
    // Returns before the ALSA handler is replaced too, so the one variable governs both libraries.
    if (std::getenv("ALSOFT_LOGLEVEL"))
        return;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // The same library OpenAL Soft opens; kept open for the rest of the process like OpenAL.
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL))
    {
        using SetHandler = int (*)(AlsaErrorHandler);
        // The lookup may find nothing, in which case ALSA keeps its own handler.
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&ignoreAlsaError);
    }
}

// Function pointers into the OpenAL library plus the sound file library, filled in together by
// open. Callers get them from load, which hands out a pointer only when all of them were found.
struct SLibraries
{
// decltype takes the type from the OpenAL header without referring to the function itself, so the
// program does not need to be linked against the library.
#define OSTRILO_DECLARE(name) decltype(&::name) name = nullptr;
    OSTRILO_AL_FUNCTIONS(OSTRILO_DECLARE)
#undef OSTRILO_DECLARE
    const SSoundFileLibrary* files = nullptr;

    // Loaded once per process and never unloaded: OpenAL Soft's own exit handlers must find it.
    static const SLibraries* load(std::string& failure)
    {
        static SLibraries libraries;
        static std::string why;
        // The static initialiser runs open a single time, even with several threads calling. A
        // failure is therefore kept as well: later calls report the same reason without trying
        // again. The string has to be declared first because open writes into it.
        static const bool loaded = libraries.open(why);
        failure = why;
        return loaded ? &libraries : nullptr;
    }

private:
    bool open(std::string& failure)
    {
        // Comes before OpenAL is opened, so that the library finds the log level already set.
        quietenOutputLibraries();
        void* al = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!al)
        {
            failure = "the OpenAL library (libopenal.so.1) is not installed";
            return false;
        }
        files = SSoundFileLibrary::load(failure);
        if (!files)
            return false;
        // One missing function is enough to turn this false for good, although the remaining names
        // are still looked up.
        bool complete = true;
#define OSTRILO_RESOLVE_IN(library, name)                                                                    \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                                          \
    complete = complete && name;
#define OSTRILO_RESOLVE_AL(name) OSTRILO_RESOLVE_IN(al, name)
        OSTRILO_AL_FUNCTIONS(OSTRILO_RESOLVE_AL)
#undef OSTRILO_RESOLVE_AL
#undef OSTRILO_RESOLVE_IN
        if (!complete)
            failure = "the installed OpenAL library lacks functions the player needs";
        return complete;
    }
};

// Frames per streaming block and blocks queued per sound: about 0.75 seconds ahead at 44.1 kHz.
constexpr sf_count_t BLOCK_FRAMES = 8192;
// The blocks circulate: a played one is taken off the source, refilled and queued again at the
// end.
constexpr int BLOCKS = 4;
// A block of 8192 frames lasts about 186 ms at 44.1 kHz, so the thread looks many times before one
// is used up.
constexpr auto UPDATE_PERIOD = std::chrono::milliseconds(15);

// Frames mixed at most between two services of the streams when mixing without a device: well under
// the four blocks queued, even for a source at a far higher rate than the output.
constexpr irr::u32 RENDER_FRAMES = 1024;

// One started sound: its decoder, its OpenAL source and the buffers that travel through the
// source's queue. The core's list and a tracked sound's handle share it, so it can outlast its
// removal from the list; by then release has set finished and cleared the source.
struct SVoice
{
    std::shared_ptr<SSourceData> data;
    std::unique_ptr<SDecoder> decoder;
    ALuint source = 0;
    // Holds the names of all blocks, queued or not, so release can delete them without asking the
    // source.
    ALuint buffers[BLOCKS] = {};
    // With 1, fill averages the channels into one; with 2, it writes left and right. OpenAL places
    // only mono buffers in space.
    int outputChannels = 1;
    bool is3D = false;
    bool looped = false;
    // Started paused and not yet unpaused: nothing plays, nothing is refilled.
    bool waiting = false;
    bool userPaused = false;
    // Set when a block could not be refilled. Blocks already queued still play to their end before
    // the voice is released.
    bool decoderDone = false;
    bool finished = false;
    // Samples of every format are read as floats of -1..1 (read as 16-bit integers, float and double
    // samples are not scaled: they came out as -1, 0 and 1), then made 16-bit here.
    std::vector<float> decoded;
    std::vector<short> output;
};

// State shared by the engine, its mixing thread and the sound handles. It lives until the last of
// them lets go, while the OpenAL objects in it end with shutdown.
struct SCore
{
    using Voice = SVoice;

    const SLibraries* lib = nullptr;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::mutex mutex;
    // Cuts the thread's wait short, for quitting and after a change of the paused state.
    std::condition_variable wake;
    std::thread mixer;
    bool quitting = false;
    // True from the making of the context until shutdown. Handles check it, because OpenAL must
    // not be called for a source whose context is gone.
    bool alive = false;
    // Mixing without a device: the owner's render calls move the sounds on, not a thread.
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    // Scratch space of render, kept between calls to spare allocations.
    std::vector<float> mixed;
    std::vector<std::shared_ptr<SVoice>> voices;
    irr::ILogger* logger = nullptr;

    void log(const std::string& text)
    {
        if (logger)
            logger->log(text.c_str(), irr::ELL_INFORMATION);
    }

    // Decodes the next block into `buffer`; false when the sound has no more data.
    bool fill(SVoice& voice, ALuint buffer)
    {
        // Returning false ends the stream for the callers, whether the decoder ran out or OpenAL
        // refused the data.
        SDecoder& d = *voice.decoder;
        const int channels = d.info.channels;
        const sf_count_t frames = d.read(voice.decoded, BLOCK_FRAMES, voice.looped);
        if (frames <= 0)
            return false;
        const int out = voice.outputChannels;
        voice.output.resize(static_cast<size_t>(frames) * out);
        for (sf_count_t f = 0; f < frames; ++f)
        {
            const float* in = &voice.decoded[static_cast<size_t>(f) * channels];
            short* dest = &voice.output[static_cast<size_t>(f) * out];
            if (out == 1)
            {
                // The sum is an int, so several full-scale channels cannot overflow it. Dividing
                // by their number keeps the result in range: 1000 and 2000 give 1500.
                int sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += toShort(in[c]);
                dest[0] = static_cast<short>(sum / channels);
            }
            else
            {
                dest[0] = toShort(in[0]);
                // A mono file is heard on both sides; of a file with more than two channels, the
                // first two are used.
                dest[1] = toShort(channels > 1 ? in[1] : in[0]);
            }
        }
        // The size is in bytes: a full stereo block has 16384 samples and so 32768 bytes. OpenAL
        // copies them, which lets the next fill reuse the vector, and it converts the file's own
        // sample rate to that of the output.
        lib->alBufferData(buffer, out == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, voice.output.data(),
                          static_cast<ALsizei>(voice.output.size() * sizeof(short)), d.info.samplerate);
        return lib->alGetError() == AL_NO_ERROR;
    }

    // Frees what the voice holds in OpenAL and marks it finished; the callers here hold the mutex.
    // The order matters: buffers cannot be deleted while attached to a source, so the source is
    // stopped, emptied and deleted first. Names are set to zero, which OpenAL ignores when
    // deleting, so a repeated call does nothing more.
    void release(SVoice& voice)
    {
        if (voice.source)
        {
            lib->alSourceStop(voice.source);
            lib->alSourcei(voice.source, AL_BUFFER, 0);
            lib->alDeleteSources(1, &voice.source);
            voice.source = 0;
        }
        lib->alDeleteBuffers(BLOCKS, voice.buffers);
        std::fill(std::begin(voice.buffers), std::end(voice.buffers), 0u);
        voice.decoder.reset();
        voice.finished = true;
    }

    // Called with the mutex held.
    void update()
    {
        // A voice that finishes during its service leaves the list in the same pass. Erasing
        // returns the next iterator, hence no increment in that branch.
        for (auto it = voices.begin(); it != voices.end();)
        {
            SVoice& voice = **it;
            if (!voice.finished && !voice.waiting)
                service(voice);
            if (voice.finished)
                it = voices.erase(it);
            else
                ++it;
        }
    }

    // Refills what has been played, then decides from the source's state whether the sound goes
    // on. Needs the mutex and a voice that still has its source.
    void service(SVoice& voice)
    {
        ALint processed = 0;
        lib->alGetSourcei(voice.source, AL_BUFFERS_PROCESSED, &processed);
        // With two blocks played, both are unqueued in playing order, refilled and appended, so
        // the stream keeps its sequence. After the decoder is done, blocks are still unqueued but
        // not put back, which lets the queue shrink to nothing.
        while (processed-- > 0)
        {
            ALuint buffer = 0;
            lib->alSourceUnqueueBuffers(voice.source, 1, &buffer);
            if (!voice.decoderDone && fill(voice, buffer))
                lib->alSourceQueueBuffers(voice.source, 1, &buffer);
            else
                voice.decoderDone = true;
        }
        ALint state = AL_STOPPED;
        lib->alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        // A playing source needs nothing more, and a paused one must keep its blocks for when it
        // resumes.
        if (state != AL_STOPPED)
            return;
        // A stopped source with blocks left has underrun and is started again; with none left, the
        // sound has reached its end.
        ALint queued = 0;
        lib->alGetSourcei(voice.source, AL_BUFFERS_QUEUED, &queued);
        if (queued > 0)
            lib->alSourcePlay(voice.source); // ran dry while the decoder was behind
        else
            release(voice);
    }

    // Body of the mixing thread. The wait gives up the mutex while it sleeps, which is when other
    // threads get to start or change sounds.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quitting)
        {
            update();
            wake.wait_for(lock, UPDATE_PERIOD);
        }
    }

    // Ends the thread, then the voices, the context and the device, in that order. Afterwards the
    // core is an empty shell that remaining handles can still refer to.
    void shutdown()
    {
        {
            // This lock has to end before the join: the thread needs the mutex to return from its
            // wait, so joining while holding it would hang.
            std::lock_guard<std::mutex> lock(mutex);
            quitting = true;
        }
        wake.notify_all();
        // Without a device no thread was started and there is nothing to join.
        if (mixer.joinable())
            mixer.join();
        std::lock_guard<std::mutex> lock(mutex);
        // Sources and buffers are deleted while the context is still current, since OpenAL calls
        // act on the current context.
        for (auto& voice : voices)
            release(*voice);
        voices.clear();
        alive = false;
        // A context should not be current when it is destroyed, and it has to go before the device
        // it was made on.
        lib->alcMakeContextCurrent(nullptr);
        if (context)
            lib->alcDestroyContext(context);
        if (device)
            lib->alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        if (logger)
            logger->drop();
        logger = nullptr;
    }
};

// The engine's right-handed coordinates from the scene's left-handed ones.
void toAL(const irr::core::vector3df& v, ALfloat out[3])
{
    // Flipping one axis changes the handedness: (1, 2, 3) becomes (1, 2, -3). Positions and
    // directions both have to pass through here to agree with each other.
    out[0] = v.X;
    out[1] = v.Y;
    out[2] = -v.Z;
}

// Handle to a voice, given to callers that track their sound. It shares the core and the voice,
// and its setters do nothing once the sound has finished or the engine has shut down.
class CSound : public CSoundBase<SCore, SVoice>
{
public:
    using CSoundBase::CSoundBase;

    void setVolume(irr::f32 volume) override
    {
        // Values outside the range are clamped, so 1.5 plays like 1.
        withSource([&](ALuint s) { m_core->lib->alSourcef(s, AL_GAIN, std::clamp(volume, 0.0f, 1.0f)); });
    }
    void setMinDistance(irr::f32 distance) override
    {
        if (distance > 0)
            withSource([&](ALuint s) { m_core->lib->alSourcef(s, AL_REFERENCE_DISTANCE, distance); });
    }
    void setMaxDistance(irr::f32 distance) override
    {
        if (distance > 0)
            withSource([&](ALuint s) { m_core->lib->alSourcef(s, AL_MAX_DISTANCE, distance); });
    }
    void setIsPaused(bool paused) override
    {
        withSource(
            [&](ALuint s)
            {
                m_voice->userPaused = paused;
                if (paused)
                {
                    // A waiting voice has not been played yet, so there is nothing to pause.
                    if (!m_voice->waiting)
                        m_core->lib->alSourcePause(s);
                    return;
                }
                // From here on update includes the voice, so its blocks are refilled as they play.
                m_voice->waiting = false;
                m_core->lib->alSourcePlay(s);
            });
        // Wakes the thread at once instead of after the rest of its period. It happens after
        // withSource has released the mutex, so the thread can take it straight away.
        m_core->wake.notify_all();
    }
    void setPosition(const irr::core::vector3df& position) override
    {
        withSource(
            [&](ALuint s)
            {
                // A 2D source sits at the listener, and a position would be taken as an offset
                // from there.
                if (!m_voice->is3D)
                    return;
                ALfloat p[3];
                toAL(position, p);
                m_core->lib->alSource3f(s, AL_POSITION, p[0], p[1], p[2]);
            });
    }

private:
    // Runs f on the source with the mutex held, provided that the engine lives and the voice still
    // has a source. The checks and the call share one lock, so the mixing thread cannot release
    // the source between them.
    template <class F> void withSource(F f)
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->alive && !m_voice->finished && m_voice->source)
            f(m_voice->source);
    }
};

// The engine over a device (Base ISoundEngine), whose thread keeps the streams fed, or without one
// (Base ICapturedSoundEngine), where render does.
template <class Base> class COpenALSoundEngine : public CSoundEngineBase<Base, SCore>
{
protected:
    using CSoundEngineBase<Base, SCore>::m_core;
    using CSoundEngineBase<Base, SCore>::report;

public:
    // The presence of a render function decides who feeds the streams: with one no thread is
    // started. The thread gets a plain pointer to the core, which holds because the destructor
    // joins it before the engine gives up its share.
    explicit COpenALSoundEngine(std::shared_ptr<SCore> core)
        : CSoundEngineBase<Base, SCore>(core->lib->files, core)
    {
        if (!core->renderSamples)
            core->mixer = std::thread([core = core.get()] { core->run(); });
    }
    // Does not wait for handles to be dropped; they find the core no longer alive.
    ~COpenALSoundEngine() override { this->m_core->shutdown(); }

    void setListenerPosition(const irr::core::vector3df& position, const irr::core::vector3df& lookDirection,
                             const irr::core::vector3df&, const irr::core::vector3df& upVector) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        const SLibraries* lib = m_core->lib;
        ALfloat p[3];
        toAL(position, p);
        lib->alListener3f(AL_POSITION, p[0], p[1], p[2]);
        irr::core::vector3df at = lookDirection;
        irr::core::vector3df up = upVector;
        // A vector without length has no direction to normalise, so the earlier orientation stays.
        // The position has already been set by then.
        if (at.getLengthSQ() == 0 || up.getLengthSQ() == 0)
            return;
        at.normalize();
        up.normalize();
        // OpenAL expects the viewing direction in the first three values and the up vector in the
        // last three. Looking along (0, 0, 1) in the scene gives (0, 0, -1) here.
        ALfloat orientation[6];
        toAL(at, orientation);
        toAL(up, orientation + 3);
        lib->alListenerfv(AL_ORIENTATION, orientation);
    }

protected:
    // Sets up a voice's source, queues its first blocks and starts it. A null result means that
    // the sound could not be started or, without track, simply that no handle was asked for.
    ISound* start(const char* fileName, const irr::core::vector3df* position, bool looped, bool startPaused,
                  bool track) override
    {
        // Opened before this method takes the mutex, so the lock below covers just the OpenAL
        // setup and the first decoding.
        std::shared_ptr<SVoice> voice = this->openVoice(fileName, position != nullptr, looped, startPaused);
        if (!voice)
            return nullptr;

        std::lock_guard<std::mutex> lock(m_core->mutex);
        const SLibraries* lib = m_core->lib;
        // Discards an error left by earlier calls, so that the check below speaks for alGenSources
        // alone.
        lib->alGetError();
        lib->alGenSources(1, &voice->source);
        if (lib->alGetError() != AL_NO_ERROR)
        {
            voice->source = 0;
            return nullptr; // every source of the device is playing
        }
        lib->alGenBuffers(BLOCKS, voice->buffers);
        if (lib->alGetError() != AL_NO_ERROR)
        {
            // No buffers were made, so release must be given zeros; it is still needed to delete
            // the source.
            std::fill(std::begin(voice->buffers), std::end(voice->buffers), 0u);
            m_core->release(*voice);
            return nullptr;
        }
        const ALuint s = voice->source;
        if (voice->is3D)
        {
            ALfloat p[3];
            toAL(*position, p);
            lib->alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
            lib->alSource3f(s, AL_POSITION, p[0], p[1], p[2]);
            // With these values the gain is one over the distance: full up to 1, a quarter at 4.
            // The huge maximum keeps the fading unbounded until setMaxDistance lowers it.
            lib->alSourcef(s, AL_REFERENCE_DISTANCE, 1.0f);
            lib->alSourcef(s, AL_MAX_DISTANCE, 1e9f);
            lib->alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
        }
        else
        {
            // Relative to the listener, at no distance and without rolloff, the sound keeps its
            // level and place wherever the listener goes.
            lib->alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
            lib->alSource3f(s, AL_POSITION, 0, 0, 0);
            lib->alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        }
        int filled = 0;
        // A short sound may fill fewer blocks than there are. The rest stay unqueued and are
        // deleted along with the others by release.
        for (ALuint buffer : voice->buffers)
        {
            if (!m_core->fill(*voice, buffer))
            {
                voice->decoderDone = true;
                break;
            }
            lib->alSourceQueueBuffers(s, 1, &buffer);
            ++filled;
        }
        if (filled == 0)
        {
            // Nothing to play (a file without samples): the sound is over before it began.
            m_core->release(*voice);
            // The caller asked for a handle and gets one, on a voice already finished, so its
            // setters have no effect.
            return track ? new CSound(m_core, voice) : nullptr;
        }
        if (!startPaused)
            lib->alSourcePlay(s);
        // The voice joins the list fully set up, under the same lock, so update never meets a
        // half-made one.
        m_core->voices.push_back(voice);
        return track ? new CSound(m_core, voice) : nullptr;
    }
};

// Mixes on request instead of on a thread: render both feeds the streams and pulls the mixed
// samples out of OpenAL.
class CCapturedSoundEngine : public COpenALSoundEngine<ICapturedSoundEngine>
{
public:
    using COpenALSoundEngine::COpenALSoundEngine;

    void render(irr::s16* out, irr::u32 frames) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        std::vector<float>& mixed = m_core->mixed;
        // Room for one slice, 1024 frames of two channels or 2048 floats, however many frames are
        // asked for.
        mixed.resize(static_cast<size_t>(RENDER_FRAMES) * CHANNELS);
        while (frames > 0)
        {
            // The streams are fed at fixed points of the output, so the same calls mix the same samples.
            m_core->update();
            // A request for 2500 frames is mixed in slices of 1024, 1024 and 452, with the streams
            // refilled before each.
            const irr::u32 n = std::min(frames, RENDER_FRAMES);
            m_core->renderSamples(m_core->device, mixed.data(), static_cast<ALCsizei>(n));
            for (size_t i = 0; i < static_cast<size_t>(n) * CHANNELS; ++i)
            {
                // Clamping follows the scaling because loud sounds can add up beyond 1, and a
                // float outside the range of the type must not be cast to it.
                const float v = std::nearbyint(mixed[i] * 32768.0f);
                *out++ = static_cast<irr::s16>(std::clamp(v, -32768.0f, 32767.0f));
            }
            frames -= n;
        }
    }
};

// Makes the context on an open device and hands the core to its engine; null, with the reason, when
// the device refuses.
template <class Engine>
Engine* startEngine(std::shared_ptr<SCore> core, const ALCint* attributes, std::string* failure)
{
    // Takes over the device that the caller opened: on failure it is closed here, otherwise the
    // engine's shutdown closes it.
    const SLibraries* lib = core->lib;
    core->context = lib->alcCreateContext(core->device, attributes);
    if (!core->context || !lib->alcMakeContextCurrent(core->context))
    {
        if (core->context)
            lib->alcDestroyContext(core->context);
        lib->alcCloseDevice(core->device);
        if (failure)
            *failure = "the audio output device refuses to play";
        return nullptr;
    }
    // The distance model is a setting of the current context, so it can be set only after the
    // context has been made current.
    lib->alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    core->alive = true;
    return new Engine(core);
}

} // namespace

ISoundEngine* createSoundEngine(std::string* failure)
{
    std::string why;
    const SLibraries* lib = SLibraries::load(why);
    if (!lib)
    {
        if (failure)
            *failure = why;
        return nullptr;
    }
    auto core = std::make_shared<SCore>();
    core->lib = lib;
    // A null name asks for the system's default device.
    core->device = lib->alcOpenDevice(nullptr);
    if (!core->device)
    {
        if (failure)
            *failure = "no audio output device can be opened";
        return nullptr;
    }
    // Without attributes, OpenAL picks the output format itself.
    return startEngine<COpenALSoundEngine<ISoundEngine>>(core, nullptr, failure);
}

ICapturedSoundEngine* createCapturedSoundEngine(std::string* failure)
{
    std::string why;
    const SLibraries* lib = SLibraries::load(why);
    if (!lib)
    {
        if (failure)
            *failure = why;
        return nullptr;
    }
    // These functions belong to an extension, so they are asked for at run time and not listed
    // among the required ones; a library without them can still serve createSoundEngine. No device
    // is open yet, hence the null.
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        lib->alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        lib->alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(lib->alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!lib->alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") || !openLoopback || !supported || !render)
    {
        if (failure)
            *failure = "the installed OpenAL library cannot mix without a sound device (it lacks the "
                       "ALC_SOFT_loopback extension)";
        return nullptr;
    }
    auto core = std::make_shared<SCore>();
    core->lib = lib;
    // Must be set before startEngine, since the engine's constructor reads it to decide whether to
    // start a thread.
    core->renderSamples = render;
    core->device = openLoopback(nullptr);
    // Clearing the device after closing it lets an unsupported format and a device that did not
    // open share the failure below.
    if (core->device && !supported(core->device, static_cast<ALCsizei>(ICapturedSoundEngine::SAMPLE_RATE),
                                   ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
    {
        lib->alcCloseDevice(core->device);
        core->device = nullptr;
    }
    if (!core->device)
    {
        if (failure)
            *failure = "the installed OpenAL library cannot mix 48 kHz stereo without a sound device";
        return nullptr;
    }
    // The output is fixed here, whatever the user's OpenAL settings ask of a real device.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 static_cast<ALCint>(ICapturedSoundEngine::SAMPLE_RATE),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 0};
    return startEngine<CCapturedSoundEngine>(core, attributes, failure);
}

} // namespace sound
