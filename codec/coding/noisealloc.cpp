#include "coding/noisealloc.h"

#include <string.h>

#include "base/fixedpoint.h"
#include "coding/huffman.h"
#include "coding/ratecontrol.h"
#include "coding/tables.h"

namespace mp3 {

namespace {

// global_gain + 210 must fit the 8-bit side-information field.
constexpr int32_t kGainMin = -210;
constexpr int32_t kGainMax = NOISEALLOC_GAIN_MAX;
constexpr int32_t kMaxSegments = 3 * SHORT_BANDS;
constexpr int32_t kNoGain = INT32_MIN;

// Refinements of a granule whose bits are left after every band is under
// its allowed noise.
constexpr int32_t kRefinements = 8;
// A trial's bits count as spent at 31/32 of what it may take: one gain
// step more would not fit.
constexpr int32_t kSpentNum = 31, kSpentDen = 32;
// A trial after NoiseAllocInput::plain_iterations amplifications is kept
// only below kExtraKeepNum / kExtraKeepDen of the best total noise-to-mask
// ratio: those amplifications mostly move noise between the bands, and a
// small gain in the sum does not pay for it (docs/tuning.md).
constexpr uint64_t kExtraKeepNum = 7, kExtraKeepDen = 8;
// A refinement steps by two while less than 4/5 of the bits are spent, by
// one after; it refines the bands whose largest value is below
// kRefineMaxValue (a quarter of the format's 8191: room for the steps).
constexpr int32_t kRefineFastNum = 4, kRefineFastDen = 5;
constexpr int32_t kRefineMaxValue = 2048;
// spend_rest runs on a result that leaves more than 1/16 of its budget.
constexpr int32_t kRestNum = 15, kRestDen = 16;
// A gain step raises a band's noise by about 128 L8 (a quarter of a factor
// 2 in amplitude is half a factor 2 in energy).
constexpr int32_t kNoisePerGainStep = 128;
// segment_target_gain_quick keeps its one measurement when the noise at the
// guess lies within these gain steps of the target (finer: positive).
constexpr int32_t kQuickStepsMin = -2, kQuickStepsMax = 3;

// floor(l8 / kNoisePerGainStep): the gain steps of a noise difference.
inline int32_t noise_gain_steps(int32_t l8) {
    return l8 >= 0 ? l8 / kNoisePerGainStep : -((-l8 + kNoisePerGainStep - 1) / kNoisePerGainStep);
}

// slen1 / slen2 of each scalefac_compress value.
const uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
const uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// Exponent units in Q16 of the 3/4-power domain: one scalefactor step
// (half a factor 2 in amplitude, times scalefac_scale + 1), one
// subblock_gain step (a factor 4), one global_gain step (a quarter of 2).
constexpr int32_t kSfUnit = 24576;     // 0.375
constexpr int32_t kSubblockUnit = 98304;  // 1.5
constexpr int32_t kGainUnit = 12288;   // 0.1875


// Quantized magnitude of a Q12 product: nearest integer of t - 0.0946.
constexpr int32_t kRoundQ12 = 1661;  // (0.5 - 0.0946) * 4096
constexpr int32_t kMaxProduct = 8191 * 4096 + 4096 - kRoundQ12 - 1;  // largest t giving 8191

// 2^d with 14 fraction bits for a Q16 exponent d; false when d is 15 or
// more (the product would not fit).
inline bool step_multiplier(int32_t d, int32_t* m) {
    if (d > 0) {
        const int32_t e = d >> 16;
        if (e > 14) return false;
        *m = exp2_q((int32_t)(((uint32_t)d << 16) >> 1)) >> (15 - e);
    } else {
        const int32_t u = -d;
        *m = exp2_neg_q(u >> 16, (int32_t)(((uint32_t)u << 16) >> 1)) >> 17;
    }
    return true;
}

// One granule's allocation: the spectrum it codes, its segments (long: band;
// short: band and window, in coding order), the allowed noise of each, and
// the amplification being tried.
struct Granule {
    const DspTable* dsp;
    const ChannelState* cs;
    int32_t gr;
    int32_t* xr_pow;     // scratch: the 3/4 powers of the coded lines
    int32_t* last_gain;  // the channel's last global gain, in and out
    GranuleInfo* gi;
    GranuleBlock blk;  // the granule's block type and band tables
    bool is_short;
    int32_t lines;   // coded lines
    int32_t pow_shift;  // xr_pow holds the 3/4 powers times 2^pow_shift (peak in [2^26, 2^27))
    int32_t a16[GRANULE_SAMPLES];      // 16 |xr_pow|, below 2^31 by the normalisation
    int32_t seg_peak[kMaxSegments];    // largest a16 of each segment
    int32_t seg_max[kMaxSegments];     // largest |ix| of each segment (a trial's)
    uint64_t seg_energy[kMaxSegments];  // sum of x * x / 256 over each segment
    int32_t absx[GRANULE_SAMPLES];      // |xr|
    uint8_t pairs[GRANULE_SAMPLES / 2];  // a trial's pair entries (HuffScan)
    int32_t nseg;
    int16_t seg_start[kMaxSegments + 1];
    int32_t thr[kMaxSegments];    // allowed noise, L8
    int32_t amp[kMaxSegments];    // amplification, scalefactor steps at scalefac_scale 0
    int32_t expo[kMaxSegments];   // Q16 exponent of each segment
    int32_t over[kMaxSegments];   // noise minus allowed noise, L8
    int32_t xr[GRANULE_SAMPLES];  // the spectrum (ix overwrites the working copy)
    int32_t best_ix[GRANULE_SAMPLES];
    GranuleInfo best;
    int32_t best_amp[kMaxSegments];  // the amplification of best
    int32_t best_score;
    int32_t best_max;
    uint8_t tried[kGainMax - kGainMin + 1];  // 0 untried, 1 fits, 2 does not
    const GranuleInfo* gr0;  // granule 0 of the channel when this is granule 1 of two long ones
    bool low_rate;           // the scalefactor format of the low sampling rates
    int32_t plain_iterations;  // NoiseAllocInput's
    int32_t first_gain;      // the outer loop's first gain (before any amplification); kGainMax + 1 when none fit
    // The gain whose fitting trial gi, ix, pairs and seg_max describe
    // (kNoGain while a trial changes them or after one that did not fit),
    // and the fields of the search's last fitting trial with its gain.
    int32_t fit_gain;
    int32_t snap_gain;
    GranuleInfo snap;
    // A segment's ix and seg_max are a function of its exponent less the
    // global gain alone, and so is its noise: the outer loop measures most
    // segments again at the exponent they had.  quant_d: the exponent each
    // segment's lines were last quantized at; noise_d, noise_l8: the
    // exponent and log2 noise (L8) of the segment's last measurement.
    // kNoExponent where unknown.
    int32_t quant_d[kMaxSegments];
    int32_t noise_d[kMaxSegments];
    int32_t noise_l8[kMaxSegments];
};

constexpr int32_t kNoExponent = INT32_MIN;

// ix or seg_max written other than by quantize_at: no segment's lines are known.
inline void forget_quantized(Granule& a) {
    for (int32_t k = 0; k < a.nseg; ++k) a.quant_d[k] = kNoExponent;
}

inline int32_t segment_band(const Granule& a, int32_t k) { return a.is_short ? k / 3 : k; }
inline int32_t segment_window(const Granule& a, int32_t k) { return a.is_short ? k % 3 : 0; }
// Whether the segment carries a scalefactor (the last band never does).
inline bool amplifiable(const Granule& a, int32_t k) {
    return a.is_short ? segment_band(a, k) < SHORT_BANDS - 1 : k < LONG_BANDS - 1;
}

// Sets scalefac_l/s, scalefac_scale, preflag and subblock_gain for the
// amplifications; false (fields clamped) when the format cannot hold them.
bool encode_amplification(Granule& a) {
    GranuleInfo* gi = a.gi;
    for (int32_t scale = 0; scale < 2; ++scale) {
        const int32_t u = scale + 1;
        if (!a.is_short) {
            bool pre = a.nseg > 11;
            for (int32_t b = 11; b < a.nseg && b < 21; ++b)
                if (a.amp[b] < pretab[b] * u) pre = false;
            bool fits = false;
            // The low rates' preflag narrows the fields (row 2: 3 and 2
            // bits): where they do not hold the values, without preflag.
            for (int32_t pass = 0; pass < 2 && !fits; ++pass) {
                if (pass == 1 && !(pre && a.low_rate)) break;
                if (pass == 1) pre = false;
                const int32_t lim_lo = pre && a.low_rate ? 7 : 15, lim_hi = pre && a.low_rate ? 3 : 7;
                fits = true;
                for (int32_t b = 0; b < 21; ++b) {
                    const int32_t v = b < a.nseg ? a.amp[b] - (pre ? pretab[b] * u : 0) : 0;
                    const int32_t sf = v > 0 ? (v + u - 1) / u : 0;
                    gi->scalefac_l[b] = sf;
                    if (sf > (b < 11 ? lim_lo : lim_hi)) fits = false;
                }
            }
            gi->scalefac_l[21] = 0;
            gi->preflag = pre ? 1 : 0;
            gi->scalefac_scale = scale;
            if (fits) return true;
        } else {
            bool fits = true;
            for (int32_t w = 0; w < 3; ++w) {
                int32_t s = 0;
                for (; s < 8; ++s) {
                    bool ok = true;
                    for (int32_t b = 0; b < SHORT_BANDS - 1 && 3 * b + w < a.nseg; ++b) {
                        const int32_t v = a.amp[3 * b + w] - 4 * s;
                        if ((v > 0 ? (v + u - 1) / u : 0) > (b < 6 ? 15 : 7)) ok = false;
                    }
                    if (ok) break;
                }
                if (s == 8) {
                    s = 7;
                    fits = false;
                }
                gi->subblock_gain[w] = s;
                for (int32_t b = 0; b < SHORT_BANDS; ++b) {
                    const int32_t v = b < SHORT_BANDS - 1 && 3 * b + w < a.nseg ? a.amp[3 * b + w] - 4 * s : 0;
                    gi->scalefac_s[b][w] = v > 0 ? (v + u - 1) / u : 0;
                }
            }
            gi->preflag = 0;
            gi->scalefac_scale = scale;
            if (fits) return true;
        }
    }
    // Clamp to the fields' ranges at scalefac_scale 1.
    if (!a.is_short) {
        const bool narrow = gi->preflag && a.low_rate;
        for (int32_t b = 0; b < 21; ++b) {
            const int32_t lim = b < 11 ? (narrow ? 7 : 15) : (narrow ? 3 : 7);
            if (gi->scalefac_l[b] > lim) gi->scalefac_l[b] = lim;
        }
    } else {
        for (int32_t b = 0; b < SHORT_BANDS; ++b)
            for (int32_t w = 0; w < 3; ++w) {
                const int32_t lim = b < 6 ? 15 : 7;
                if (gi->scalefac_s[b][w] > lim) gi->scalefac_s[b][w] = lim;
            }
    }
    return false;
}

// The exponent of every segment from the granule's scalefactor fields.
void segment_exponents(Granule& a) {
    const GranuleInfo* gi = a.gi;
    const int32_t u = gi->scalefac_scale + 1;
    for (int32_t k = 0; k < a.nseg; ++k) {
        if (a.is_short) {
            const int32_t b = k / 3, w = k % 3;
            a.expo[k] = u * gi->scalefac_s[b][w] * kSfUnit + gi->subblock_gain[w] * kSubblockUnit;
        } else {
            a.expo[k] = u * (gi->scalefac_l[k] + gi->preflag * pretab[k]) * kSfUnit;
        }
    }
}

// scalefac_compress with the fewest scalefactor bits that holds the fields;
// scfsi of granule 1 where its long groups equal granule 0's.  Sets slen1,
// slen2, scfsi, part2_bits.
// The low rates: the row and widths of the fewest bits.  Without preflag
// rows 0 and 1 are tried, with it row 2.
void choose_compress_low_rate(Granule& a) {
    GranuleInfo* gi = a.gi;
    const int32_t kind = a.is_short ? 1 : 0;
    int32_t values[3 * SHORT_BANDS];
    const int32_t n = a.is_short ? 3 * (SHORT_BANDS - 1) : LONG_BANDS - 1;
    for (int32_t k = 0; k < n; ++k) values[k] = a.is_short ? gi->scalefac_s[k / 3][k % 3] : gi->scalefac_l[k];
    static const int32_t kMaxSlen[3][4] = {{4, 4, 3, 3}, {4, 4, 3, 0}, {3, 2, 0, 0}};
    int32_t best_bits = -1, best_sfc = 0;
    for (int32_t row = gi->preflag ? 2 : 0; row < (gi->preflag ? 3 : 2); ++row) {
        int32_t slen[4], bits = 0, k = 0;
        bool ok = true;
        for (int32_t p = 0; p < 4; ++p) {
            int32_t m = 0;
            const int32_t count = sfb_partitions[row][kind][p];
            for (int32_t j = 0; j < count; ++j, ++k)
                if (values[k] > m) m = values[k];
            int32_t w = 0;
            while ((1 << w) <= m) ++w;
            if (w > kMaxSlen[row][p]) ok = false, w = kMaxSlen[row][p];
            slen[p] = w;
            bits += count * w;
        }
        if (ok && (best_bits < 0 || bits < best_bits)) best_bits = bits, best_sfc = low_rate_compress(row, slen);
        // Values beyond the fields (clamped by encode_amplification to row
        // 0's or 2's) keep the widest form.
        if (!ok && best_bits < 0 && row == (gi->preflag ? 2 : 0)) best_sfc = low_rate_compress(row, slen);
    }
    int32_t slen[4];
    const int32_t row = low_rate_slen(best_sfc, slen);
    int32_t bits = 0;
    for (int32_t p = 0; p < 4; ++p) bits += sfb_partitions[row][kind][p] * slen[p];
    gi->scalefac_compress = best_sfc;
    gi->slen1 = slen[0];
    gi->slen2 = slen[1];
    for (int32_t g = 0; g < 4; ++g) gi->scfsi[g] = 0;
    gi->part2_bits = bits;
}

void choose_compress(Granule& a) {
    GranuleInfo* gi = a.gi;
    if (a.low_rate) {
        choose_compress_low_rate(a);
        return;
    }
    int32_t max1 = 0, max2 = 0;
    int32_t n1 = 0, n2 = 0;  // scalefactors sent with slen1 / slen2
    if (a.is_short) {
        for (int32_t b = 0; b < SHORT_BANDS - 1; ++b)
            for (int32_t w = 0; w < 3; ++w) {
                int32_t& m = b < 6 ? max1 : max2;
                if (gi->scalefac_s[b][w] > m) m = gi->scalefac_s[b][w];
            }
        n1 = n2 = 18;
        for (int32_t g = 0; g < 4; ++g) gi->scfsi[g] = 0;
    } else {
        for (int32_t g = 0; g < 4; ++g) {
            bool same = a.gr0 != nullptr;
            for (int32_t b = kScfsiGroupStart[g]; same && b < kScfsiGroupStart[g + 1]; ++b)
                if (gi->scalefac_l[b] != a.gr0->scalefac_l[b]) same = false;
            gi->scfsi[g] = same ? 1 : 0;
            if (same) continue;
            for (int32_t b = kScfsiGroupStart[g]; b < kScfsiGroupStart[g + 1]; ++b) {
                int32_t& m = g < 2 ? max1 : max2;
                if (gi->scalefac_l[b] > m) m = gi->scalefac_l[b];
            }
            (g < 2 ? n1 : n2) += kScfsiGroupStart[g + 1] - kScfsiGroupStart[g];
        }
    }
    int32_t best = -1, best_bits = 0;
    for (int32_t c = 0; c < 16; ++c) {
        if (max1 >= (1 << kSlen1[c]) || max2 >= (1 << kSlen2[c])) continue;
        const int32_t bits = n1 * kSlen1[c] + n2 * kSlen2[c];
        if (best < 0 || bits < best_bits) best = c, best_bits = bits;
    }
    if (best < 0) best = 15;  // the fields are clamped to fit 15
    gi->scalefac_compress = best;
    gi->slen1 = kSlen1[best];
    gi->slen2 = kSlen2[best];
    gi->part2_bits = part2_length(gi, a.cs, a.gr);
}

// Quantizes at `gain` (ix, pairs, seg_max and global_gain): false when a
// segment's step is out of the format's or the multiplier's range.
bool quantize_at(Granule& a, int32_t gain) {
    GranuleInfo* gi = a.gi;
    a.fit_gain = kNoGain;
    gi->global_gain = gain;
    const int32_t g = gain * kGainUnit;
    const int32_t* xr_pow = a.xr_pow;
    int32_t* ix = gi->ix;
    // Every segment's multiplier is checked before any line is written: a
    // refused trial leaves ix as it was (no caller reads it then).
    int32_t mul[kMaxSegments];
    // Neighbouring segments mostly share their exponent (all do before any
    // amplification): the last multiplier is reused for the same exponent.
    int32_t last_d = 0, m = 0;
    bool have_m = false;
    const int32_t shifted = g + a.pow_shift * 65536;
    for (int32_t k = 0; k < a.nseg; ++k) {
        a.quant_d[k] = a.expo[k] - g;  // all forgotten if a later segment refuses the gain
        const int32_t d = a.expo[k] - shifted;
        if (!have_m || d != last_d) {
            if (!step_multiplier(d, &m)) {
                forget_quantized(a);  // seg_max partly written
                return false;
            }
            last_d = d;
            have_m = true;
        }
        // t = 16 |xr_pow| m / 2^31 (exact), the magnitude in Q12; the
        // quantizer is monotone, so the segment's peak decides whether all
        // its lines are 0 or one of them passes 8191.
        const int64_t peak_t = ((int64_t)a.seg_peak[k] * m) >> 31;
        if (peak_t + kRoundQ12 < 4096) {  // all 0: the multiplier 0 gives exactly that
            mul[k] = 0;
            a.seg_max[k] = 0;
            continue;
        }
        if (peak_t > kMaxProduct) {
            forget_quantized(a);
            return false;
        }
        a.seg_max[k] = (int32_t)(peak_t + kRoundQ12) >> 12;
        mul[k] = m;
    }
    // Widths are even; every line's product is at most its segment's peak's.
    // The all-zero segments above the last coded one are cleared, as their
    // multiplier 0 would leave them.
    int32_t coded = a.nseg;
    while (coded > 0 && mul[coded - 1] == 0) --coded;
    a.dsp->psy_quantize_granule(xr_pow, a.a16, ix, a.pairs, a.seg_start, mul, coded);
    const int32_t j0 = a.seg_start[coded], j1 = a.seg_start[a.nseg];
    memset(ix + j0, 0, sizeof(int32_t) * (size_t)(j1 - j0));
    memset(a.pairs + j0 / 2, 0, (size_t)(j1 - j0) / 2);  // widths are even
    return true;
}

// Quantizes at `gain` and counts the Huffman bits: true when they are at
// most `limit` (ix and every Huffman field then describe the trial).
bool trial(Granule& a, int32_t gain, int32_t limit) {
    if (!quantize_at(a, gain)) return false;
    // Bit count that stops once the bits are certain to exceed the limit.
    const HuffScan scan = {a.pairs, a.seg_max, a.seg_start, a.nseg};
    if (count_huffman_scan(a.dsp, a.gi, a.blk, &scan, limit) > limit) return false;
    a.fit_gain = gain;
    return true;
}

bool trial_cached(Granule& a, int32_t gain, int32_t limit) {
    uint8_t& t = a.tried[gain - kGainMin];
    if (t == 0) {
        t = trial(a, gain, limit) ? 1 : 2;
        if (t == 1) {
            a.snap = *a.gi;
            a.snap_gain = gain;
        }
    }
    return t == 1;
}

// The smallest gain whose bits fit `limit`, searched outward from `start`
// by doubling steps and then by halving; on return ix and the fields are
// that trial's.  False when even kGainMax does not fit.
bool search_gain(Granule& a, int32_t start, int32_t limit) {
    memset(a.tried, 0, sizeof(a.tried));
    a.snap_gain = kNoGain;
    start = clamp_i32(start, kGainMin, kGainMax);
    int32_t lo, hi;  // lo does not fit (or is below the range), hi fits
    if (trial_cached(a, start, limit)) {
        hi = start;
        int32_t step = 1;
        lo = start - 1;
        while (lo >= kGainMin && trial_cached(a, lo, limit)) {
            hi = lo;
            step *= 2;
            lo = hi - step;
        }
        if (lo < kGainMin) lo = kGainMin - 1;
    } else {
        lo = start;
        int32_t step = 1;
        hi = start + 1;
        for (;;) {
            if (hi > kGainMax) {
                if (lo == kGainMax || !trial_cached(a, kGainMax, limit)) return false;
                hi = kGainMax;
                break;
            }
            if (trial_cached(a, hi, limit)) break;
            lo = hi;
            step *= 2;
            hi = lo + step;
        }
    }
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (trial_cached(a, mid, limit)) hi = mid; else lo = mid;
    }
    // The last trial run may not be hi's: then quantize at hi again and take
    // the fields its count gave (a trial's count sets the same fields each
    // time it fits, and only trials ran since).  When it is, gi holds them.
    if (a.fit_gain != hi) {
        if (a.snap_gain == hi && quantize_at(a, hi)) {
            *a.gi = a.snap;
            a.fit_gain = hi;
        } else {
            trial(a, hi, limit);
        }
    }
    return true;
}

// The dequantizer's scale of exponent difference d (Q16): 2^E as a Q29
// mantissa and a shift (left when negative), E = 20 - (4/3)(d + 6); a
// line's dequantized magnitude is pow43 (Q13) * mant >> shift
// (psy_noise_sum).
inline void dequant_scale(int32_t d, int32_t* mant, int32_t* shift) {
    const int64_t e16 = (int64_t)20 * 65536 - ((int64_t)4 * (d + 6 * 65536)) / 3;
    *mant = exp2_q((int32_t)((e16 & 0xFFFF) << 15));  // Q29
    *shift = 29 - (int32_t)(e16 >> 16);
}

// Noise of every segment against its allowed noise (over, L8); returns the
// sum of the positive excesses and sets *max_over.
int32_t measure_noise(Granule& a, int32_t* max_over) {
    const GranuleInfo* gi = a.gi;
    const int32_t g = gi->global_gain * kGainUnit;
    int32_t sum = 0, mx = INT32_MIN;
    // The dequantizer's mantissa and shift of the last exponent, reused by
    // the segments that share it.
    int32_t last_d = 0, mant = 0, shift = 0;
    bool have_d = false;
    for (int32_t k = 0; k < a.nseg; ++k) {
        const int32_t d = a.expo[k] - g;
        int32_t l8;
        if (a.quant_d[k] == d && a.noise_d[k] == d) {
            l8 = a.noise_l8[k];
        } else if (a.seg_max[k] == 0) {  // every line quantized to 0: the noise is the signal
            l8 = log2_q8_u64(a.seg_energy[k]);
        } else {
            // Dequantized magnitude: 2^33 q^(4/3) 2^(-(4/3)(d + 6)), d the
            // segment's exponent: pow43 (Q13) * 2^E, E = 20 - (4/3)(d + 6).
            if (!have_d || d != last_d) {
                dequant_scale(d, &mant, &shift);
                last_d = d;
                have_d = true;
            }
            const int32_t j0 = a.seg_start[k];
            l8 = log2_q8_u64(a.dsp->psy_noise_sum(a.absx + j0, gi->ix + j0, noisealloc_pow43_q13,
                                                   a.seg_start[k + 1] - j0, mant, shift));
        }
        if (a.quant_d[k] == d) {
            a.noise_d[k] = d;
            a.noise_l8[k] = l8;
        }
        const int32_t o = l8 - a.thr[k];
        a.over[k] = o;
        if (o > 0) sum += o;
        if (o > mx) mx = o;
    }
    *max_over = mx;
    return sum;
}

// The total noise-to-mask ratio of the last measurement: the sum over the
// segments of noise / allowed noise (linear, Q16; each ratio taken within
// 2^-16..2^16), which also sees the noise of the segments within their
// allowed noise, where the sum of excesses does not.
uint64_t total_nmr(const Granule& a) {
    uint64_t sum = 0;
    for (int32_t k = 0; k < a.nseg; ++k) {
        int32_t o = a.over[k];
        if (o < -16 * 256) o = -16 * 256;
        if (o > 16 * 256 - 1) o = 16 * 256 - 1;
        const int32_t e = o >> 8;                        // floor of log2
        const int32_t v = exp2_q((o & 255) << 23) >> 13;  // 2^fraction, Q16
        sum += e >= 0 ? (uint64_t)v << e : (uint64_t)(v >> -e);
    }
    return sum;
}

// The granule's lines prepared for trials and noise measurements: the 3/4
// powers normalised so that the peak lies in [2^26, 2^27) (the multipliers
// stay in range however quiet the granule; the quantizer sees the same
// products, its exponents lowered by the shift), xr_pow, a16, |xr|, each
// segment's peak and energy; ix zeroed.
void prepare_lines(Granule& a) {
    GranuleInfo* gi = a.gi;
    int32_t raw_peak[kMaxSegments];  // largest |xr_pow| of each segment before the shift
    a.pow_shift = 0;
    for (int32_t k = 0; k < a.nseg; ++k) raw_peak[k] = 0;
    if (a.lines > 0) {
        // The table's 3/4 powers are pow34_block's; its a16 is rebuilt
        // below from the normalised values.
        a.dsp->xr_pow_segments(a.xr, a.xr_pow, a.a16, a.seg_start, a.nseg, raw_peak);
        int32_t peak = 0;
        for (int32_t k = 0; k < a.nseg; ++k) peak = raw_peak[k] > peak ? raw_peak[k] : peak;
        if (peak > 0) {
            while (peak < (1 << 26)) peak <<= 1, ++a.pow_shift;
            while (peak >= (1 << 27)) peak >>= 1, --a.pow_shift;
        }
    }
    // A shift of 0 leaves every value as it is (all are 0 when the peak is).
    a.dsp->psy_prepare_lines(a.xr, a.xr_pow, a.a16, a.absx, a.seg_start, a.nseg, a.pow_shift, a.seg_energy);
    // The shift is monotone and exact below 2^27: a segment's largest a16 is
    // 16 times its shifted peak.
    for (int32_t k = 0; k < a.nseg; ++k) {
        const int32_t v = raw_peak[k];
        a.seg_peak[k] = 16 * (a.pow_shift >= 0 ? v << a.pow_shift : v >> -a.pow_shift);
    }
    memset(gi->ix, 0, sizeof(int32_t) * (size_t)a.lines);
    forget_quantized(a);
    for (int32_t k = 0; k < a.nseg; ++k) a.noise_d[k] = kNoExponent;
}

// gi's fields and lines as the best result (best, best_ix).
inline void save_best(Granule& a) {
    a.best = *a.gi;
    memcpy(a.best_ix, a.gi->ix, sizeof(int32_t) * (size_t)a.lines);
}

// When the best result still has a band over its allowed noise and leaves
// more than a sixteenth of the budget unspent (an amplified trial searched
// from a coarser gain, or one gain step costs more than is left), the bits
// go to finer global gains on its amplification while they fit, then to
// the bands still over, one scalefactor step each, while they fit; best,
// best_max and best_score follow.
void spend_rest(Granule& a, int32_t budget) {
    GranuleInfo* gi = a.gi;
    if (a.best_max <= 0 || (a.best.part2_bits + a.best.huff_bits) * kRestDen >= budget * kRestNum) return;
    memcpy(a.amp, a.best_amp, sizeof(int32_t) * (size_t)a.nseg);
    encode_amplification(a);
    segment_exponents(a);
    choose_compress(a);
    int32_t g = a.best.global_gain;
    while (g > kGainMin && trial(a, g - 1, budget - gi->part2_bits)) --g;
    bool changed = g != a.best.global_gain;
    trial(a, g, budget - gi->part2_bits);
    int32_t max_over;
    measure_noise(a, &max_over);
    for (int32_t k = 0; k < a.nseg && max_over > 0; ++k) {
        if (!amplifiable(a, k) || a.over[k] <= 0) continue;
        ++a.amp[k];
        const bool representable = encode_amplification(a);
        segment_exponents(a);
        choose_compress(a);
        const int32_t limit = budget - gi->part2_bits;
        if (representable && limit >= 0 && trial(a, g, limit)) {
            changed = true;
            measure_noise(a, &max_over);
        } else {
            --a.amp[k];
        }
    }
    if (!changed) return;
    // The accepted state again for its fields (a refused trial's are left).
    encode_amplification(a);
    segment_exponents(a);
    choose_compress(a);
    trial(a, g, budget - gi->part2_bits);
    a.best_score = measure_noise(a, &max_over);
    a.best_max = max_over;
    save_best(a);
    memcpy(a.best_amp, a.amp, sizeof(int32_t) * (size_t)a.nseg);
}

// The outer loop over the prepared lines (prepare_lines); returns the
// largest excess of a segment's noise over its allowed noise (L8, <= 0 when
// all are within), kNotMeasured when a first result that spends its bits is
// kept unmeasured.  spend: spend_rest on the best result.
constexpr int32_t kNotMeasured = 1;
constexpr int32_t kAllOver = 1 << 20;  // nothing fits: every line is noise
// The gain search at the current amplification (limit: the Huffman bits
// it may take): from the channel's last gain on the first trial; after, as
// more amplification never needs fewer bits at one gain, upward from the
// last gain, or from the next one when the last trial (last_bits of
// last_limit) spent its bits (it would not fit again).
bool search_amplified(Granule& a, bool first, int32_t gain, int32_t last_bits, int32_t last_limit, int32_t limit) {
    if (first) {
        const bool found = search_gain(a, gain, limit);
        if (found) a.first_gain = a.gi->global_gain;
        return found;
    }
    memset(a.tried, 0, sizeof(a.tried));
    const int32_t from = last_bits * kSpentDen > last_limit * kSpentNum && gain < kGainMax ? gain + 1 : gain;
    for (int32_t g = from; g <= kGainMax; ++g)
        if (trial(a, g, limit)) return true;
    return false;
}

// The next amplification after a measured trial (max_over its largest
// excess): the bands above their allowed noise one step each, within the
// level's outer iterations.  When none is and the bits are not spent, the
// gain cannot go lower (the largest value would pass 8191): every band that
// does not hold it is refined, within kRefinements of their own.  False
// when the loop ends: no iteration left, nothing to amplify, or every band
// at once (which only stands for a smaller gain).
bool next_amplification(Granule& a, int32_t max_over, int32_t budget, int32_t iterations, int32_t* outer,
                        int32_t* refine) {
    const GranuleInfo* gi = a.gi;
    int32_t amplified = 0, candidates = 0;
    if (max_over > 0) {
        if (++*outer >= iterations) return false;
        for (int32_t k = 0; k < a.nseg; ++k) {
            if (!amplifiable(a, k)) continue;
            ++candidates;
            if (a.over[k] > 0) {
                ++a.amp[k];
                ++amplified;
            }
        }
    } else {
        const int32_t used = gi->part2_bits + gi->huff_bits;
        if (used * kSpentDen >= budget * kSpentNum || ++*refine > kRefinements) return false;
        const int32_t step = used * kRefineFastDen < budget * kRefineFastNum ? 2 : 1;
        for (int32_t k = 0; k < a.nseg; ++k) {
            if (!amplifiable(a, k)) continue;
            ++candidates;
            // seg_max is the largest |ix| of the segment (the fitting
            // trial's; the quantizer is monotone in the line).
            if (a.seg_max[k] < kRefineMaxValue) {
                a.amp[k] += step;
                ++amplified;
            }
        }
    }
    return amplified != 0 && amplified != candidates;
}

// gi as the best result (in gi already when best_in_gi), after spend_rest
// when spend; returns its largest excess.
int32_t keep_best(Granule& a, int32_t budget, bool spend, bool best_in_gi) {
    GranuleInfo* gi = a.gi;
    if (best_in_gi && spend) {
        save_best(a);
        best_in_gi = false;
    }
    if (spend) spend_rest(a, budget);
    if (!best_in_gi) {
        *gi = a.best;
        memcpy(gi->ix, a.best_ix, sizeof(int32_t) * (size_t)a.lines);
        forget_quantized(a);
    }
    *a.last_gain = gi->global_gain;
    return a.best_max;
}

// Nothing fits: silence with no scalefactors at the largest gain.
void code_silence(Granule& a) {
    GranuleInfo* gi = a.gi;
    gi->scalefac_compress = 0;
    gi->slen1 = gi->slen2 = 0;
    gi->scalefac_scale = 0;
    gi->preflag = 0;
    memset(gi->scalefac_l, 0, sizeof(gi->scalefac_l));
    memset(gi->scalefac_s, 0, sizeof(gi->scalefac_s));
    memset(gi->scfsi, 0, sizeof(gi->scfsi));
    for (int32_t w = 0; w < 3; ++w) gi->subblock_gain[w] = 0;
    gi->part2_bits = 0;
    gi->global_gain = kGainMax;
    for (int32_t j = 0; j < a.lines; ++j) gi->ix[j] = 0;
    forget_quantized(a);
    partition_spectrum(gi, a.blk);
    choose_region_counts(gi, a.blk);
    gi->huff_bits = count_bigvalue_bits(gi, a.blk) + gi->huff_bits;
}

int32_t search_granule(Granule& a, int32_t budget, int32_t iterations, bool spend) {
    GranuleInfo* gi = a.gi;
    for (int32_t k = 0; k < a.nseg; ++k) a.amp[k] = 0;
    for (int32_t w = 0; w < 3; ++w) gi->subblock_gain[w] = 0;

    bool have_best = false;
    uint64_t best_nmr = 0;
    int32_t gain = *a.last_gain;
    bool first = true;
    int32_t outer = 0, refine = 0;
    int32_t last_bits = 0, last_limit = 0;  // Huffman bits and limit of the last fitting trial
    // The best result's fields and lines are copied aside only when the loop
    // goes on to change gi (or spend_rest reads them): until then gi itself
    // holds them.  Its amplification is copied at once (amp changes first).
    bool best_in_gi = false;
    for (;;) {
        if (best_in_gi) {
            save_best(a);
            best_in_gi = false;
        }
        const bool representable = encode_amplification(a);
        segment_exponents(a);
        choose_compress(a);
        const int32_t limit = budget - gi->part2_bits;
        if (limit < 0) break;
        const bool found = search_amplified(a, first, gain, last_bits, last_limit, limit);
        first = false;
        if (!found) break;
        gain = gi->global_gain;
        last_bits = gi->huff_bits;
        last_limit = limit;
        // A level without outer iterations keeps a first result that spends
        // its bits as it is: nothing would follow its noise measurement.
        if (!have_best && iterations <= 1 && (gi->part2_bits + gi->huff_bits) * kSpentDen >= budget * kSpentNum) {
            *a.last_gain = gi->global_gain;
            return kNotMeasured;
        }
        int32_t max_over;
        const int32_t score = measure_noise(a, &max_over);
        const uint64_t nmr = total_nmr(a);
        const bool better = outer >= a.plain_iterations ? nmr * kExtraKeepDen < best_nmr * kExtraKeepNum
                                                         : nmr < best_nmr || (nmr == best_nmr && score < a.best_score);
        if (!have_best || better) {
            have_best = true;
            best_nmr = nmr;
            a.best_score = score;
            a.best_max = max_over;
            best_in_gi = true;
            memcpy(a.best_amp, a.amp, sizeof(int32_t) * (size_t)a.nseg);
        }
        if (!representable || !next_amplification(a, max_over, budget, iterations, &outer, &refine)) break;
    }
    if (have_best) return keep_best(a, budget, spend, best_in_gi);
    code_silence(a);
    return kAllOver;
}

// Codes one granule within `budget` bits (scalefactors and Huffman data);
// returns search_granule's excess.
int32_t code_granule(Granule& a, int32_t budget, int32_t iterations, bool spend) {
    prepare_lines(a);
    return search_granule(a, budget, iterations, spend);
}

// The working record of one granule: its segments (a band, or a band's
// window in a short block) with their thresholds, and a copy of its lines.
void granule_setup(const DspTable* dsp, const NoiseAllocInput* in, GranuleInfo* gi, int32_t* xr_pow,
                   int32_t* last_gain, Granule* g) {
    Granule& a = *g;
    a.dsp = dsp;
    a.cs = in->cs;
    a.gr = in->gr;
    a.xr_pow = xr_pow;
    a.last_gain = last_gain;
    a.gi = gi;
    a.blk = in->blk;
    a.is_short = in->blk.block_type == BLOCK_SHORT;
    const uint16_t* t = in->blk.sfb_table;
    const int32_t windows = a.is_short ? 3 : 1;
    a.nseg = gi->sfb_count * windows;
    int32_t pos = 0;
    for (int32_t k = 0; k < a.nseg; ++k) {
        const int32_t b = k / windows;
        a.seg_start[k] = (int16_t)pos;
        pos += t[b + 1] - t[b];
        a.thr[k] = in->thr[k];
    }
    a.seg_start[a.nseg] = (int16_t)pos;
    a.lines = pos;
    memcpy(a.xr, in->xr, sizeof(a.xr));
    a.gr0 = in->gr0;
    a.low_rate = in->low_rate;
    a.plain_iterations = in->plain_iterations;
    gi->bit_budget = in->budget;
}

}  // namespace

