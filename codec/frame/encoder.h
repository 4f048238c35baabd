/*
 * MPEG-1 and MPEG-2 (with the 2.5 extension) Layer III encoder core:
 * public interface.
 *
 * Four operations on one encoder instance (create, configure, encode one
 * frame, free) plus encoder_finish, which completes a stream.  The core is
 * 32-bit fixed point, keeps no global state and allocates nothing after
 * encoder_create.  Usable from C and C++.
 *
 * *** An instance that never gets encoder_set_quality encodes at level 9,
 * *** ENCODER_QUALITY_REFERENCE, the reference encoder (the media object
 * *** relies on it); programs choose ENCODER_QUALITY_DEFAULT themselves.
 */
#ifndef MP3ENC_CODEC_CORE_ENCODER_H
#define MP3ENC_CODEC_CORE_ENCODER_H

#include <stdint.h>

/* Marks the public functions: the only symbols the shared library exports
   (everything else is built with hidden visibility). */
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

/* Four 32-bit words, passed by value. */
typedef struct EncoderConfig {
    uint32_t sample_rate; /* Hz: 44100, 48000 or 32000 (MPEG-1); 22050, 24000,
                             16000 (MPEG-2), 11025, 12000, 8000 (2.5): the
                             low rates at quality levels 0..8 only        */
    uint8_t mode;         /* 0 stereo, 1 joint stereo, 2 dual channel, 3 mono */
    uint8_t layer;        /* must be 3                                       */
    uint16_t reserved0;   /* not read                                        */
    uint32_t bitrate;     /* bit/s, one of the 14 Layer III bitrates of the
                             rate: 32000..320000 (MPEG-1), 8000..160000 */
    uint8_t variant;      /* must be 0                                       */
    uint8_t vbr;          /* 1 per-frame variable bitrate, else constant     */
    uint16_t reserved1;   /* not read                                        */
} EncoderConfig;

typedef struct EncoderContext EncoderContext;

/* Result codes. */
#define ENCODER_OK 0
#define ENCODER_E_MODE (-1)           /* mode above 3                                  */
#define ENCODER_E_ALLOC (-2)          /* create: allocation failed; init: null instance */
#define ENCODER_E_NULL (-3)           /* a required pointer argument is null           */
#define ENCODER_E_CONFIG (-4)         /* layer, variant, bitrate or sample rate invalid,
                                         or two channels on an instance created for one */
#define ENCODER_E_OUTPUT_SPACE (-5)   /* the output capacity is too small for what this
                                         call must write.  Nothing was written, the
                                         instance is unchanged (the frame is not
                                         consumed) and *length holds the bytes needed.  */
#define ENCODER_E_NOT_CONFIGURED (-6) /* encode/finish on an instance whose last
                                         encoder_init failed or never ran, or that was
                                         finished                                      */

/* Samples per channel in one frame (one call of encoder_encode_frame): one
   stream frame at the MPEG-1 rates, two of 576 samples at the low rates. */
#define ENCODER_FRAME_SAMPLES 1152
/* An output capacity of this many bytes always suffices for one call of
   encoder_encode_frame or encoder_finish. */
#define ENCODER_MAX_OUTPUT_BYTES 1824

/* Samples by which the encoded signal lags the input: one granule of
   look-ahead for the block-type decision plus the delay of the analysis
   filterbank and MDCT.  A Layer III decoder's synthesis adds
   ENCODER_DECODER_DELAY_SAMPLES more, so input sample i is at position
   i + 1633 of a decoder's output. */
#define ENCODER_DELAY_SAMPLES 1104
#define ENCODER_DECODER_DELAY_SAMPLES 529

/* Frames of zeros to encode after the last input frame so that a decoder's
   output holds every input sample; `tail` is the number of zero samples per
   channel that padded the last input frame (0..1151).  One or two. */
static inline int32_t encoder_flush_frames(int32_t tail) {
    const int32_t n = (ENCODER_DELAY_SAMPLES + ENCODER_DECODER_DELAY_SAMPLES - tail + ENCODER_FRAME_SAMPLES - 1) /
                      ENCODER_FRAME_SAMPLES;
    return n < 1 ? 1 : n;
}

/* Allocates an instance laid out for the configuration's channel count (one
   for mode 3, else two).  Checks mode, layer and variant only.  On failure
   *handle is set to null (except for ENCODER_E_NULL). */
MP3ENC_API int32_t encoder_create(EncoderConfig config, EncoderContext** handle);

/* Validates the configuration and resets the instance: the next frame begins
   a new, independent stream.  An instance created for two channels may be
   configured for one; one created for one channel refuses two channels with
   ENCODER_E_CONFIG. */
MP3ENC_API int32_t encoder_init(EncoderConfig config, EncoderContext* ctx);

/* Encodes one frame: 1152 samples per channel, interleaved (left first).  The
   caller's samples are not modified.  On entry *length is the capacity of
   out in bytes; on return the number of bytes written.  The bytes are the
   next part of the stream; their boundaries follow the input frames, not the
   MP3 frames. */
MP3ENC_API int32_t encoder_encode_frame(EncoderContext* ctx, int16_t* samples, uint8_t* out,
                             int32_t* length);

