/*
 * MPEG-1 Layer III encoder: stream interface.
 *
 * Above the frame interface of encoder.h: one call opens a stream for a
 * sample rate, a channel count and the settings; any number of samples are
 * pushed (16-bit or float, interleaved, any count per call); one call
 * finishes it.  The stream encodes whole frames as input arrives, flushes the
 * encoder delay at the end and supplies the Info/Xing header frame (frame and
 * byte counts, seek table, encoder delay and end padding for gapless
 * playback): either written first as a placeholder and rewritten through the
 * caller's rewrite function once the stream is complete (a seekable output),
 * or handed to the caller after mp3enc_finish to be written in front of the
 * stream.  Encoded bytes go to the caller's write function as they are
 * produced.  Usable from C and C++.
 *
 * Memory: the frame interface's instance and a few kilobytes at
 * mp3enc_open; while encoding, only the frame positions the seek table is
 * made from (8 bytes per frame, about 1 MB per hour of audio).  A stream is
 * used by one thread at a time; separate streams share nothing.
 */
#ifndef MP3ENC_STREAM_H
#define MP3ENC_STREAM_H

#include <stddef.h>
#include <stdint.h>

#ifndef MP3ENC_API
#if defined(__GNUC__) && !defined(_WIN32)
#define MP3ENC_API __attribute__((visibility("default")))
#else
#define MP3ENC_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0 success, negative failures. */
#define MP3ENC_OK 0
#define MP3ENC_E_NULL (-1)        /* a required pointer argument is null             */
#define MP3ENC_E_SAMPLE_RATE (-2) /* sample rate not 32000, 44100 or 48000, nor at levels
                                     0..8 8000, 11025, 12000, 16000, 22050, 24000  */
#define MP3ENC_E_CHANNELS (-3)    /* channels not 1 or 2                             */
#define MP3ENC_E_MODE (-4)        /* unknown channel mode                            */
#define MP3ENC_E_BITRATE (-5)     /* bitrate not one of the rate's 14 Layer III
                                     bitrates (32..320; 8..160 at 16000..24000 Hz;
                                     8..64 below) (CBR, VBR at
                                     the reference level), or an ABR target
                                     outside them; never for VBR at levels 0..8,
                                     which does not read the bitrate                 */
#define MP3ENC_E_RATE_MODE (-6)   /* unknown rate mode, VBR quality outside 0..9, or
                                     ABR at the reference level                      */
#define MP3ENC_E_QUALITY (-7)     /* quality level outside 0..9                      */
#define MP3ENC_E_ALLOC (-8)       /* out of memory                                   */
#define MP3ENC_E_STATE (-9)       /* push or finish after mp3enc_finish (or after a
                                     failure); header frame asked for before
                                     mp3enc_finish or on a stream without one        */
#define MP3ENC_E_WRITE (-10)      /* the write or rewrite function reported failure  */
#define MP3ENC_E_SPACE (-11)      /* the buffer given is too small; *length holds
                                     the bytes needed                                */
#define MP3ENC_E_INTERNAL (-12)   /* the encoder core failed (not expected)          */
#define MP3ENC_E_OPTION (-13)     /* a frame option out of range, or one the stream's
                                     quality level or rate mode does not take        */

/* Channel modes of the stream. */
#define MP3ENC_MODE_AUTO (-1)  /* joint stereo for two input channels, mono for one */
#define MP3ENC_MODE_STEREO 0
#define MP3ENC_MODE_JOINT 1    /* frame-by-frame mid/side                           */
#define MP3ENC_MODE_DUAL 2
#define MP3ENC_MODE_MONO 3     /* two input channels are mixed down: the mean of the
                                  two, rounded down.  One input channel goes to both
                                  channels of the other modes.                       */

/* Rate modes. */
#define MP3ENC_CBR 0  /* constant bitrate_kbps                                       */
#define MP3ENC_VBR 1  /* variable bitrate: at quality level 9 (the reference encoder)
                         chosen frame by frame around bitrate_kbps; at levels 0..8 by
                         the quality target vbr_quality, bitrate_kbps not read       */
#define MP3ENC_ABR 2  /* average bitrate_kbps (within the rate's bitrates); levels
                         0..8 only                                                   */

/* Algorithm levels (Mp3EncSettings.quality, mp3enc_frame_set_quality): 0
   (best, slowest) to 8 (fastest) the perceptual encoder, 9 the reference
   encoder. */
#define MP3ENC_QUALITY_BEST 0
#define MP3ENC_QUALITY_FASTEST_PERCEPTUAL 8
#define MP3ENC_QUALITY_REFERENCE 9
#define MP3ENC_QUALITY_DEFAULT 3 /* the level for a user who names none */

/* Samples by which the decoded signal lags the input (written into the
   header frame as the encoder delay), and samples per channel the stream
   encodes at once (one frame; two frames of 576 at the low rates). */