int32_t noisealloc_granule(const DspTable* dsp, const NoiseAllocInput* in, GranuleInfo* gi, int32_t* xr_pow,
                           int32_t* last_gain) {
    Granule a;
    granule_setup(dsp, in, gi, xr_pow, last_gain, &a);
    const int32_t over = code_granule(a, in->budget, in->iterations, in->spend_rest);
    gi->part2_3_length = gi->part2_bits + gi->huff_bits;
    if (!a.is_short) gi->subblock_gain[0] = gi->subblock_gain[1] = gi->subblock_gain[2] = 0;
    return over;
}

// ---------------------------------------------------------------------------
// Coding to a noise target, for the rate modes (ratemode.cpp): every band
// gets the coarsest quantizer step at which its noise stays at or under its
// allowed noise raised by an offset, the scalefactors carry the differences,
// and the granule takes the bits that costs.

namespace {

// The noise of segment k quantized with exponent difference d (Q16, the
// band's exponent less the global gain's) with the quantization of trial()
// and the noise of measure_noise(), a sum of x * x / 256; false when the
// step is too fine for the format (|ix| above 8191).  The kernels run on
// scratch (best_ix and pairs are not used when coding to a target).
bool segment_target_noise(Granule& a, int32_t k, int32_t d, uint64_t* noise) {
    int32_t m;
    if (!step_multiplier(d - a.pow_shift * 65536, &m)) return false;
    if ((((int64_t)a.seg_peak[k] * m) >> 31) > kMaxProduct) return false;
    int32_t mant, shift;
    dequant_scale(d, &mant, &shift);
    const int32_t j0 = a.seg_start[k], j1 = a.seg_start[k + 1];
    a.dsp->psy_quantize_run(a.xr_pow, a.a16, a.best_ix, a.pairs, j0, j1, m);
    *noise = a.dsp->psy_noise_sum(a.absx + j0, a.best_ix + j0, noisealloc_pow43_q13, j1 - j0, mant, shift);
    return true;
}

// Segment k at exponent difference d (segment_target_noise): 1 when its
// noise stays at or under a.thr[k], 0 when it does not, -1 when the step
// is too fine for the format.
int32_t segment_target_result(Granule& a, int32_t k, int32_t d) {
    uint64_t noise;
    if (!segment_target_noise(a, k, d, &noise)) return -1;
    return noise == 0 || log2_q8_u64(noise) <= a.thr[k] ? 1 : 0;
}

// The largest gain (kGainMin..kGainMax) at which segment k, unamplified,
// meets its target.  The noise grows with the gain and the format limits
// the fine end, so the gains that meet it form one range; when none does,
// the finest gain the format holds.  The search starts at `guess` (the
// segment's result in the channel's last granule) and widens its steps
// outward before it halves them: neighbouring granules mostly need nearly
// the same gain.  A segment whose energy is within its target needs none.
int32_t segment_target_gain(Granule& a, int32_t k, int32_t guess) {
    const int32_t u = kGainUnit;
    if (a.seg_energy[k] == 0 || log2_q8_u64(a.seg_energy[k]) <= a.thr[k]) return kGainMax;
    auto result = [&](int32_t g) { return segment_target_result(a, k, -g * u); };
    guess = clamp_i32(guess, kGainMin, kGainMax);
    // Largest gain that is not too noisy: lo is not (result r), hi is.
    int32_t lo, hi, r = result(guess);
    if (r != 0) {
        lo = guess;
        for (int32_t step = 1;; step *= 2) {
            hi = lo + step > kGainMax ? kGainMax : lo + step;
            const int32_t rh = result(hi);
            if (rh == 0) break;
            if (hi == kGainMax) return kGainMax;
            lo = hi, r = rh;
        }
    } else {
        hi = guess;
        for (int32_t step = 1;; step *= 2) {
            lo = hi - step < kGainMin ? kGainMin : hi - step;
            r = result(lo);
            if (r != 0) break;
            if (lo == kGainMin) return kGainMin;
            hi = lo;
        }
    }
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t rm = result(mid);
        if (rm != 0) lo = mid, r = rm; else hi = mid;
    }
    if (r == 1) return lo;
    // Too fine at lo and too noisy above: the finest gain that fits.
    return lo + 1;
}

