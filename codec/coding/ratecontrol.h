// Granule rate control: budgets from the frame mean and bit_pool,
// scalefactors, the global gain search; fills every GranuleInfo and sets
// frame_bits and stuffing_bits.
#pragma once
#include <stdint.h>

#include "core/context.h"

// Codes every granule of every channel, channel-major (bit_pool evolves in
// that order).  The frame's main data never exceeds what the reservoir and
// the frame's own main-data area hold, nor the assembly's staging area.
void rate_control_frame(EncoderContext* ctx);

// Bits granted to granule gr of channel ch before the channel share; updates
// bit_pool.  Variable-bitrate long granules use the only floating point of
// the core (double).
int32_t granule_bit_budget(EncoderContext* ctx, int ch, int gr);

// The grant of a channel whose share of the granule's bits is `share` (Q31,
// one half for left/right): above one half the grant grows to granted * 2 *
// share when bit_pool covers the growth; below or at one half it shrinks to
// that and repays bit_pool while the pool is under 4096.
int32_t apply_channel_share(EncoderContext* ctx, int32_t granted, int32_t share);

// Puts the first sfb_count bands of a short granule into coding order (band,
// then window, then line) from the analysis order, where line k of window w
// lies at 3k + w.  t is the granule's short band table; values from
// 3 * t[sfb_count] on stay in place.
void reorder_short_granule(int32_t* x, const uint16_t* t, int32_t sfb_count);

// Scalefactor bits of the granule from its slen1/slen2 and, in granule 1 of
// a long block, the channel's scfsi.
int32_t part2_length(const EncoderContext* ctx, int ch, int gr);
