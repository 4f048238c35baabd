/*
 * MPEG-1 Layer III encoder: frame interface (installed as mp3enc/frame.h).
 *
 * *** An encoder that never gets mp3enc_frame_set_quality encodes at level 9,
 * *** MP3ENC_QUALITY_REFERENCE, the reference encoder -- not at the
 * *** perceptual MP3ENC_QUALITY_DEFAULT of the stream interface.  Call
 * *** mp3enc_frame_set_quality(enc, MP3ENC_QUALITY_DEFAULT) before
 * *** mp3enc_frame_init for that.
 *
 * Below the stream interface of stream.h: the caller hands over exactly one
 * frame of samples per call and gets the next bytes of the stream, flushes
 * the encoder delay itself and writes no header frame.  The encoder is 32-bit
 * fixed point and allocates nothing after mp3enc_frame_create.  Usable from
 * C and C++; one thread at a time per encoder.
 */
#ifndef MP3ENC_FRAME_H
#define MP3ENC_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include "stream.h" /* MP3ENC_API, MP3ENC_QUALITY_*, MP3ENC_FRAME_SAMPLES, MP3ENC_DELAY_SAMPLES */

#ifdef __cplusplus
extern "C" {
#endif

/* Four 32-bit words. */
typedef struct Mp3EncFrameConfig {
    uint32_t sample_rate; /* Hz: 44100, 48000 or 32000                      */
    uint8_t mode;         /* MP3ENC_MODE_STEREO, _JOINT, _DUAL or _MONO     */
    uint8_t layer;        /* must be 3                                       */
    uint16_t reserved0;   /* not read                                        */
    uint32_t bitrate;     /* bit/s, one of the 14 MPEG-1 Layer III bitrates  */
    uint8_t variant;      /* must be 0                                       */
    uint8_t vbr;          /* 1 per-frame variable bitrate (level 9), else constant */
    uint16_t reserved1;   /* not read                                        */
} Mp3EncFrameConfig;

typedef struct Mp3EncFrameEncoder Mp3EncFrameEncoder;

/* Result codes. */
#define MP3ENC_FRAME_OK 0
#define MP3ENC_FRAME_E_MODE (-1)           /* mode above 3                                  */
#define MP3ENC_FRAME_E_ALLOC (-2)          /* create: allocation failed; init: null encoder */
#define MP3ENC_FRAME_E_NULL (-3)           /* a required pointer argument is null           */
#define MP3ENC_FRAME_E_CONFIG (-4)         /* layer, variant, bitrate or sample rate invalid,
                                              two channels on an encoder created for one, a
                                              level or rate mode out of range                */
#define MP3ENC_FRAME_E_OUTPUT_SPACE (-5)   /* the capacity is too small for this call: nothing
                                              was written or consumed, *length holds the
                                              bytes needed                                   */
#define MP3ENC_FRAME_E_NOT_CONFIGURED (-6) /* encode or finish before a successful
                                              mp3enc_frame_init, or after finish             */

/* A capacity of this many bytes always suffices for one encode or finish. */
#define MP3ENC_FRAME_MAX_OUTPUT_BYTES 1824

/* Rate modes of mp3enc_frame_set_rate_mode. */
#define MP3ENC_FRAME_RATE_CONFIG 0 /* as the configuration says (value not read)       */
#define MP3ENC_FRAME_RATE_VBR 1    /* by quality target, value 0 (best) .. 9; levels 0..8 */
#define MP3ENC_FRAME_RATE_ABR 2    /* average bitrate, value 32 .. 320 kbit/s; levels 0..8 */

/* Allocates an encoder laid out for the configuration's channel count (one
   for MP3ENC_MODE_MONO, else two); *enc is null on failure. */
MP3ENC_API int32_t mp3enc_frame_create(const Mp3EncFrameConfig* config, Mp3EncFrameEncoder** enc);

/* Validates the configuration and starts a new, independent stream. */
MP3ENC_API int32_t mp3enc_frame_init(const Mp3EncFrameConfig* config, Mp3EncFrameEncoder* enc);

/* Algorithm level (MP3ENC_QUALITY_*) and rate mode for the streams that
   follow: in effect from the next mp3enc_frame_init, kept across later ones.
   An encoder without mp3enc_frame_set_quality is at level 9. */
MP3ENC_API int32_t mp3enc_frame_set_quality(Mp3EncFrameEncoder* enc, int32_t level);
MP3ENC_API int32_t mp3enc_frame_set_rate_mode(Mp3EncFrameEncoder* enc, int32_t mode, int32_t value);

/* Frame options (Mp3EncFrameOptions of stream.h: CRC, bit reservoir, header
   bits, the VBR and ABR bitrate limits) for the streams that follow, in
   effect from the next mp3enc_frame_init and kept across later ones.
   MP3ENC_FRAME_E_CONFIG for a value out of range; mp3enc_frame_init refuses
   options the level or rate mode does not take (all but header_flags need
   levels 0..8, the limits MP3ENC_FRAME_RATE_VBR or _ABR). */
MP3ENC_API int32_t mp3enc_frame_set_options(Mp3EncFrameEncoder* enc, const Mp3EncFrameOptions* options);

/* Encodes one frame: MP3ENC_FRAME_SAMPLES samples per channel, interleaved
   (left first), not modified.  *length: the capacity of `out` on entry, the
   bytes written on return (the next part of the stream, not whole frames). */
MP3ENC_API int32_t mp3enc_frame_encode(Mp3EncFrameEncoder* enc, const int16_t* samples, uint8_t* out,
                                       int32_t* length);

/* Completes the stream on a frame boundary.  Flush the delay first: encode
   mp3enc_frame_flush_frames(tail) frames of zeros, `tail` being the zero
   samples per channel that completed the last input frame (0..1151). */
MP3ENC_API int32_t mp3enc_frame_finish(Mp3EncFrameEncoder* enc, uint8_t* out, int32_t* length);
MP3ENC_API int32_t mp3enc_frame_flush_frames(int32_t tail);

/* Releases the encoder; null is ignored. */
MP3ENC_API void mp3enc_frame_free(Mp3EncFrameEncoder* enc);

#ifdef __cplusplus
}
#endif

#endif