// segment_target_gain from one measurement where it can: the noise at the
// guess, and the gain moved from there by a step per kNoisePerGainStep
// between it and the target (the result may then lie a step off the exact
// one).  Noise further from the target at the guess than kQuickStepsMin ..
// kQuickStepsMax steps, no noise at all, or a step too fine for the format:
// the exact search from the moved guess.  For sizing, where the coder after
// it spends the bits: one noise measurement per band instead of several.
int32_t segment_target_gain_quick(Granule& a, int32_t k, int32_t guess) {
    if (a.seg_energy[k] == 0 || log2_q8_u64(a.seg_energy[k]) <= a.thr[k]) return kGainMax;
    guess = clamp_i32(guess, kGainMin, kGainMax);
    uint64_t noise;
    if (!segment_target_noise(a, k, -guess * kGainUnit, &noise) || noise == 0) return segment_target_gain(a, k, guess);
    const int32_t room = a.thr[k] - log2_q8_u64(noise);  // > 0: the guess is finer than the target needs
    const int32_t steps = noise_gain_steps(room);
    if (steps < kQuickStepsMin || steps > kQuickStepsMax) return segment_target_gain(a, k, guess + steps);
    return clamp_i32(guess + steps, kGainMin, kGainMax);
}

// Each segment's gain at its noise target (need, kGainMax for one that
// needs no step), searched from the channel's last granule: the channel
// keeps the gain its last granule needed less its allowed noise in gain
// steps, and the search starts from that plus this granule's.  Returns the
// coarsest need (kGainMax when nothing needs coding: all zero).
int32_t segment_needs(Granule& a, int16_t* last_need, bool quick, int32_t* need) {
    int32_t top = kGainMin;
    bool any = false;
    for (int32_t k = 0; k < a.nseg; ++k) {
        const int32_t thr_steps = noise_gain_steps(a.thr[k]);
        need[k] = quick ? segment_target_gain_quick(a, k, last_need[k] + thr_steps)
                        : segment_target_gain(a, k, last_need[k] + thr_steps);
        if (need[k] < kGainMax) last_need[k] = (int16_t)(need[k] - thr_steps);
        if (need[k] < kGainMax) {
            any = true;
            if (need[k] > top) top = need[k];
        }
    }
    return any ? top : kGainMax;
}

