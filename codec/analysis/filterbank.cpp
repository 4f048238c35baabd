#include "analysis/filterbank.h"

#include <string.h>

// Placeholder until the filterbank lands: silence, ring position advanced.
void polyphase_analysis(EncoderContext* ctx, const int16_t* pcm, int32_t* out, int ch) {
    (void)pcm;
    memset(out, 0, sizeof(int32_t) * GRANULE_SAMPLES);
    ctx->fifo_pos[ch] = (ctx->fifo_pos[ch] + 2) & 15;
}

void dct32(int32_t* y, int32_t* S) {
    (void)y;
    memset(S, 0, sizeof(int32_t) * 32);
}
