// The x86 vector versions of the coding kernels (base/dsp.h gives each
// contract), named by the instruction set their file is compiled for.
// Declarations only: the vector files include this under their target flags.
#pragma once
#include <stdint.h>

#include "base/dsp.h"

namespace mp3 {

void quantize_segments_sse2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                            const QuantSegment* segs, int32_t count, int32_t store_ix);
int32_t abs_sum_sse41(const int32_t* x, int32_t n, int32_t shift);
int32_t abs_sum_clamped_sse41(const int32_t* x, int32_t n, int32_t shift);
int32_t count_above_sse41(const int32_t* x, int32_t n, int32_t shift, int32_t level);
void ms_energies_sse41(const int32_t* l, const int32_t* r, int32_t n, int32_t* out);
void ms_transform_sse41(int32_t* l, int32_t* r, int32_t n, int32_t c, int32_t* sums);
// Segments are taken in array order, and that order matters: a leftover of fewer than sixteen
// lines may be written with a wider masked step that spills zeros into the adjoining next segment,
// which then overwrites them. With 4 lines left and a 12-line neighbour not marked QUANT_DONE, one
// eight-line step zeroes that neighbour's first 4 lines.
void quantize_segments_avx2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                            const QuantSegment* segs, int32_t count, int32_t store_ix);
void xr_pow_segments_avx2(const int32_t* src, int32_t* dst, int32_t* a16, const int16_t* seg_start, int32_t nseg,
                          int32_t* peak);
// `count` is in pairs, not lines, and `costs` is indexed by a whole byte, so it must cover every
// entry value present in `pairs`.
uint64_t pair_cost_sum_sse2(const uint64_t* costs, const uint8_t* pairs, int32_t count);
int32_t abs_sum_avx2(const int32_t* x, int32_t n, int32_t shift);
int32_t abs_sum_clamped_avx2(const int32_t* x, int32_t n, int32_t shift);
int32_t count_above_avx2(const int32_t* x, int32_t n, int32_t shift, int32_t level);
int32_t abs_max_sse41(const int32_t* x, int32_t n);
// Leftovers step down in width: 15 lines take one step of eight, one of four and three scalar
// ones. A run of no lines gives 0.
int32_t abs_max_avx2(const int32_t* x, int32_t n);
// `edges` holds nb + 1 offsets, and an empty band sums to 0. The shift applies to each line before
// adding: 3 and 3 at shift 1 give 1 + 1 = 2, not 3.
void band_abs_sums_avx2(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums);
void band_abs_sums_clamped_avx2(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums);
// Counts lines strictly above their band's level. Masking the last compare matters for a negative
// level, which the zeroed lanes past the band would otherwise exceed.
void band_count_above_avx2(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, const int32_t* levels,
                           int32_t* counts);
void ms_energies_avx2(const int32_t* l, const int32_t* r, int32_t n, int32_t* out);
void ms_transform_avx2(int32_t* l, int32_t* r, int32_t n, int32_t c, int32_t* sums);

}  // namespace mp3