// The amplifications of global gain g for the needs (every band at most its
// step; the last band has no scalefactor, short windows share their
// subblock gain): false when the format does not hold them.
bool target_fields_at(Granule& a, const int32_t* need, int32_t g) {
    for (int32_t k = 0; k < a.nseg; ++k) {
        const int32_t diff = g - need[k];
        a.amp[k] = amplifiable(a, k) && diff > 0 ? (diff + 1) / 2 : 0;
    }
    const bool representable = encode_amplification(a);
    segment_exponents(a);
    if (!representable) return false;
    for (int32_t k = 0; k < a.nseg; ++k)
        if (g - a.expo[k] / kGainUnit > need[k]) return false;
    return true;
}

// The granule coded at global gain g with the fields set by
// target_fields_at, within `limit` bits.
bool target_code_at(Granule& a, int32_t limit, int32_t g) {
    choose_compress(a);
    const int32_t huff_limit = limit - a.gi->part2_bits;
    if (huff_limit < 0) return false;
    // Lines too loud for a step: a coarser global gain (the noise only
    // falls short of the target in those bands).
    for (; g <= kGainMax; ++g) {
        bool loud = false;
        for (int32_t k = 0; k < a.nseg && !loud; ++k) {
            int32_t m;
            if (!step_multiplier(a.expo[k] - g * kGainUnit - a.pow_shift * 65536, &m) ||
                (((int64_t)a.seg_peak[k] * m) >> 31) > kMaxProduct)
                loud = true;
        }
        if (!loud) return trial(a, g, huff_limit);
    }
    return false;
}

