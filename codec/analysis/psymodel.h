// Psychoacoustic model: the allowed noise (masking threshold) of every
// scalefactor band of a granule, and its perceptual entropy, from the
// granule's spectrum.
//
// Energies and thresholds are base-2 logarithms in Q8 ("L8": 256 per factor
// 2 of energy) of sums of x*x / 256 over the band's lines, x the spectral
// values as rate control codes them.  PSY_L8_SILENT stands for an energy of 0.
//
// The model works on the MDCT spectrum itself: per band it estimates
// tonality from the spectral flatness, sets the masking offset between the
// tone-masking-noise and noise-masking-tone values, spreads the masking over
// the neighbouring bands with a two-slope function in Bark, floors it at the
// threshold in quiet, and bounds a long granule's threshold by twice the
// previous granule's and sixteen times the one before (pre-echo control;
// with PsyBands::short_bound, a short window's by twice the window before).
#pragma once
#include <stdint.h>

#include "base/dsp.h"

namespace mp3 {

#define PSY_L8_SILENT (-(1 << 20))  // equal to LOG2_Q8_ZERO
// Maskers whose Bark centre (Q8) lies below this take PsyBands::low_margin.
#define PSY_LOW_MARGIN_BARK_Q8 (8 * 256)
// The spectral flatness (L8, <= 0) that MDCT lines of noise give: about
// -5.5 dB.  Flatter (nearer 0) is noise-like, far below it tonal.
#define PSY_NOISE_FLATNESS (-470)

enum { PSY_LONG_BANDS = 22, PSY_SHORT_BANDS = 13 };

// What the model keeps of a channel between granules.
struct PsyChannelState {
    int32_t prev_thr[2][PSY_LONG_BANDS];  // spread thresholds of the last two long granules (L8)
    int32_t prev_thr_s[PSY_SHORT_BANDS];  // spread thresholds of the last short window (L8)
};

// The model's result for one granule of one channel.
struct PsyGranule {
    int32_t energy_l[PSY_LONG_BANDS];     // long blocks: band energies (L8)
    int32_t thr_l[PSY_LONG_BANDS];        // allowed noise (L8)
    int32_t energy_s[PSY_SHORT_BANDS][3]; // short blocks: [band][window]
    int32_t thr_s[PSY_SHORT_BANDS][3];
    int32_t pe;                           // perceptual entropy, bits
};

// log2(v) in Q8, v > 0; PSY_L8_SILENT for 0.  Within one unit of the exact
// value.
int32_t psy_log2_q8(uint64_t v);
// The L8 of the sum of two energies given as L8.
int32_t psy_log_add2(int32_t a, int32_t b);

// Band boundaries of one sample rate: 23 long and 14 short.
struct PsyBands {
    const uint16_t* long_edges;
    const uint16_t* short_edges;
    int32_t sfreq;  // sampling_frequency index of the model's tables
    const DspTable* dsp;  // the band statistics kernel; null for the plain one
    // Added to the masking offset of the maskers below 8 Bark (L8, >= 0):
    // a stricter threshold for the low bands where the bits allow.
    int32_t low_margin;
    // Short windows' thresholds lowered by it (L8, >= 0: a margin is how
    // far the allowed noise lies below the model's), where the bits allow.
    int32_t short_margin;
    // Nonzero: each short window's threshold bounded by twice the one of
    // the window before it (pre-echo control inside short blocks).
    int32_t short_bound;
};

// Analyses one granule.  xr: 576 spectral values, short blocks in analysis
// order (line k of window w at 3k + w), that rate control codes scaled by
// 2^(level_l8 / 512) (the energies are raised by level_l8).  Updates st;
// writes out.
void psy_analyse_granule(const int32_t* xr, int32_t level_l8, int32_t block_type, const PsyBands& bands,
                         PsyChannelState* st, PsyGranule* out);

// Perceptual entropy (bits) of a granule whose band energies are `energy`
// against the thresholds of `thr` (both PsyGranule, long or short fields by
// block type).
int32_t psy_entropy(const PsyGranule* energy, const PsyGranule* thr, int32_t block_type, const PsyBands& bands);

// Attack entropy of the granule that follows the one being analysed, for the
// block-type decision of the perceptual levels: over the blocks of 64
// samples that its short windows would hold, the bits (estimate) by which
// the high-passed energy of a block rises above what the two blocks before
// it mask, for the channel with the most.  hist: nch halved histories as
// the driver keeps them (1152 samples, [0, 576) filtered now).  *late: the
// same over the blocks from sample 576 on, whose attacks the window of the
// granule after the next also holds.
int32_t psy_attack_entropy(const int16_t* const* hist, int32_t nch, int32_t* late);
// Release entropy of the same blocks (psy_attack_entropy's history): the
// bits (estimate) by which a block falls more than 36 dB below the louder
// of the two before it (a block of silence, under the attack floor, more
// than silence_drop, L8), for the channel with the most.
#define PSY_RELEASE_DROP 3072  // 36 dB, L8
int32_t psy_release_entropy(const int16_t* const* hist, int32_t nch, int32_t silence_drop);
// The attack (or release) entropy above which the next granule takes short blocks.
#define PSY_SWITCH_PE 1

// The state of a channel at the start of a stream.
void psy_reset_channel(PsyChannelState* st);

}  // namespace mp3
