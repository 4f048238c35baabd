// Granule rate control: budgets from the frame mean and bit_pool,
// scalefactors, the global gain search; fills every GranuleInfo and sets
// frame_bits and stuffing_bits.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// What rate control reads and writes of the frame and the reservoir (the
// driver copies it from the instance and back).
struct RateFrame {
    // Read.
    int32_t channels;
    int32_t sampling_frequency;
    uint32_t bitrate;  // of this frame
    int32_t vbr;
    int32_t main_data_begin;
    int32_t main_bytes;
    int32_t frame_bytes;
    int32_t noise_fraction[MAX_CHANNELS][GRANULES];  // Q31
    // Read and written.
    int32_t bit_pool;
    int32_t channel_share[GRANULES];  // Q31, channel 0's share; flipped to the other channel's as it is used
    // Written.
    int32_t frame_bits;
    int32_t stuffing_bits;
};

// Codes every granule of every channel, channel-major (bit_pool evolves in
// that order): cs, granules, work and the 576-entry scratch xr_pow are the
// channels' records.  The frame's main data never exceeds what the
// reservoir and the frame's own main-data area hold, nor the assembly's
// staging area.
void rate_control_frame(const DspTable* dsp, RateFrame* rf, const ChannelState* cs, GranuleInfo (*granules)[GRANULES],
                        ChannelWork* work, int32_t* xr_pow);

// Bits granted to granule gr of channel ch (block decision in cs) before
// the channel share; updates rf->bit_pool.  Variable-bitrate long granules
// use the only floating point of the core (double).
int32_t granule_bit_budget(RateFrame* rf, const ChannelState* cs, int ch, int gr);

// The grant of a channel whose share of the granule's bits is `share` (Q31,
// one half for left/right): above one half the grant grows to granted * 2 *
// share when *bit_pool covers the growth; below or at one half it shrinks to
// that and repays *bit_pool while the pool is under 4096.
int32_t apply_channel_share(int32_t* bit_pool, int32_t granted, int32_t share);

// Puts the first sfb_count bands of a short granule into coding order (band,
// then window, then line) from the analysis order, where line k of window w
// lies at 3k + w.  t is the granule's short band table; values from
// 3 * t[sfb_count] on stay in place.
void reorder_short_granule(int32_t* x, const uint16_t* t, int32_t sfb_count);

// Scalefactor bits of granule gr from its slen1/slen2 and, in granule 1 of
// a long block, the channel's scfsi (block decision in cs).
int32_t part2_length(const GranuleInfo* gi, const ChannelState* cs, int gr);

}  // namespace mp3
