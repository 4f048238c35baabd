/* The public interface compiles as C and works from C. */
#include "frame/encoder.h"

/* Returns the number of bytes produced from silence, or -1 if setting up fails; a later failure
   just gives a smaller total. */
int c_api_encode_silence(void) {
    EncoderConfig cfg = {44100, 3, 3, 0, 64000, 0, 0, 0};
    EncoderContext* enc = 0;
    int16_t pcm[ENCODER_FRAME_SAMPLES] = {0};
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    int32_t total = 0, len, i;
    if (encoder_create(cfg, &enc) != ENCODER_OK) return -1;
    if (encoder_init(cfg, enc) != ENCODER_OK) {
        encoder_free(enc);
        return -1;
    }
    for (i = 0; i < 2 + encoder_flush_frames(0); ++i) {
        /* len goes in as the capacity of out and comes back as the bytes written, so each call
           needs it set again. */
        len = (int32_t)sizeof(out);
        if (encoder_encode_frame(enc, pcm, out, &len) != ENCODER_OK) break;
        total += len;
    }
    len = (int32_t)sizeof(out);
    if (encoder_finish(enc, out, &len) == ENCODER_OK) total += len;
    encoder_free(enc);
    return total;
}