/* Completes the stream: fills the last frame begun in the output with zero
   bytes and outputs every pending frame header, each followed by its
   zero-filled main-data area, so the stream ends on a frame boundary.  The
   instance needs encoder_init before it encodes again.  Flushing the delay
   is the caller's: encode encoder_flush_frames(tail) frames of zeros first. */
MP3ENC_API int32_t encoder_finish(EncoderContext* ctx, uint8_t* out, int32_t* length);

/* Encoding algorithm, chosen per instance beside the configuration.
   Levels 0 (best, slowest) to 8 (fastest) select the perceptual encoder
   (a model of hearing and noise allocation); level 9 is the reference
   encoder, whose streams are exactly the media object's.  An instance that
   never gets encoder_set_quality encodes as the reference. */
#define ENCODER_QUALITY_BEST 0
#define ENCODER_QUALITY_FASTEST_PERCEPTUAL 8
#define ENCODER_QUALITY_REFERENCE 9
/* The level a program should use when its user names none. */
#define ENCODER_QUALITY_DEFAULT 3

/* Bitrate modes of encoder_set_rate_mode. */
#define ENCODER_RATE_CONFIG 0  /* as EncoderConfig says: constant, or the
                                  reference per-frame VBR when vbr is 1;
                                  value not read                         */
#define ENCODER_RATE_VBR 1     /* variable bitrate by quality target; value
                                  0 (best) .. 9 (smallest), lame's -V      */
#define ENCODER_RATE_ABR 2     /* average bitrate; value the target in
                                  kbit/s, 8 .. 320, within the bitrates of
                                  the rate (encoder_init checks)          */

/* Sets the algorithm level for the streams that follow.  Takes effect at
   the next encoder_init and is kept across later encoder_init calls.
   ENCODER_E_NULL for a null instance, ENCODER_E_CONFIG for a level outside
   0..9. */
MP3ENC_API int32_t encoder_set_quality(EncoderContext* ctx, int32_t level);

/* Sets the bitrate mode for the streams that follow (ENCODER_RATE_*).
   Takes effect at the next encoder_init and is kept across later
   encoder_init calls.  ENCODER_RATE_VBR and ENCODER_RATE_ABR run on the
   perceptual encoder: encoder_init refuses them with ENCODER_E_CONFIG at
   level 9.  In these two modes the configuration's bitrate and vbr fields
   are validated but do not steer the rate.  ENCODER_E_NULL for a null
   instance, ENCODER_E_CONFIG for an unknown mode or a value out of range. */
MP3ENC_API int32_t encoder_set_rate_mode(EncoderContext* ctx, int32_t mode, int32_t value);

/* Frame options of encoder_set_frame_options; all zero is the default
   stream.  Apart from header_flags they need a perceptual level (0..8):
   encoder_init refuses them with ENCODER_E_CONFIG at level 9. */
typedef struct EncoderFrameOptions {
    uint8_t crc;              /* 1: every frame carries a CRC-16 (protection_bit
                                 0); its main data has 16 bits less           */
    uint8_t reservoir;        /* ENCODER_RESERVOIR_*                          */
    uint8_t header_flags;     /* the header's last four bits: copyright (8),
                                 original (4), emphasis (0, 1 or 3)           */
    uint8_t floor_in_silence; /* 1: min_kbps holds for silent VBR frames too  */
    uint16_t min_kbps;        /* ENCODER_RATE_VBR / ABR: the least bitrate of a
                                 frame (under VBR of one that codes sound), one
                                 of the stream rate's; 0 for none             */
    uint16_t max_kbps;        /* ENCODER_RATE_VBR / ABR: the largest bitrate of
                                 any frame; 0 for none (the rate's largest)   */
} EncoderFrameOptions;

/* Bit reservoir choices (EncoderFrameOptions.reservoir). */
#define ENCODER_RESERVOIR_FULL 0  /* main_data_begin up to 511 bytes          */
#define ENCODER_RESERVOIR_NONE 1  /* main_data_begin always 0: each frame's
                                     main data lies in its own frame          */
#define ENCODER_RESERVOIR_ISO 2   /* main_data_begin at most a decoder's
                                     7680-bit input buffer less the main data
                                     of the stream's largest frame (0 where
                                     that frame alone fills it: 320 kbit/s at
                                     44.1 and 48 kHz)                         */

/* Sets the frame options for the streams that follow.  Takes effect at the
   next encoder_init and is kept across later encoder_init calls.
   ENCODER_E_NULL for a null argument, ENCODER_E_CONFIG for a value out of
   range (an unknown reservoir choice, emphasis 2, a bitrate above 320,
   min_kbps above max_kbps); encoder_init refuses bitrate limits outside
   ENCODER_RATE_VBR and ENCODER_RATE_ABR or not among the stream rate's
   bitrates. */
MP3ENC_API int32_t encoder_set_frame_options(EncoderContext* ctx, const EncoderFrameOptions* options);

/* Releases the instance; null is ignored. */
MP3ENC_API void encoder_free(EncoderContext* ctx);

#ifdef __cplusplus
}
#endif

#endif
