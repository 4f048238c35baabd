// Polyphase analysis filterbank: 576 samples of one channel into 32 subbands
// of 18 samples (Q31, subband-major: subband s, time t at 18s + t), one half
// of the standard's analysis filter output.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// pcm: 576 samples (18 blocks of 32, oldest first), the halved input, so
// within [-16384, 16384]; out: [32][18].  Feeds the channel's ring `fifo`
// (FIFO_SAMPLES samples) and advances *fifo_pos by 2 (mod 16).
void polyphase_analysis(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t* out);
// The same filterbank on the input at full scale (any int16; the ring then
// holds full-scale samples too): out at the scale of polyphase_analysis on
// the halved input, without the halving's truncation of the samples (the
// sums are halved instead, rounding).
void polyphase_analysis_full(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t* out);

// The same in two parts, so that the transforms of several granules' last
// two slots share one eight-lane transform (18 slots are two transforms of
// eight and two left over): polyphase_analysis_head (of the halved input,
// or of the full-scale input for full_scale) writes slots 0..15 of out and
// the transform inputs of slots 16 and 17 to tail[0..1];
// polyphase_tail_transforms then completes `count` (at most 4) granules,
// granule g's tail rows at tail[2g], its subband rows at out[g].  Together
// they give the bits of polyphase_analysis (polyphase_analysis_full).
void polyphase_analysis_head(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t* out,
                             int32_t (*tail)[32], bool full_scale);
void polyphase_tail_transforms(const DspTable* dsp, const int32_t (*tail)[32], int32_t count, int32_t* const* out);

// 32-point cosine transform of the folded partial sums, Q31:
// S[i] = sum_k y[k] cos((2i + 1) k pi/64) / (8 cos(m_k pi/64)), m_k = min(k, 32 - k),
// within about 10 units, for |y[k]| <= 0.33 * 2^30 (no intermediate overflows).
// Doubles y in place.
void dct32(int32_t* y, int32_t* S);

// One time slot of the filterbank on 512 ring samples already unwrapped in
// time order (x[511] newest): the 32 subband values S.  Exposed for the tests
// and the benchmark.
void polyphase_slot(const int16_t* x, int32_t* S);

}  // namespace mp3