#define MP3ENC_DELAY_SAMPLES 1104
#define MP3ENC_FRAME_SAMPLES 1152

typedef struct Mp3EncSettings {
    int32_t sample_rate;  /* Hz of the input and of the stream: 32000, 44100, 48000;
                             at levels 0..8 also 8000, 11025, 12000, 16000, 22050,
                             24000                                                  */
    int32_t channels;     /* interleaved input channels: 1 or 2                     */
    int32_t mode;         /* MP3ENC_MODE_*                                          */
    int32_t rate_mode;    /* MP3ENC_CBR, MP3ENC_VBR or MP3ENC_ABR                   */
    int32_t bitrate_kbps; /* see the rate modes                                     */
    int32_t vbr_quality;  /* 0 (best) .. 9 (smallest): MP3ENC_VBR at levels 0..8    */
    int32_t quality;      /* algorithm level, MP3ENC_QUALITY_*: 0 (best, slowest)
                             .. 8 the perceptual encoder, 9 the reference encoder  */
    int32_t header_frame; /* nonzero: the stream has the Info/Xing header frame    */
} Mp3EncSettings;

/* Receives the next `length` bytes of the stream: one whole frame per call
   (the header frame's placeholder is one call too).  Returns 0, or nonzero
   for a failure (the stream then fails with MP3ENC_E_WRITE). */
typedef int32_t (*Mp3EncWriteFn)(void* user, const uint8_t* data, size_t length);
/* Overwrites `length` bytes at `offset` from the first byte the stream wrote,
   and leaves the output positioned after its end for later writes; returns 0,
   or nonzero for a failure. */
typedef int32_t (*Mp3EncRewriteFn)(void* user, uint64_t offset, const uint8_t* data, size_t length);

typedef struct Mp3EncStream Mp3EncStream;

/* The defaults: 44100 Hz, two channels, MP3ENC_MODE_AUTO, constant 128
   kbit/s, vbr_quality 4, quality MP3ENC_QUALITY_DEFAULT (the perceptual
   encoder), with the header frame. */
MP3ENC_API void mp3enc_settings_init(Mp3EncSettings* settings);

/* Validates the settings and opens a stream; on failure *stream is null and
   nothing was written.  `write` is required.  With a header frame and a
   `rewrite` function, the stream's first bytes (written before the first
   frame) are a placeholder of mp3enc_header_size bytes that mp3enc_finish
   rewrites; without `rewrite` nothing is reserved and the caller takes the
   frame from mp3enc_header_frame after mp3enc_finish.  The functions are
   called only from within mp3enc_push_* and mp3enc_finish. */
MP3ENC_API int32_t mp3enc_open(const Mp3EncSettings* settings, Mp3EncWriteFn write, Mp3EncRewriteFn rewrite,
                               void* user, Mp3EncStream** stream);

/* Encodes `frames` samples per channel (frames × channels values,
   interleaved, left first).  The caller's samples are not modified.  Float
   samples are full scale at ±1.0 and are rounded to 16 bits (to nearest,
   clipped; NaN as 0).  Zero frames is allowed (samples may then be null). */
MP3ENC_API int32_t mp3enc_push_s16(Mp3EncStream* stream, const int16_t* samples, size_t frames);
MP3ENC_API int32_t mp3enc_push_float(Mp3EncStream* stream, const float* samples, size_t frames);

/* Completes the stream: encodes the last partial frame completed with
   silence and the frames that flush the encoder delay, ends the stream on a
   frame boundary and, with a rewrite function, rewrites the header frame.
   Afterwards only the queries below and mp3enc_close are valid. */
MP3ENC_API int32_t mp3enc_finish(Mp3EncStream* stream);

/* Size in bytes of the stream's header frame (valid from mp3enc_open on), 0
   for a stream without one; 0 for a null stream. */
MP3ENC_API size_t mp3enc_header_size(const Mp3EncStream* stream);

/* Copies the finished header frame to `out` (capacity bytes) and sets
   *length to its size.  It belongs in front of every byte the stream wrote
   (its seek table counts from there).  MP3ENC_E_STATE before mp3enc_finish
   or without a header frame; MP3ENC_E_SPACE when capacity is too small. */
MP3ENC_API int32_t mp3enc_header_frame(const Mp3EncStream* stream, uint8_t* out, size_t capacity, size_t* length);

/* ReplayGain of the stream, for its header frame (the LAME-style extension
   holds -51.1 .. +51.1 dB; larger gains are clamped). */
#define MP3ENC_GAIN_NONE (-10000) /* a gain not measured                      */
typedef struct Mp3EncReplayGain {
    int32_t track_gain;  /* in 0.1 dB, or MP3ENC_GAIN_NONE                      */
    int32_t album_gain;  /* in 0.1 dB, or MP3ENC_GAIN_NONE                      */
    uint32_t track_peak; /* largest sample magnitude, full scale 1 << 23 (above
                            it for a signal that clips); 0 when not measured  */
} Mp3EncReplayGain;

