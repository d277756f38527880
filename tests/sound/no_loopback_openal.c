/* An OpenAL library as the player finds it on a system whose OpenAL cannot mix without a sound device:
   every function the player looks up is there, no device opens and no extension is present. Tests put
   its folder first in LD_LIBRARY_PATH. */
#include <AL/al.h>
#include <AL/alc.h>

#include <stddef.h>

/* No name is looked at: the default device (a null name) fails just as a named one does. */
ALCdevice* alcOpenDevice(const ALCchar* name)
{
    (void)name;
    return NULL;
}
ALCboolean alcCloseDevice(ALCdevice* device)
{
    (void)device;
    return ALC_FALSE;
}
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes)
{
    (void)device;
    (void)attributes;
    return NULL;
}
void alcDestroyContext(ALCcontext* context)
{
    (void)context;
}
/* Consistent with alcCreateContext, which never hands out a context that could be made current. */
ALCboolean alcMakeContextCurrent(ALCcontext* context)
{
    (void)context;
    return ALC_FALSE;
}
/* The answer is no for each name, so a caller asking for the loopback extension is turned away
   here. */
ALCboolean alcIsExtensionPresent(ALCdevice* device, const ALCchar* name)
{
    (void)device;
    (void)name;
    return ALC_FALSE;
}
/* A caller that skips the extension check and asks for the function itself gets nothing either. */
void* alcGetProcAddress(ALCdevice* device, const ALCchar* name)
{
    (void)device;
    (void)name;
    return NULL;
}
/* Reading the error does not clear it, unlike in a real library: a loop that reads until
   AL_NO_ERROR would not end. */
ALenum alGetError(void)
{
    return AL_INVALID_OPERATION;
}
/* The array is not written, so the caller's names keep the values they had before the call. */
void alGenSources(ALsizei n, ALuint* sources)
{
    (void)n;
    (void)sources;
}
void alDeleteSources(ALsizei n, const ALuint* sources)
{
    (void)n;
    (void)sources;
}
/* Leaves the array untouched, as alGenSources does. */
void alGenBuffers(ALsizei n, ALuint* buffers)
{
    (void)n;
    (void)buffers;
}
void alDeleteBuffers(ALsizei n, const ALuint* buffers)
{
    (void)n;
    (void)buffers;
}
void alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei rate)
{
    (void)buffer;
    (void)format;
    (void)data;
    (void)size;
    (void)rate;
}
void alSourcei(ALuint source, ALenum parameter, ALint value)
{
    (void)source;
    (void)parameter;
    (void)value;
}
void alSourcef(ALuint source, ALenum parameter, ALfloat value)
{
    (void)source;
    (void)parameter;
    (void)value;
}
void alSource3f(ALuint source, ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    (void)source;
    (void)parameter;
    (void)x;
    (void)y;
    (void)z;
}
/* The value is not written: a caller sees whatever it put there, for example its own initial 0. */
void alGetSourcei(ALuint source, ALenum parameter, ALint* value)
{
    (void)source;
    (void)parameter;
    (void)value;
}
void alSourcePlay(ALuint source)
{
    (void)source;
}
void alSourcePause(ALuint source)
{
    (void)source;
}
void alSourceStop(ALuint source)
{
    (void)source;
}
void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* buffers)
{
    (void)source;
    (void)n;
    (void)buffers;
}
/* No buffer names are returned; the array stays as the caller passed it. */
void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* buffers)
{
    (void)source;
    (void)n;
    (void)buffers;
}
void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    (void)parameter;
    (void)x;
    (void)y;
    (void)z;
}
void alListenerfv(ALenum parameter, const ALfloat* values)
{
    (void)parameter;
    (void)values;
}
void alDistanceModel(ALenum model)
{
    (void)model;
}
