#pragma once

#include <ILogger.h>
#include <IReferenceCounted.h>
#include <irrTypes.h>
#include <vector3d.h>

#include <string>

namespace sound
{

// How a sound's data is brought in: decoded whole, streamed, or the engine's choice by size.
enum E_STREAM_MODE
{
    ESM_AUTO_DETECT = 0,
    ESM_STREAMING = 1,
    ESM_NO_STREAMING = 2
};

// Loaded sound data under a unique name; the engine owns it.
class ISoundSource : public irr::IReferenceCounted
{
public:
    // The name the source was registered under (file name or the name given with the data).
    virtual const char* getName() const = 0;
};

// One playing (or paused) sound. Dropping it does not stop it: an unlooped sound plays on to its end.
class ISound : public irr::IReferenceCounted
{
public:
    // 0 is silent, 1 full volume.
    virtual void setVolume(irr::f32 volume) = 0;

    // Distance within which a 3D sound is heard at full volume; only values above 0 are passed.
    virtual void setMinDistance(irr::f32 distance) = 0;

    // Distance beyond which a 3D sound gets no quieter; only values above 0 are passed.
    virtual void setMaxDistance(irr::f32 distance) = 0;

    // A sound started paused begins to play only when unpaused, after its volume and distances are set.
    virtual void setIsPaused(bool paused = true) = 0;

    // Moves a 3D sound, so it can follow its node.
    virtual void setPosition(const irr::core::vector3df& position) = 0;

    // True once an unlooped sound has ended or any sound was stopped. The engine mixes on threads of its
    // own, so the answer can change between two calls.
    virtual bool isFinished() = 0;

    // Ends the sound at once.
    virtual void stop() = 0;
};

// Plays 2D and 3D sounds and keeps named sound sources. Every holder grabs it and drops it when done.
class ISoundEngine : public irr::IReferenceCounted
{
public:
    // The source of that name, or null. With addIfNotFound, a missing source is loaded from the file
    // of that name.
    virtual ISoundSource* getSoundSource(const char* name, bool addIfNotFound = false) = 0;

    // Registers sound data under a name. With copyMemory the engine keeps its own copy, so the caller
    // may free its buffer at once. Null when the data cannot be decoded or the name is taken.
    virtual ISoundSource* addSoundSourceFromMemory(void* memory, irr::s32 sizeInBytes, const char* name,
                                                   bool copyMemory = true) = 0;

    virtual irr::s32 getSoundSourceCount() = 0;

    // Source number index (0 to getSoundSourceCount() - 1), or null outside that range.
    virtual ISoundSource* getSoundSource(irr::s32 index) = 0;

    // Removes the source of that name, if there is one, and ends the sounds playing from it. The name
    // may then be registered anew, with other data; a file that could not be played is tried again.
    virtual void removeSoundSource(const char* name) = 0;

    // Starts a sound without position. With track, returns the sound (to be dropped by the caller)
    // when it could be opened; otherwise null.
    virtual ISound* play2D(const char* soundFileName, bool playLooped = false, bool startPaused = false,
                           bool track = false, E_STREAM_MODE streamMode = ESM_AUTO_DETECT,
                           bool enableSoundEffects = false) = 0;

    // Starts a sound at a position in the world; the result as for play2D.
    virtual ISound* play3D(const char* soundFileName, const irr::core::vector3df& position,
                           bool playLooped = false, bool startPaused = false, bool track = false,
                           E_STREAM_MODE streamMode = ESM_AUTO_DETECT, bool enableSoundEffects = false) = 0;

    // Where the engine reports sounds it cannot play (held with a reference; null for nowhere).
    virtual void setLogger(irr::ILogger* logger) = 0;

    // Stops every playing sound.
    virtual void stopAllSounds() = 0;

    // Places the listener; 3D sounds are heard from there, oriented by lookDirection and upVector.
    virtual void
    setListenerPosition(const irr::core::vector3df& position, const irr::core::vector3df& lookDirection,
                        const irr::core::vector3df& velocityPerSecond = irr::core::vector3df(0, 0, 0),
                        const irr::core::vector3df& upVector = irr::core::vector3df(0, 1, 0)) = 0;
};

// A sound engine without a device: what plays is mixed only when render asks for it, so that the sound
// of a capture follows its frames and not the wall clock, and the same calls give the same samples on
// every run.
class ICapturedSoundEngine : public ISoundEngine
{
public:
    // 48 kHz, so that every millisecond is a whole number of frames.
    static constexpr irr::u32 SAMPLE_RATE = 48000;
    static constexpr irr::u32 FRAMES_PER_MILLISECOND = SAMPLE_RATE / 1000;
    // Interleaved stereo: left, right.
    static constexpr irr::u32 CHANNELS = 2;

    // Mixes the next `frames` frames of what plays into `out` (frames x CHANNELS 16-bit samples). Sounds
    // move on only here: a sound started before the call is heard from its first frame.
    virtual void render(irr::s16* out, irr::u32 frames) = 0;
};

// The sound engine on the system's default audio output, or null when none can be had (no sound
// library, no audio device); the player then runs silently. `failure` then receives the reason.
ISoundEngine* createSoundEngine(std::string* failure = nullptr);

// The engine of a capture, or null with the reason in `failure` when the sound libraries are missing or
// the OpenAL library cannot mix without a device (it lacks ALC_SOFT_loopback).
ICapturedSoundEngine* createCapturedSoundEngine(std::string* failure = nullptr);

} // namespace sound
