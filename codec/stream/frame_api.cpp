// The installed frame interface (frame_api.h): the core's interface under
// prefixed names, so that a host's own names cannot collide with it.
#include "frame_api.h"

#include "frame/encoder.h"
#include "frame_options.h"

// Forwards the exported calls to the core encoder. A handle is the core's own EncoderContext
// pointer under another type, so there is no wrapper object and all stream state lives in the
// core. Configurations are copied field by field and options pass through frame_options_to_core,
// while modes and result codes cross unchanged, which holds only as long as the constants compared
// below are equal.
static_assert(sizeof(Mp3EncFrameConfig) == sizeof(EncoderConfig), "the two configurations are one layout");
static_assert(MP3ENC_FRAME_OK == ENCODER_OK && MP3ENC_FRAME_E_MODE == ENCODER_E_MODE &&
                  MP3ENC_FRAME_E_ALLOC == ENCODER_E_ALLOC && MP3ENC_FRAME_E_NULL == ENCODER_E_NULL &&
                  MP3ENC_FRAME_E_CONFIG == ENCODER_E_CONFIG && MP3ENC_FRAME_E_OUTPUT_SPACE == ENCODER_E_OUTPUT_SPACE &&
                  MP3ENC_FRAME_E_NOT_CONFIGURED == ENCODER_E_NOT_CONFIGURED,
              "result codes");
static_assert(MP3ENC_FRAME_MAX_OUTPUT_BYTES == ENCODER_MAX_OUTPUT_BYTES, "output capacity");
static_assert(MP3ENC_FRAME_RATE_CONFIG == ENCODER_RATE_CONFIG && MP3ENC_FRAME_RATE_VBR == ENCODER_RATE_VBR &&
                  MP3ENC_FRAME_RATE_ABR == ENCODER_RATE_ABR,
              "rate modes");

namespace {

// The reserved fields are not copied, and nothing is range-checked here.
EncoderConfig core_config(const Mp3EncFrameConfig& c) {
    EncoderConfig e{};
    e.sample_rate = c.sample_rate;
    e.mode = c.mode;
    e.layer = c.layer;
    e.bitrate = c.bitrate;
    e.variant = c.variant;
    e.vbr = c.vbr;
    return e;
}

// Null stays null through the cast, so entry points that do not test enc hand a null on to the
// core.
EncoderContext* core(Mp3EncFrameEncoder* enc) { return reinterpret_cast<EncoderContext*>(enc); }

}  // namespace

extern "C" {

MP3ENC_API int32_t mp3enc_frame_create(const Mp3EncFrameConfig* config, Mp3EncFrameEncoder** enc) {
    if (!config || !enc) return MP3ENC_FRAME_E_NULL;
    // *enc is overwritten even when rc is an error, so it must start from null. A handle the
    // caller still kept there is lost.
    EncoderContext* ctx = nullptr;
    const int32_t rc = encoder_create(core_config(*config), &ctx);
    *enc = reinterpret_cast<Mp3EncFrameEncoder*>(ctx);
    return rc;
}

MP3ENC_API int32_t mp3enc_frame_init(const Mp3EncFrameConfig* config, Mp3EncFrameEncoder* enc) {
    // Only config is tested, because it is dereferenced here. A null enc is answered by
    // encoder_init, with MP3ENC_FRAME_E_ALLOC.
    if (!config) return MP3ENC_FRAME_E_NULL;
    return encoder_init(core_config(*config), core(enc));
}

MP3ENC_API int32_t mp3enc_frame_set_quality(Mp3EncFrameEncoder* enc, int32_t level) {
    return encoder_set_quality(core(enc), level);
}

MP3ENC_API int32_t mp3enc_frame_set_rate_mode(Mp3EncFrameEncoder* enc, int32_t mode, int32_t value) {
    return encoder_set_rate_mode(core(enc), mode, value);
}

MP3ENC_API int32_t mp3enc_frame_set_options(Mp3EncFrameEncoder* enc, const Mp3EncFrameOptions* options) {
    if (!enc || !options) return MP3ENC_FRAME_E_NULL;
    EncoderFrameOptions f;
    // f stays uninitialized on false, so it must not reach the core. The range test comes before
    // narrowing: a min_kbps of 65600 would otherwise turn into 64 in 16 bits.
    if (!mp3::frame_options_to_core(*options, &f)) return MP3ENC_FRAME_E_CONFIG;
    return encoder_set_frame_options(core(enc), &f);
}

// *length must be set to the capacity again before each call: after a return of 400 it would
// otherwise offer only 400 bytes.
MP3ENC_API int32_t mp3enc_frame_encode(Mp3EncFrameEncoder* enc, const int16_t* samples, uint8_t* out,
                                       int32_t* length) {
    // The core reads the samples only (its pointer is not const for the
    // callers its interface was first written for).
    return encoder_encode_frame(core(enc), const_cast<int16_t*>(samples), out, length);
}

MP3ENC_API int32_t mp3enc_frame_finish(Mp3EncFrameEncoder* enc, uint8_t* out, int32_t* length) {
    return encoder_finish(core(enc), out, length);
}

MP3ENC_API int32_t mp3enc_frame_flush_frames(int32_t tail) { return encoder_flush_frames(tail); }

MP3ENC_API void mp3enc_frame_free(Mp3EncFrameEncoder* enc) { encoder_free(core(enc)); }

}  // extern "C"