// Bands within their target at any step (energy under it) take the global
// gain's step: with a fine global gain g they spend bits the target never
// asked for (one band needing a fine step can take several times the bits
// it takes with a coarser global gain).  The coarsest global gain whose
// amplifications the format holds is tried too, and the one of fewer bits
// kept; both meet the target.
bool target_code_idle_coarse(Granule& a, const int32_t* need, int32_t limit, int32_t g) {
    GranuleInfo* gi = a.gi;
    bool idle = false;
    for (int32_t k = 0; k < a.nseg; ++k)
        if (need[k] == kGainMax && a.seg_energy[k] != 0) idle = true;
    int32_t g2 = g;
    if (idle)
        while (g2 < kGainMax && target_fields_at(a, need, g2 + 1)) ++g2;
    if (g2 == g) {
        target_fields_at(a, need, g);
        return target_code_at(a, limit, g);
    }
    target_fields_at(a, need, g2);
    const bool coarse_ok = target_code_at(a, limit, g2);
    // gi->ix points at the channel's lines: the coarse trial's values wait
    // in best_ix (scratch here).
    const GranuleInfo coarse = *gi;
    const int32_t coarse_fit = a.fit_gain;
    if (coarse_ok) memcpy(a.best_ix, gi->ix, sizeof(int32_t) * (size_t)a.lines);
    const int32_t coarse_bits = coarse_ok ? gi->part2_bits + gi->huff_bits : limit + 1;
    target_fields_at(a, need, g);
    if (target_code_at(a, limit, g) && gi->part2_bits + gi->huff_bits <= coarse_bits) return true;
    if (!coarse_ok) return false;
    *gi = coarse;
    memcpy(gi->ix, a.best_ix, sizeof(int32_t) * (size_t)a.lines);
    forget_quantized(a);
    a.fit_gain = coarse_fit;
    return true;
}

