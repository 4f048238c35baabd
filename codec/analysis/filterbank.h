// Polyphase analysis filterbank: 576 samples of one channel into 32 subbands
// of 18 samples (Q31, subband-major: subband s, time t at 18s + t), one half
// of the standard's analysis filter output.
#pragma once
#include <stdint.h>

#include "core/context.h"

void polyphase_analysis(EncoderContext* ctx, const int16_t* pcm, int32_t* out, int ch);
// 32-point cosine transform of the folded partial sums; doubles y in place.
void dct32(int32_t* y, int32_t* S);
