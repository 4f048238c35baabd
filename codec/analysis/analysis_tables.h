// Constant tables of the signal analysis, all Q31 unless stated.  Generated
// into analysis_tables.cpp by tools/gen_analysis_tables.py; the tests check
// every table against its rule and its published values.
#pragma once
#include <stdint.h>

namespace mp3 {

// Filterbank window in [phase i][tap j] order: W[8i + j] = 2^31 C[i + 64j]
// 4 cos(d(i) pi/64), rounded; C the standard's analysis window, d(i) the
// distance from i to the nearer of 16 and 48.  Row 48 is zero (unused).
extern const int32_t analysis_window[512];
// The window split for the windowing loop: W = hi * 2^15 + lo, both with the
// sign of W, |lo| < 2^15, tap-major with the phases reversed: entry
// 64j + (63 - i) belongs to W[8i + j].  One tap of all 64 phases then meets
// 64 consecutive samples of the unwrapped ring, a loop without gathers.
extern const int16_t window_taps_hi[512];
extern const int16_t window_taps_lo[512];
// The taps in the order of the AVX2 windowing loop (taps j and j + 1, j
// even, 16 phases per step, the two taps' samples interleaved by 16-bit
// unpacks within 128-bit halves): entry 128 (j / 2) + 32 (r / 16) + 16 u + 8 h
// + 2 q + t is window_taps_hi[64 (j + t) + r + 8 h + 4 u + q] (u = 0 for the
// unpack of the low four phases of each half, 1 for the high four); and
// 2 |window_taps_lo| as unsigned 16-bit values.
extern const int16_t window_pairs_hi[512];
extern const uint16_t window_taps_lo2[512];

// dct32 rotations tan(k pi/64), k = 1..15, and cos(m pi/16), m = 1..7.
extern const int32_t dct32_tan[15];
extern const int32_t dct32_cos[7];

// MDCT: sin(pi (n + 1/2)/36), sin(pi (n + 1/2)/12) (entries 6..11 are
// entries 5..0), cos((2i + 1) pi/36), (2/9) cos((2k + 1) pi/72) and
// (2/3) cos((2m + 1) pi/24).
extern const int32_t mdct_long_window[18];
extern const int32_t mdct_short_window[6];
extern const int32_t mdct_odd_twiddle[9];
extern const int32_t mdct_long_post[18];
extern const int32_t mdct_short_post[6];

// Aliasing-reduction butterflies cs_i and ca_i (ca_i negative).
extern const int32_t alias_cs[8];
extern const int32_t alias_ca[8];

// 9-point kernel: cosines of 20, 40, 80, 30, 10, 50 and 70 degrees.
constexpr int32_t mdct_c20 = 2017974536, mdct_c40 = 1645067914, mdct_c80 = 372906621, mdct_c30 = 1859775392,
                  mdct_c10 = 2114858545, mdct_c50 = 1380375880, mdct_c70 = 734482664;
// 6-point kernel: cosines of 30, 15, 45 and 75 degrees.
constexpr int32_t mdct_k30 = 1859775393, mdct_k15 = 2074309917, mdct_k45 = 1518500250, mdct_k75 = 555809667;

// FFT of the block-type decision: Hann window scaled by sqrt(2/3), Q15,
// for samples n and 255 - n; 8-bit reversal; 2^31 cos(2 pi k/1024), k = 0..256
// (sines are entry 256 - k).
extern const int16_t fft_window[128];
extern const int32_t fft_bitrev[256];
extern const int32_t fft_cos[257];

}  // namespace mp3
