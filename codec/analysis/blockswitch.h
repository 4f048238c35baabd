// Window-switching decision (channel 0 only): block type of granule gr from
// the channel's 1152-sample history, with the newer granule as look-ahead.
//
// Two transient detectors over positions 64..1087 of the history (the
// energy of eight 128-sample blocks against its running average, and the
// levels of ten high-frequency bands of four 256-point spectra against
// theirs) drive a state machine that passes from long to short blocks
// through a start block and back through a stop block.  A scheduled short
// block becomes a stop block while bit_pool is 900 or less.  Mixed blocks
// are never chosen.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// Writes the granule-gr block fields of `state` (window_switching_flag,
// block_type, mixed_block_flag; the driver sets the band table that goes
// with them) and updates its detector (pcm_peak, pcm_headroom, block_state,
// switch_pending, energy_avg, attack_avg, band_level).  bit_pool is the
// reservoir's level.  The history holds the halved input (|x| <= 16384).
void decide_block_type(const DspTable* dsp, const int16_t* pcm_history, ChannelState* state, int gr, int32_t bit_pool);

// Advances the start/short/stop sequence of `state` by granule gr, which
// holds a transient or not: writes block_state, switch_pending and the
// granule's block fields.  A scheduled short block becomes a stop block
// unless short_allowed.
void blockswitch_sequence(ChannelState* state, int gr, bool transient, bool short_allowed);

// Whether the reservoir's level bit_pool lets a scheduled short block be
// taken under the reference's rule (more than 900 bits).
bool blockswitch_pool_allows_short(int32_t bit_pool);

// Number of high-frequency bands (0..40, over four frames of ten bands) whose
// level jumped above nine times its average; 0 while energy_avg is 33554 or
// less.  Updates band_level; uses pcm_headroom of the current decision.
int32_t spectral_attack_count(const DspTable* dsp, const int16_t* pcm_history, ChannelState* state);

}  // namespace mp3
