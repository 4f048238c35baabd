// The table of signal kernels: one function pointer per kernel, filled with
// the plain versions and raised, level by level, to the vector versions the
// processor (or a caller's flags) allows.  Every entry of every level computes
// exactly the bits of its plain version; the table only changes the speed.
//
// Each encoder instance holds its own table (set in encoder_create); the core
// keeps no global switch.  This header is a leaf (declarations only, no
// inline code), so the vector files may include it under their target flags.
#pragma once
#include <stdint.h>

#include "base/cpu.h"

namespace mp3 {

// One run of lines of a trial quantization with one multiplier: a band (long
// granules) or a band's window (short granules), in coding order.
struct QuantSegment {
    int32_t start;  // first line
    int32_t width;  // number of lines, even
    int32_t mul;    // 2^(exponent - gain) with 14 fraction bits
    int32_t kind;   // a QuantKind
};

enum QuantKind : int32_t {
    QUANT_ZERO = 0,    // every line quantizes to 0
    QUANT_VECTOR = 1,  // every |xr_pow| below 2^27 and every magnitude at most 8191
    QUANT_DONE = 2,    // quantized by the caller
};

// Each kernel's signature, written once as a function type: the table
// holds a pointer to it, and every version (base/dsp_kernels.h) is declared
// by it.  The comment gives the contract every version keeps.

// --- analysis ---
// Windowing and folding of one filterbank time slot: x[512] ring samples
// in time order (x[511] newest, |x| <= 2^15) into the 32 transform
// inputs y.
typedef void polyphase_window_fn(const int16_t* x, int32_t* y);
// dct32 of eight transform inputs y[0..7] (left unchanged), coefficient
// k of transform f into out[18 k + f] (k < 32, f < 8: eight time slots
// of a granule's subband rows); nothing else of out is written.
typedef void dct32_x8_fn(const int32_t (*y)[32], int32_t* out);
// The MDCT of one granule of one channel: history and current are
// [32][18] subband samples, xr the 576 lines, block_type 0..3.
typedef void mdct_granule_fn(const int32_t* history, const int32_t* current, int32_t* xr, int32_t block_type);
// Aliasing-reduction butterflies across the 31 subband boundaries of xr[576].
typedef void alias_reduce_fn(int32_t* xr);
// real_fft256 of four frames a[0..3].
typedef void fft256_x4_fn(int32_t (*a)[256]);
// Attack measure: energy[b] = sum over k < 128 of (x[128b + k]^2) >> 5,
// b < 8, for |x| <= 16384 (each sum below 2^30).
typedef void block_energies_fn(const int16_t* x, int32_t* energy);
// Attack measure: magnitudes of bins 50..109 of four real_fft256 outputs.
// Per frame f, with s = norm_shift(max over n in [100, 220) of
// sat_abs(a[f][n])): mag[f][k] = sqrt_q(sat_add(mul_q31(re, re),
// mul_q31(im, im))) >> s for re, im = a[f][100 + 2k], a[f][101 + 2k]
// shifted left by s (modulo 2^32).
typedef void attack_magnitudes_fn(const int32_t (*a)[256], int32_t (*mag)[60]);

// --- coding ---
// 3/4 powers of the coded lines [0, seg_start[nseg]): dst = pow34_block
// of src, a16 = 16 |dst| (modulo 2^32), peak[k] = largest |dst| of
// segment k (lines [seg_start[k], seg_start[k+1]), even widths).
typedef void xr_pow_segments_fn(const int32_t* src, int32_t* dst, int32_t* a16, const int16_t* seg_start,
                                int32_t nseg, int32_t* peak);
// Trial quantization of the QUANT_ZERO and QUANT_VECTOR segments:
// |ix[j]| = (t - 387) >> 12 for t = mul_q31(a16[j], mul) above 387,
// else 0, with the sign of xr_pow[j] (a16[j] = 16 |xr_pow[j]| below 2^31
// in QUANT_VECTOR segments); ix is written only when store_ix is nonzero.
// Beside it, for every pair p of those segments, pairs[p] =
// 16 min(|ix[2p]|, 15) + min(|ix[2p+1]|, 15).  (A segment's largest
// |ix| is that of its largest |xr_pow|: the caller takes it from there.)
typedef void quantize_segments_fn(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                                  const QuantSegment* segs, int32_t count, int32_t store_ix);
// Bit counting: the wrapping sum of costs[pairs[p]], p < count.
typedef uint64_t pair_cost_sum_fn(const uint64_t* costs, const uint8_t* pairs, int32_t count);
// Band sums over x[0..n): the wrapping sum of sat_abs(x[i]) >> shift;
typedef int32_t abs_sum_fn(const int32_t* x, int32_t n, int32_t shift);
// the sat_add sum, from 0, of sat_abs(x[i]) >> shift;
typedef int32_t abs_sum_clamped_fn(const int32_t* x, int32_t n, int32_t shift);
// the number of i with (sat_abs(x[i]) >> shift) > level;
typedef int32_t count_above_fn(const int32_t* x, int32_t n, int32_t shift, int32_t level);
// the largest sat_abs(x[i]) (0 for n = 0).
typedef int32_t abs_max_fn(const int32_t* x, int32_t n);
// The same by band, band b < nb over x[edges[b]..edges[b+1]) (edges
// nondecreasing): sums[b] = abs_sum, clamped sums[b] = abs_sum_clamped,
// counts[b] = count_above with levels[b].
typedef void band_abs_sums_fn(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums);
typedef void band_abs_sums_clamped_fn(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift,
                                      int32_t* sums);
typedef void band_count_above_fn(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift,
                                 const int32_t* levels, int32_t* counts);
// Mid/side energies of n lines (a multiple of 4), wrapping sums: out[0]
// of sat_abs(l) >> 5, out[1] of sat_abs(r) >> 5, out[2] of
// sat_abs(sat_add(l, r)) >> 6, out[3] of sat_abs(sat_sub(l, r)) >> 6.
typedef void ms_energies_fn(const int32_t* l, const int32_t* r, int32_t n, int32_t* out);
// In place over n lines (even): l = mul_q31(l + r, c), r = mul_q31(l - r,
// c) (wrapping sum and difference); sums[0] and sums[1] receive the
// wrapping sums of sat_abs(new l) >> 3 and sat_abs(new r) >> 3.
typedef void ms_transform_fn(int32_t* l, int32_t* r, int32_t n, int32_t c, int32_t* sums);

// --- perceptual analysis ---
// Band statistics of `width` lines x[k * step] (width <= 576), a =
// sat_abs(x[k * step]): *sum the wrapping sum of (a * a) >> 8 (64-bit),
// *log_sum the sum over a > 0 of 2 ((log2_q(a) >> 18) + 7936) - 2048,
// *zeros the number of a = 0.
typedef void psy_band_stats_fn(const int32_t* x, int32_t width, int32_t step, uint64_t* sum, int32_t* log_sum,
                               int32_t* zeros);
// The model's spreading over n <= 24 bands: thr[i] = the psy_log_add2
// fold, from PSY_L8_SILENT and in the order j = 0..n-1, of energy[j] -
// offset[j] + spread[i * n + j] over the j with energy[j] above
// PSY_L8_SILENT.
typedef void psy_spread_fn(const int32_t* energy, const int32_t* offset, const int16_t* spread, int32_t n,
                           int32_t* thr);
// Mid/side band energies of a granule: for band b < nb, over the lines
// j = k * step, k in [edges[b], edges[b+1]), with s = l[j] + r[j] and
// d = l[j] - r[j] exact in 64 bits, em[b] and es[b] the wrapping sums of
// (s * s mod 2^64) >> 7 and (d * d mod 2^64) >> 7.
typedef void psy_ms_band_energy_fn(const int32_t* l, const int32_t* r, const uint16_t* edges, int32_t nb,
                                   int32_t step, uint64_t* em, uint64_t* es);

// --- perceptual coding ---
// The outer loop's trial quantization of lines [start, end) (start and
// end even) with one multiplier: |ix[j]| = (((a16[j] * mul) >> 31) +
// 1661) >> 12 with the exact 64-bit product, the sign of xr_pow[j];
// pairs[j / 2] = 16 min(|ix[j]|, 15) + min(|ix[j+1]|, 15).  For a16[j]
// and mul in [0, 2^31) and (a16[j] * mul) >> 31 at most 2^31 - 1662.
typedef void psy_quantize_run_fn(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                                 int32_t start, int32_t end, int32_t mul);
// The outer loop's noise of n lines: the wrapping sum of err^2 >> 8,
// err = min(|absx[j] - deq|, 2^31 - 1), deq = 0 for ix[j] = 0, else
// p >> shift (0 for shift >= 63; for shift < 0, p << -shift, or 2^40
// when -shift > 8 or that overflows), p = pow43[|ix[j]|] * mant.  For
// absx[j] >= 0, |ix[j]| <= 8191, pow43 and mant in [0, 2^31), pow43[0] = 0.
typedef uint64_t psy_noise_sum_fn(const int32_t* absx, const int32_t* ix, const int32_t* pow43, int32_t n,
                                  int32_t mant, int32_t shift);
// The outer loop's line preparation over the segments' lines [0, n), n
// = seg_start[nseg]: xr_pow[j] keeps its sign and its magnitude is
// shifted left by `shift` (right by -shift when negative); a16[j] = 16
// |new xr_pow[j]|; absx[j] = sat_abs(xr[j]); energy[k] = the wrapping
// sum over segment k of (absx * absx) >> 8 (64-bit).  For xr_pow[j] >
// -2^31, -31 < shift < 31 and every new magnitude below 2^27.
typedef void psy_prepare_lines_fn(const int32_t* xr, int32_t* xr_pow, int32_t* a16, int32_t* absx,
                                  const int16_t* seg_start, int32_t nseg, int32_t shift, uint64_t* energy);
// The outer loop's trial quantization of a whole granule: segment k
// (lines [seg_start[k], seg_start[k+1]), even widths) as psy_quantize_run
// with mul[k]; a multiplier of 0 gives zeros.  Each mul[k] within
// psy_quantize_run's range for its segment's lines.
typedef void psy_quantize_granule_fn(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                                     const int16_t* seg_start, const int32_t* mul, int32_t nseg);

// --- driver ---
// Stereo input into the histories: left[k] = src[2k] / 2, right[k] =
// src[2k+1] / 2 (toward zero), k < n, n a multiple of 16.
typedef void deinterleave_halve_fn(const int16_t* src, int16_t* left, int16_t* right, int32_t n);
// In place, the saturated doubling x[k] = sat(2 x[k]), k < n, n a
// multiple of 8.
typedef void double_saturate_fn(int32_t* x, int32_t n);

// One entry per kernel, each of the function type above.
struct DspTable {
    // --- analysis ---
    polyphase_window_fn* polyphase_window;
    dct32_x8_fn* dct32_x8;
    mdct_granule_fn* mdct_granule;
    alias_reduce_fn* alias_reduce;
    fft256_x4_fn* fft256_x4;
    block_energies_fn* block_energies;
    attack_magnitudes_fn* attack_magnitudes;
    // --- coding ---
    xr_pow_segments_fn* xr_pow_segments;
    quantize_segments_fn* quantize_segments;
    pair_cost_sum_fn* pair_cost_sum;
    abs_sum_fn* abs_sum;
    abs_sum_clamped_fn* abs_sum_clamped;
    count_above_fn* count_above;
    abs_max_fn* abs_max;
    band_abs_sums_fn* band_abs_sums;
    band_abs_sums_clamped_fn* band_abs_sums_clamped;
    band_count_above_fn* band_count_above;
    ms_energies_fn* ms_energies;
    ms_transform_fn* ms_transform;
    // --- perceptual analysis ---
    psy_band_stats_fn* psy_band_stats;
    psy_spread_fn* psy_spread;
    psy_ms_band_energy_fn* psy_ms_band_energy;
    // --- perceptual coding ---
    psy_quantize_run_fn* psy_quantize_run;
    psy_noise_sum_fn* psy_noise_sum;
    psy_prepare_lines_fn* psy_prepare_lines;
    psy_quantize_granule_fn* psy_quantize_granule;
    // --- driver ---
    deinterleave_halve_fn* deinterleave_halve;
    double_saturate_fn* double_saturate;

    // The levels the table was raised by (CpuFlag bits).
    uint32_t cpu_flags;
};

// Fills t with the plain kernels, then raises it by each level of `flags`
// that cpu_detect also reports, in the order SSE2, SSE4.1, AVX2 (a level
// is taken only together with the levels before it).
void dsp_init(DspTable* t, uint32_t flags);

}  // namespace mp3
