// Constant tables of the signal analysis, all Q31 unless stated.  Generated
// into analysis_tables.cpp by tools/gen_analysis_tables.py; the tests check
// every table against its rule and its published values.  The small tables
// of fixed published values (transform rotations, MDCT windows and factors,
// aliasing butterflies) are defined here instead, as constants the compiler
// sees: the vector kernels' products by them then take their 16-bit halves
// from constants formed at compile time.  The generator checks the same
// values against their rules.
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
constexpr int32_t dct32_tan[15] = {
    105499106, 211508678, 318549107, 427161056, 537916650, 651432042, 768381935, 889516851,
    1015684121, 1147853923, 1287152163, 1434902698, 1592682419, 1762394282, 1946365723};
constexpr int32_t dct32_cos[7] = {
    2106220350, 1984016187, 1785567395, 1518500249, 1193077990, 821806412, 418953276};

// MDCT: sin(pi (n + 1/2)/36), sin(pi (n + 1/2)/12) (entries 6..11 are
// entries 5..0), cos((2i + 1) pi/36), (2/9) cos((2k + 1) pi/72) and
// (2/3) cos((2m + 1) pi/24).
constexpr int32_t mdct_long_window[18] = {
    93671921, 280302863, 464800532, 645760787, 821806413, 991597596, 1153842123, 1307305214,
    1450818924, 1583291025, 1703713325, 1811169339, 1904841260, 1984016189, 2048091557, 2096579711,
    2129111628, 2145439719};
constexpr int32_t mdct_short_window[6] = {
    280302863, 821806413, 1307305214, 1703713325, 1984016189, 2129111627};
constexpr int32_t mdct_odd_twiddle[9] = {
    2139311823, 2074309916, 1946281151, 1759115619, 1518500249, 1231746017, 907565806, 555809666,
    187165532};
constexpr int32_t mdct_long_post[18] = {
    476763905, 473135870, 465901943, 455131411, 440892442, 423298015, 402482075, 378602961,
    351842450, 322404205, 290512270, 256409361, 220355021, 182623647, 143502397, 103289007,
    62289525, 20815982};
constexpr int32_t mdct_short_post[6] = {
    1419407752, 1322677459, 1135808884, 871536810, 547870942, 186868576};

// Aliasing-reduction butterflies cs_i and ca_i (ca_i negative).
constexpr int32_t alias_cs[8] = {
    1841451980, 1893526526, 2039311997, 2111652023, 2137858239, 2145680963, 2147267170, 2147468948};
constexpr int32_t alias_ca[8] = {
    -1104871317, -1013036756, -672973057, -390655622, -203096548, -87972956, -30491197, -7945635};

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
// The same cosines split for the lane products (x86/lanes_avx2.h): entries
// 2k and 2k + 1 are B & 0xFFFF0000 and (B & 0xFFFF) 2^16 + 2 (B >> 16) for
// B = fft_cos[k]; fft_diff_halves the same of |fft_cos[8m] - fft_cos[256 - 8m]|,
// m = 0..32.
extern const uint32_t fft_cos_halves[514];
extern const uint32_t fft_diff_halves[66];

}  // namespace mp3
