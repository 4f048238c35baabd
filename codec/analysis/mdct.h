// MDCT with the four block types, and aliasing reduction.
//
// Long blocks (types 0, 1, 3): out[k] = (1/288) sum_{n<36} z[n] cos(pi (2n + 19)(2k + 1)/72)
// of the windowed block z.  Short blocks (type 2): three windows w of 12
// samples over in[6 + 6w ..], X[m] = (1/96) sum_{n<12} zw[n] cos(pi (2n + 7)(2m + 1)/24),
// stored at out[3m + w].  Q31 throughout; inputs up to 2^30 in magnitude.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// Transforms subband_history (previous granule) and `current` (this granule,
// [32][18]) into work->xr[gr] with the block type of granule gr.  Does not
// update subband_history.
void mdct_granule(const DspTable* dsp, ChannelWork* work, const ChannelState* state, const int32_t* current, int gr);
// Windows in[36] in place by the block type and transforms it into out[18].
void mdct_block(int32_t* in, int32_t* out, int32_t block_type);
// The long transform of a windowed block z[36] (z is not changed).
void mdct18(const int32_t* z, int32_t* out);
// The 6-point kernel of one folded short window.
void mdct6(const int32_t* t, int32_t* out);
// 9-point kernel: out[i] = sum_{n<9} x[n] cos((2i + 1) n pi/18), to a few
// units.
void kernel9(const int32_t* x, int32_t* out);

}  // namespace mp3