/* Sets the gains the header frame carries; any time before mp3enc_finish
   (MP3ENC_E_STATE after it).  A stream without a header frame ignores
   them. */
MP3ENC_API int32_t mp3enc_set_replaygain(Mp3EncStream* stream, const Mp3EncReplayGain* gain);

/* Frame options beyond the settings; all zero is the stream the settings
   alone give.  Apart from header_flags they need a perceptual level
   (quality 0..8); the bitrate limits need MP3ENC_VBR or MP3ENC_ABR there. */
typedef struct Mp3EncFrameOptions {
    int32_t crc;              /* nonzero: every frame carries a CRC-16            */
    int32_t reservoir;        /* MP3ENC_RESERVOIR_*                                */
    int32_t header_flags;     /* the frame header's last four bits: copyright (8),
                                 original (4), emphasis (0 none, 1 50/15 us, 3
                                 CCITT J.17)                                       */
    int32_t min_kbps;         /* the least bitrate of a frame (under MP3ENC_VBR of
                                 one that codes sound): one of the 14 bitrates, or
                                 0 for none                                        */
    int32_t max_kbps;         /* the largest bitrate of a frame, or 0 for none     */
    int32_t floor_in_silence; /* nonzero: min_kbps holds for silent VBR frames too */
} Mp3EncFrameOptions;

#define MP3ENC_RESERVOIR_FULL 0  /* the bit reservoir (up to 511 bytes)             */
#define MP3ENC_RESERVOIR_NONE 1  /* none: each frame's main data in its own frame   */
#define MP3ENC_RESERVOIR_ISO 2   /* the reservoir at most a decoder's 7680-bit buffer
                                    less the largest frame's main data             */

/* Sets the frame options of an open stream before its first sample is
   pushed.  MP3ENC_E_STATE once samples were pushed (or after a failure),
   MP3ENC_E_OPTION for options refused (the stream keeps its earlier ones). */
MP3ENC_API int32_t mp3enc_set_frame_options(Mp3EncStream* stream, const Mp3EncFrameOptions* options);

/* What the stream holds so far. */
typedef struct Mp3EncInfo {
    uint64_t samples;       /* input samples per channel pushed                    */
    uint64_t frames;        /* MP3 frames written, the header frame not included   */
    uint64_t bytes;         /* bytes written, the header frame (or its placeholder)
                               included                                            */
    int32_t delay;          /* encoder delay in samples: MP3ENC_DELAY_SAMPLES      */
    int32_t padding;        /* after mp3enc_finish: samples after the last input
                               sample in the decoded frames (before any decoder
                               delay); 0 before                                    */
    int32_t finished;       /* 1 after a successful mp3enc_finish                  */
} Mp3EncInfo;

MP3ENC_API int32_t mp3enc_info(const Mp3EncStream* stream, Mp3EncInfo* info);

/* Releases the stream (finished or not; an unfinished stream's output simply
   ends); null is ignored. */
MP3ENC_API void mp3enc_close(Mp3EncStream* stream);

/* A short English description of a result code (MP3ENC_* and the ENCODER_*
   codes of encoder.h are distinct numbers only within each interface: this
   describes MP3ENC_* codes). */
MP3ENC_API const char* mp3enc_strerror(int32_t code);

/* The largest bitrate in kbit/s of streams at sample_rate (320 from 32000
   Hz, 160 at 16000..24000, 64 below); 0 for a rate no stream has. */
MP3ENC_API int32_t mp3enc_max_bitrate_kbps(int32_t sample_rate);

/* The sample rate, Hz, to encode input at settings->sample_rate with these
   settings at (the caller resamples to it and opens the stream with it):
   never above the input's but below 8000 Hz.  The input's own where a stream
   takes it; between the low rates the next lower one (8000 below them); from
   32000 Hz up the nearest MPEG-1 rate, which at levels 0..8 a low bitrate
   lowers to the rate that measured best there: two channels encoded (by
   mode, or the input's with MP3ENC_MODE_AUTO) at 8..32 kbit/s 12000 Hz,
   40..48 16000, 56..64 24000, 80 32000; one at 8..16 11025, 24 12000, 32
   16000, 40..56 24000; under MP3ENC_VBR two channels at quality 7..9
   32000, one at 8 24000, at 9 22050 (under MP3ENC_ABR by the average).  Lower input keeps its rate but two
   channels at 8 kbit/s, at most 12000 Hz.  Level 9 takes the nearest MPEG-1
   rate always.  0 for a null pointer or a rate below 1 Hz. */
MP3ENC_API int32_t mp3enc_output_rate(const Mp3EncSettings* settings);

/* The library's version, "MAJOR.MINOR.PATCH". */
MP3ENC_API const char* mp3enc_version(void);

#ifdef __cplusplus
}
#endif

#endif
