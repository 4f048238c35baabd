// The plain coding kernels of the DSP table (base/dsp.h), each the reference
// of its vector versions.  Declarations only.
#pragma once
#include <stdint.h>

#include "base/dsp.h"

namespace mp3 {

// Sets the calling form of the kernels for 3/4 powers, quantization, pair costs, line and band
// sums and mid/side, with results written to arrays the caller owns. Both seg_start and edges give
// a range by two neighbouring entries, so n ranges need n + 1 entries.
void xr_pow_segments_plain(const int32_t* src, int32_t* dst, int32_t* a16, const int16_t* seg_start, int32_t nseg,
                           int32_t* peak);
void quantize_segments_plain(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                             const QuantSegment* segs, int32_t count, int32_t store_ix);
uint64_t pair_cost_sum_plain(const uint64_t* costs, const uint8_t* pairs, int32_t count);
int32_t abs_sum_plain(const int32_t* x, int32_t n, int32_t shift);
int32_t abs_sum_clamped_plain(const int32_t* x, int32_t n, int32_t shift);
int32_t count_above_plain(const int32_t* x, int32_t n, int32_t shift, int32_t level);
int32_t abs_max_plain(const int32_t* x, int32_t n);
void band_abs_sums_plain(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums);
void band_abs_sums_clamped_plain(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums);
void band_count_above_plain(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, const int32_t* levels,
                            int32_t* counts);
void ms_energies_plain(const int32_t* l, const int32_t* r, int32_t n, int32_t* out);
// Overwrites l and r with mid and side; sums needs room for two values even when the caller
// ignores them.
void ms_transform_plain(int32_t* l, int32_t* r, int32_t n, int32_t c, int32_t* sums);

}  // namespace mp3
