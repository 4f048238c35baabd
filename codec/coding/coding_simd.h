// Vector paths of the quantization and Huffman counting.  Each computes
// exactly the bits of the plain path beside it (the tests compare them); they
// run when the processor has SSE2 and the process has not switched them off.
//
// This header holds declarations only (no inline code), so that the vector
// files can include it under their target switch.
#pragma once
#include <stdint.h>

// True when this build and processor can run the vector paths.
bool coding_simd_available();
// Process-wide switch, on by default: off forces the plain paths (tests,
// benchmarks).  Set it before encoding, not while instances encode.
void coding_set_simd(bool enabled);
// available and switched on.
bool coding_simd_active();
// True when the processor also has AVX2 (gathers, per-lane shifts), which
// the active vector path then uses too, unless switched off (tests of the
// SSE2-only path; same rules as coding_set_simd).
bool coding_avx2_available();
void coding_set_avx2(bool enabled);
bool coding_avx2_active();
// True when the vector path is active and the processor has SSE4.1 (the
// band statistics and the mid/side transform below).
bool coding_sse41_active();

// One run of lines of a trial quantization with one multiplier: a band (long
// granules) or a band's window (short granules), in coding order.
struct QuantSegment {
    int32_t start;  // first line
    int32_t width;  // number of lines, even
    int32_t mul;    // 2^(exponent - gain) with 14 fraction bits
    int32_t kind;   // QUANT_ZERO, QUANT_VECTOR or QUANT_DONE
};

enum {
    QUANT_ZERO = 0,    // every line quantizes to 0
    QUANT_VECTOR = 1,  // every |xr_pow| below 2^27 and every magnitude at most 8191
    QUANT_DONE = 2,    // quantized by the caller
};

// Quantizes the QUANT_ZERO and QUANT_VECTOR segments as quantize_granule
// does: |ix[j]| = (t - 387) >> 12 for t = mul_q31(a16[j], mul) above 387,
// else 0, with the sign of xr_pow[j], where a16[j] = 16 |xr_pow[j]| (below
// 2^31 in QUANT_VECTOR segments); ix is written only when
// store_ix is nonzero.  Beside it, for every pair p of the segments,
// pairs[p] = 16 min(|ix[2p]|, 15) + min(|ix[2p+1]|, 15), and the largest
// |ix| of segment k in seg_max[k].
void quantize_segments_sse2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t* seg_max,
                            const QuantSegment* segs, int32_t count, int32_t store_ix);

// pow34_block of the coded lines [0, seg_start[nseg]) of src into dst,
// 16 |dst| (taken modulo 2^32) into a16, and the largest |dst| of each
// segment k (lines [seg_start[k], seg_start[k+1]), even widths) into
// peak[k].  AVX2.
void xr_pow_segments_avx2(const int32_t* src, int32_t* dst, int32_t* a16, const int16_t* seg_start, int32_t nseg,
                          int32_t* peak);

// Band statistics (SSE4.1), each equal to its plain loop over x[0..n):
// the wrapping sum of sat_abs(x[i]) >> shift;
int32_t abs_sum_sse41(const int32_t* x, int32_t n, int32_t shift);
// the sat_add sum, from 0, of sat_abs(x[i]) >> shift;
int32_t abs_sum_clamped_sse41(const int32_t* x, int32_t n, int32_t shift);
// the number of i with (sat_abs(x[i]) >> shift) > level.
int32_t count_above_sse41(const int32_t* x, int32_t n, int32_t shift, int32_t level);
// Mid/side energies of n lines (a multiple of 4), wrapping sums: out[0] of
// sat_abs(l) >> 5, out[1] of sat_abs(r) >> 5, out[2] of
// sat_abs(sat_add(l, r)) >> 6, out[3] of sat_abs(sat_sub(l, r)) >> 6.
void ms_energies_sse41(const int32_t* l, const int32_t* r, int32_t n, int32_t* out);
// In place over n lines (even): l = mul_q31(l + r, c), r = mul_q31(l - r, c)
// (wrapping sum and difference); sums[0] and sums[1] receive the wrapping
// sums of sat_abs(new l) >> 3 and sat_abs(new r) >> 3.
void ms_transform_sse41(int32_t* l, int32_t* r, int32_t n, int32_t c, int32_t* sums);
