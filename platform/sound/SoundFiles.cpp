/*
 * Feeds encoded sound, from memory or from a file, to libsndfile through callbacks and returns
 * decoded float frames. Loading the function table comes first, then opening a decoder with it,
 * then reading blocks. The callbacks share one stream object, whose own position counts for both
 * kinds of data.
 */
#include "platform/sound/SoundFiles.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if !OSTRILO_SOUND_FILES_LINKED
#include <dlfcn.h>
#endif

namespace sound
{
namespace
{

// Positions a file at a 64-bit offset.
int seekFile(std::FILE* file, sf_count_t offset, int whence)
{
#ifdef _WIN32
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, offset, whence);
#endif
}

sf_count_t fileTell(std::FILE* file)
{
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

sf_count_t streamLength(void* user)
{
    return static_cast<SStream*>(user)->size;
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user)
{
    // The end itself is a valid target, but anything outside 0..size is refused and the position
    // kept. With size 100 and position 40, moving by 70 from the current place gives 110 and
    // returns -1.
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

sf_count_t streamRead(void* out, sf_count_t count, void* user)
{
    SStream* s = static_cast<SStream*>(user);
    if (count <= 0 || s->position >= s->size)
        return 0;
    // Cuts the request at the end: at position 90 of 100, asking for 32 bytes gives 10.
    const sf_count_t n = std::min(count, s->size - s->position);
    sf_count_t got = n;
    if (s->bytes)
        std::memcpy(out, s->bytes->data() + s->position, static_cast<size_t>(n));
    else
    {
        // Seeking moves only the stream's position, so the file has to be placed before each read.
        if (seekFile(s->file, s->position, SEEK_SET) != 0)
            return 0;
        got = static_cast<sf_count_t>(std::fread(out, 1, static_cast<size_t>(n), s->file));
    }
    // Advances by what was really read, so a short read keeps the position true.
    s->position += got;
    return got;
}

sf_count_t streamWrite(const void*, sf_count_t, void*)
{
    // Sounds are opened for reading only, so no bytes are ever taken.
    return 0;
}

sf_count_t streamTell(void* user)
{
    return static_cast<SStream*>(user)->position;
}

#if !OSTRILO_SOUND_FILES_LINKED
bool openLibrary(SSoundFileLibrary& library, std::string& failure)
{
    void* sf = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!sf)
    {
        failure = "the sound file library (libsndfile.so.1) is not installed";
        return false;
    }
    // The macro uses each field's name as the symbol to look up, so the fields must be named
    // exactly like the library's functions. One missing symbol fails the whole load.
    bool complete = true;
#define OSTRILO_RESOLVE(name)                                                                                \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(sf, #name));                               \
    complete = complete && library.name;
    OSTRILO_RESOLVE(sf_open_virtual)
    OSTRILO_RESOLVE(sf_readf_float)
    OSTRILO_RESOLVE(sf_seek)
    OSTRILO_RESOLVE(sf_close)
    OSTRILO_RESOLVE(sf_strerror)
#undef OSTRILO_RESOLVE
    if (!complete)
        failure = "the installed sound file library lacks functions the player needs";
    return complete;
}
#else
bool openLibrary(SSoundFileLibrary& library, std::string&)
{
    library.sf_open_virtual = &::sf_open_virtual;
    library.sf_readf_float = &::sf_readf_float;
    library.sf_seek = &::sf_seek;
    library.sf_close = &::sf_close;
    library.sf_strerror = &::sf_strerror;
    return true;
}
#endif

} // namespace

const SSoundFileLibrary* SSoundFileLibrary::load(std::string& failure)
{
    // The reason is kept beside the result, so later calls report the same failure without trying
    // again. On success it clears the caller's text.
    static SSoundFileLibrary library;
    static std::string why;
    static const bool loaded = openLibrary(library, why);
    failure = why;
    return loaded ? &library : nullptr;
}

SF_VIRTUAL_IO SStream::io = {&streamLength, &streamSeek, &streamRead, &streamWrite, &streamTell};

SStream::~SStream()
{
    if (file)
        std::fclose(file);
}

SDecoder::~SDecoder()
{
    // Closing must come before the stream member is destroyed, since the library holds a pointer
    // to it.
    if (file)
        lib->sf_close(file);
}

bool SDecoder::open(const SSoundFileLibrary* library, const SSourceData& data, std::string& error)
{
    lib = library;
    stream.reset(new SStream);
    // Bytes in memory take precedence over the path. On any early return below, the destructors
    // close what was opened.
    if (data.bytes)
    {
        stream->bytes = data.bytes;
        stream->size = static_cast<sf_count_t>(data.bytes->size());
    }
    else
    {
        stream->file = platform::openFile(data.path, "rb");
        if (!stream->file)
        {
            error = std::strerror(errno);
            return false;
        }
        if (seekFile(stream->file, 0, SEEK_END) != 0)
        {
            error = "the file cannot be read";
            return false;
        }
        stream->size = fileTell(stream->file);
    }
    if (stream->size <= 0)
    {
        error = "it is empty";
        return false;
    }
    file = lib->sf_open_virtual(&SStream::io, SFM_READ, &info, stream.get());
    if (!file)
    {
        // No handle exists after a failed open, so the error is asked for with null.
        error = lib->sf_strerror(nullptr);
        return false;
    }
    // These bounds also limit the buffer that read sizes from the channel count.
    if (info.channels < 1 || info.channels > 64 || info.samplerate < 1 || info.samplerate > 768000)
    {
        error = "its channel count or sample rate is out of range";
        return false;
    }
    return true;
}

sf_count_t SDecoder::read(std::vector<float>& into, sf_count_t frames, bool looped)
{
    // The buffer is sized for the full request even if fewer frames arrive, so callers must go by
    // the returned count.
    into.resize(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
    sf_count_t got = lib->sf_readf_float(file, into.data(), frames);
    // Only an empty read rewinds. A looped sound of 10000 frames read in blocks of 4096 gives
    // 4096, 4096, 1808, then 4096 from the start.
    if (got <= 0 && looped)
    {
        if (lib->sf_seek(file, 0, SEEK_SET) == 0)
            got = lib->sf_readf_float(file, into.data(), frames);
    }
    return got > 0 ? got : 0;
}

} // namespace sound