// Codes the granule at its noise target; false (fields unspecified) when
// the format cannot reach it or it needs more than `limit` bits.  quick:
// each band's gain by segment_target_gain_quick; idle_coarse: also a
// coarser global gain where bands need no step (target_code_idle_coarse).
bool code_granule_to_target(Granule& a, int32_t limit, int16_t* last_need, bool quick, bool idle_coarse) {
    GranuleInfo* gi = a.gi;
    for (int32_t w = 0; w < 3; ++w) gi->subblock_gain[w] = 0;
    prepare_lines(a);
    int32_t need[kMaxSegments];
    // The coarsest global gain at or under the coarsest need that the
    // format holds.
    int32_t g = segment_needs(a, last_need, quick, need);
    for (; !target_fields_at(a, need, g); --g)
        if (g <= kGainMin) return false;
    if (!idle_coarse) return target_code_at(a, limit, g);
    return target_code_idle_coarse(a, need, limit, g);
}

}  // namespace

bool noisealloc_granule_sized(const DspTable* dsp, const NoiseAllocInput* in, const NoiseAllocSizing* sz, GranuleInfo* gi,
                              int32_t* xr_pow, int16_t* last_need, int32_t* last_gain, NoiseAllocSized* out) {
    Granule a;
    granule_setup(dsp, in, gi, xr_pow, last_gain, &a);
    if (!code_granule_to_target(a, in->budget, last_need, sz->quick_need, sz->idle_coarse)) return false;
    out->target_bits = gi->part2_bits + gi->huff_bits;
    out->target_gain = gi->global_gain;
    if (sz->target_copy) {
        *sz->target_copy = *gi;
        sz->target_copy->part2_3_length = out->target_bits;
    }
    // The outer loop on the lines as prepared for the target.
    int32_t budget = out->target_bits + sz->carry_bits;
    if (budget > kMaxPart23) budget = kMaxPart23;
    if (budget < 0) budget = 0;
    a.gr0 = sz->gr0;
    gi->bit_budget = budget;
    *last_gain = out->target_gain + sz->gain_offset;
    for (int32_t j = 0; j < a.lines; ++j) gi->ix[j] = 0;
    forget_quantized(a);
    a.first_gain = kGainMax + 1;
    search_granule(a, budget, in->iterations, false);
    out->first_gain = a.first_gain;
    gi->part2_3_length = gi->part2_bits + gi->huff_bits;
    if (!a.is_short) gi->subblock_gain[0] = gi->subblock_gain[1] = gi->subblock_gain[2] = 0;
    return true;
}

}  // namespace mp3
