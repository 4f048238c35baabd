// Noise allocation of one granule for the perceptual encoder: an outer loop
// that amplifies the scalefactor bands whose quantization noise exceeds
// their allowed noise, around an inner loop that finds the smallest global
// gain within the granule's bits; the quantization tried with the smallest
// total noise-to-mask ratio (the sum over the bands of noise / allowed
// noise) is kept.  It uses every scalefactor field of the format:
// scalefac_compress per granule, scalefac_scale, preflag, subblock_gain
// (short blocks) and scfsi (granule 1 of two long granules).
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// What one granule's allocation reads.  Energies and allowed noise are
// base-2 logarithms in Q8 of sums of x*x / 256 over a segment's lines.
struct NoiseAllocInput {
    const ChannelState* cs;  // the channel's block types (scfsi and part2 lengths)
    int32_t gr;
    GranuleBlock blk;
    const int32_t* xr;       // 576 lines in coding order (short blocks reordered)
    const int32_t* thr;      // allowed noise of each segment: long band b, or short band b window w at 3b + w,
                             // for the granule's sfb_count bands
    const GranuleInfo* gr0;  // granule 0 of the channel when this is granule 1 and both are long, else null
    int32_t budget;          // bits for scalefactors and Huffman data (at most 4095)
    int32_t iterations;      // outer-loop iterations (amplifications) allowed
    int32_t plain_iterations;  // a trial after this many amplifications replaces the best only with a total
                               // noise-to-mask ratio clearly lower (by an eighth); >= iterations: any lower
    bool spend_rest;         // a result with a band over spends what it leaves of the budget (noisealloc_granule)
    bool low_rate;           // the low sampling rates' scalefactor format (partitions of scalefac_compress, no
                             // scfsi: gr0 null)
};

// The largest global gain a coding takes, less 210 (global_gain fills an
// 8-bit field): NoiseAllocSized::first_gain is one more when none fits.
constexpr int32_t NOISEALLOC_GAIN_MAX = 45;

// q^(4/3) in Q13, q = 0..8191, rounded (tools/gen_psy_tables.py).
extern const int32_t noisealloc_pow43_q13[8192];

// Codes the granule: every field of gi (sfb_count set on entry; ix its
// 576 values) with part2_3_length <= budget.  xr_pow: 576 values of
// scratch.  *last_gain: the channel's last global gain, the search's start,
// updated.  Returns the largest excess of a band's noise over its allowed
// noise in the result (L8): <= 0 when every band is within; positive also
// when the level kept a first result that spends the budget unmeasured.
// With in->spend_rest, a result with a band over that leaves more than a
// sixteenth of the budget takes finer gains and then finer scalefactors of
// the bands over while they fit (the second coding of a frame that would
// stuff: a few more trials per granule).
int32_t noisealloc_granule(const DspTable* dsp, const NoiseAllocInput* in, GranuleInfo* gi, int32_t* xr_pow,
                           int32_t* last_gain);

// For the rate modes: codes the granule at its noise target, the allowed
// noise in->thr (already raised by the mode's offset): every segment at the
// coarsest step that keeps its noise at or under it, the scalefactors
// carrying the differences (in->gr0 the target coding's granule 0); that
// sizes it.  last_need: per segment, the gain the channel's last coded
// granule needed less its allowed noise / 128 (the search starts there plus
// this granule's), updated.  Then codes it again with the outer loop of
// noisealloc_granule (in->iterations, granule 0 sz->gr0) within the target's
// bits plus sz->carry_bits (0..4095), on the lines as prepared once for both.
// gi gets the second coding; *last_gain starts its gain search at the
// target's global gain plus sz->gain_offset and is updated.  False (gi
// unspecified, xr_pow spent, *last_gain untouched) when the format cannot
// reach the target or it takes more than in->budget bits.
struct NoiseAllocSizing {
    const GranuleInfo* gr0;    // granule 0 of the second coding when this is granule 1 of two long ones
    int32_t carry_bits;        // bits the frame's earlier granules were granted and did not spend (may be negative)
    int32_t gain_offset;       // global-gain steps from the target's gain to the search's start
    GranuleInfo* target_copy;  // when not null: the target coding's fields
    bool quick_need;           // each band's gain from one noise measurement where it lies near the last granule's
                               // (within a step of the exact search's), instead of the exact search
    bool idle_coarse;          // where bands need no step, also the coarsest global gain the format holds, the
                               // target coding of fewer bits kept
};
struct NoiseAllocSized {
    int32_t target_bits;  // part2_3_length of the target coding
    int32_t target_gain;  // its global gain
    int32_t first_gain;   // the outer loop's first global gain (the smallest that fits before amplification), 46 when none fits
};
bool noisealloc_granule_sized(const DspTable* dsp, const NoiseAllocInput* in, const NoiseAllocSizing* sz, GranuleInfo* gi,
                              int32_t* xr_pow, int16_t* last_need, int32_t* last_gain, NoiseAllocSized* out);

}  // namespace mp3
