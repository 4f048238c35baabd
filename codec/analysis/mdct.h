// MDCT with the four block types, and aliasing reduction.
#pragma once
#include <stdint.h>

#include "core/context.h"

// Transforms subband_history (previous granule) and `current` (this granule,
// [32][18]) into work->xr[gr] with the block type of granule gr.
void mdct_granule(ChannelWork* work, const ChannelState* state, const int32_t* current, int gr);
void mdct_block(int32_t* in, int32_t* out, int32_t block_type);
void alias_reduce(int32_t* xr);
