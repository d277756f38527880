/* The Windows player reads sounds and never writes them, yet libsndfile's Vorbis, Opus and FLAC
 * writers call the encoders, which would bring a megabyte of encoder code and tables into every
 * published presentation. These definitions take the encoders' place in the Windows link
 * (cmake/WindowsLibraries.cmake links this file after libsndfile): each reports that it cannot encode,
 * so that writing such a file fails cleanly, as an unsupported format does. Reading is untouched. */

#include <stddef.h>

/* libvorbisenc: OV_EIMPL */
#define NOT_IMPLEMENTED (-130)
int vorbis_encode_init(void* vi, long channels, long rate, long max, long nominal, long min)
{
    (void)vi, (void)channels, (void)rate, (void)max, (void)nominal, (void)min;
    return NOT_IMPLEMENTED;
}
int vorbis_encode_init_vbr(void* vi, long channels, long rate, float quality)
{
    (void)vi, (void)channels, (void)rate, (void)quality;
    return NOT_IMPLEMENTED;
}
int vorbis_encode_setup_managed(void* vi, long channels, long rate, long max, long nominal, long min)
{
    (void)vi, (void)channels, (void)rate, (void)max, (void)nominal, (void)min;
    return NOT_IMPLEMENTED;
}
int vorbis_encode_setup_vbr(void* vi, long channels, long rate, float quality)
{
    (void)vi, (void)channels, (void)rate, (void)quality;
    return NOT_IMPLEMENTED;
}
int vorbis_encode_setup_init(void* vi)
{
    (void)vi;
    return NOT_IMPLEMENTED;
}
int vorbis_encode_ctl(void* vi, int number, void* arg)
{
    (void)vi, (void)number, (void)arg;
    return NOT_IMPLEMENTED;
}

/* libopus: OPUS_UNIMPLEMENTED */
#define OPUS_NOT_IMPLEMENTED (-5)
void* opus_multistream_encoder_create(int rate, int channels, int streams, int coupled,
                                      const unsigned char* mapping, int application, int* error)
{
    (void)rate, (void)channels, (void)streams, (void)coupled, (void)mapping, (void)application;
    if (error)
        *error = OPUS_NOT_IMPLEMENTED;
    return NULL;
}
void* opus_multistream_surround_encoder_create(int rate, int channels, int family, int* streams, int* coupled,
                                               unsigned char* mapping, int application, int* error)
{
    (void)rate, (void)channels, (void)family, (void)streams, (void)coupled, (void)mapping, (void)application;
    if (error)
        *error = OPUS_NOT_IMPLEMENTED;
    return NULL;
}
int opus_multistream_encode_float(void* encoder, const float* pcm, int frames, unsigned char* data,
                                  int maxBytes)
{
    (void)encoder, (void)pcm, (void)frames, (void)data, (void)maxBytes;
    return OPUS_NOT_IMPLEMENTED;
}
int opus_multistream_encoder_ctl(void* encoder, int request, ...)
{
    (void)encoder, (void)request;
    return OPUS_NOT_IMPLEMENTED;
}
void opus_multistream_encoder_destroy(void* encoder)
{
    (void)encoder;
}

/* libFLAC: no encoder is ever made, so the calls on one are never reached. */
void* FLAC__stream_encoder_new(void)
{
    return NULL;
}
void FLAC__stream_encoder_delete(void* encoder)
{
    (void)encoder;
}
int FLAC__stream_encoder_finish(void* encoder)
{
    (void)encoder;
    return 0;
}
int FLAC__stream_encoder_init_stream(void* encoder, void* write, void* seek, void* tell, void* metadata,
                                     void* data)
{
    (void)encoder, (void)write, (void)seek, (void)tell, (void)metadata, (void)data;
    return 1; /* FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR */
}
int FLAC__stream_encoder_process_interleaved(void* encoder, const int* buffer, unsigned samples)
{
    (void)encoder, (void)buffer, (void)samples;
    return 0;
}
int FLAC__stream_encoder_set_bits_per_sample(void* encoder, unsigned value)
{
    (void)encoder, (void)value;
    return 0;
}
int FLAC__stream_encoder_set_channels(void* encoder, unsigned value)
{
    (void)encoder, (void)value;
    return 0;
}
int FLAC__stream_encoder_set_compression_level(void* encoder, unsigned value)
{
    (void)encoder, (void)value;
    return 0;
}
int FLAC__stream_encoder_set_metadata(void* encoder, void* metadata, unsigned count)
{
    (void)encoder, (void)metadata, (void)count;
    return 0;
}
int FLAC__stream_encoder_set_sample_rate(void* encoder, unsigned value)
{
    (void)encoder, (void)value;
    return 0;
}
const char* const FLAC__StreamEncoderInitStatusString[] = {"FLAC__STREAM_ENCODER_INIT_STATUS_OK",
                                                           "FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR"};
