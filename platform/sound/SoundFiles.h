#pragma once

// What every sound engine shares: libsndfile's functions, the data of a sound source with the decoder
// that reads it a block at a time, and the list of named sources an engine keeps.

#include "platform/sound/ISoundEngine.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sound
{

// libsndfile's functions the engines call. On Linux the library is opened at run time, so that a machine
// without it runs the player silently; Windows and the web link it in.
struct SSoundFileLibrary
{
    decltype(&::sf_open_virtual) sf_open_virtual = nullptr;
    decltype(&::sf_readf_float) sf_readf_float = nullptr;
    decltype(&::sf_seek) sf_seek = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::sf_strerror) sf_strerror = nullptr;

    // The library, loaded once per process and kept to its end; null with the reason in `failure`.
    static const SSoundFileLibrary* load(std::string& failure);
};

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
    std::FILE* file = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;

    SStream() = default;
    SStream(const SStream&) = delete;
    SStream& operator=(const SStream&) = delete;
    ~SStream();

    static SF_VIRTUAL_IO io;
};

// An open decoder over a source. Samples of every format are read as floats of -1..1.
struct SDecoder
{
    const SSoundFileLibrary* lib = nullptr;
    std::unique_ptr<SStream> stream;
    SNDFILE* file = nullptr;
    SF_INFO info{};

    SDecoder() = default;
    SDecoder(const SDecoder&) = delete;
    SDecoder& operator=(const SDecoder&) = delete;
    ~SDecoder();

    // True on success; false with the reason in `error`.
    bool open(const SSoundFileLibrary* library, const SSourceData& data, std::string& error);

    // Reads up to `frames` frames of all the file's channels into `into`. A looped sound at its end
    // starts again from the beginning; one that yields nothing even from there ends instead of spinning.
    // The frames read, 0 at the end.
    sf_count_t read(std::vector<float>& into, sf_count_t frames, bool looped);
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

// A sound an engine hands out, over its voice in the engine's core (see CSoundEngineBase); the engine
// sets what it plays like.
template <class Core, class Voice> class CSoundBase : public ISound
{
public:
    CSoundBase(std::shared_ptr<Core> core, std::shared_ptr<Voice> voice)
        : m_core(std::move(core)), m_voice(std::move(voice))
    {
    }
    ~CSoundBase() override
    {
        // A sound that never started can never be started by anyone once its last holder lets go.
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->alive && m_voice->waiting && !m_voice->finished)
            m_core->release(*m_voice);
    }

    bool isFinished() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return m_voice->finished || !m_core->alive;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->alive && !m_voice->finished)
            m_core->release(*m_voice);
    }

protected:
    std::shared_ptr<Core> m_core;
    std::shared_ptr<Voice> m_voice;
};

// What the engines have in common over their core (Base: the engine's interface; Core: the state its
// sounds and mixing share, with a mutex, a logger, whether the engine is alive, the voices that play
// (of type Core::Voice, each with its source's data and decoder), and release(voice), which ends a
// voice). It keeps the named sources: found by
// name or number, registered from a file or from memory once a decoder could open them, and removed again,
// which ends their sounds. Each engine starts its sounds its own way.
template <class Base, class Core> class CSoundEngineBase : public Base
{
public:
    ~CSoundEngineBase() override
    {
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
        if (CSoundSource* source = findSource(name))
            return source;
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
        if (!name || !*name || findSource(name))
            return nullptr;
        if (!memory || sizeInBytes <= 0)
        {
            report(std::string("Embedded sound ") + name + " cannot be played: it is empty");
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

    void removeSoundSource(const char* name) override
    {
        if (!name)
            return;
        m_failed.erase(name);
        for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
        {
            CSoundSource* source = *it;
            if (source->data()->name != name)
                continue;
            m_sources.erase(it);
            {
                std::lock_guard<std::mutex> lock(m_core->mutex);
                for (auto& voice : m_core->voices)
                {
                    if (voice->data == source->data() && !voice->finished)
                        m_core->release(*voice);
                }
            }
            source->drop();
            return;
        }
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

protected:
    CSoundEngineBase(const SSoundFileLibrary* library, std::shared_ptr<Core> core)
        : m_library(library), m_core(std::move(core))
    {
    }

    // Starts a sound of the named source, at `position` or without one (null); the sound when `track`.
    virtual ISound* start(const char* fileName, const irr::core::vector3df* position, bool looped,
                          bool startPaused, bool track) = 0;

    // A voice of the named source with its decoder open, or null (said on the logger) when the source
    // cannot be had or played. 3D voices are mixed from one channel, 2D ones from one or two.
    std::shared_ptr<typename Core::Voice> openVoice(const char* fileName, bool is3D, bool looped,
                                                    bool startPaused)
    {
        CSoundSource* source = static_cast<CSoundSource*>(getSoundSource(fileName, true));
        if (!source)
            return nullptr;
        auto voice = std::make_shared<typename Core::Voice>();
        voice->data = source->data();
        voice->decoder.reset(new SDecoder);
        std::string error;
        if (!voice->decoder->open(m_library, *source->data(), error))
        {
            report(std::string("Sound ") + source->getName() + " cannot be played: " + error);
            return nullptr;
        }
        voice->is3D = is3D;
        voice->looped = looped;
        voice->waiting = startPaused;
        voice->outputChannels = is3D ? 1 : std::min(voice->decoder->info.channels, 2);
        return voice;
    }

    // Says a line where the engine's logger is.
    void report(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->log(line);
    }

    CSoundSource* findSource(const std::string& name) const
    {
        for (CSoundSource* source : m_sources)
        {
            if (source->data()->name == name)
                return source;
        }
        return nullptr;
    }

    const SSoundFileLibrary* m_library;
    std::shared_ptr<Core> m_core;

private:
    ISoundSource* addSource(const std::shared_ptr<SSourceData>& data, const char* what)
    {
        SDecoder probe;
        std::string error;
        if (!probe.open(m_library, *data, error))
        {
            m_failed.insert(data->name);
            report(what + data->name + " cannot be played: " + error);
            return nullptr;
        }
        CSoundSource* source = new CSoundSource(data);
        m_sources.push_back(source);
        return source;
    }

    std::vector<CSoundSource*> m_sources;
    // Names whose file could not be played: not tried again on every request.
    std::set<std::string> m_failed;
};

} // namespace sound
