#include "coding/quantize.h"

#include <string.h>

#include "base/fixedpoint.h"
#include "coding/huffman.h"
#include "base/dsp_kernels.h"
#include "base/dsp.h"
#include "coding/tables.h"

namespace mp3 {

namespace {

// global_gain + 210 must fit the 8-bit side-information field.
constexpr int32_t kGainMin = -210;
constexpr int32_t kGainMax = 45;

// The largest exponent table: 3 windows of 13 short bands (long: 22 bands).
constexpr int kMaxExponents = 3 * SHORT_BANDS;

// Q16 band exponents from the scalefactors: 0.375 per scalefactor unit, half
// a step in amplitude taken to the 3/4 power.
void band_exponents(const GranuleInfo* gi, bool is_short, int32_t* exponents) {
    const int32_t scale = gi->scalefac_scale + 1;
    if (is_short) {
        for (int32_t b = 0; b < gi->sfb_count; ++b)
            for (int w = 0; w < 3; ++w)
                exponents[3 * b + w] = mul_q31(scale * gi->scalefac_s[b][w] * 65536, 0x30000000);
        return;
    }
    for (int32_t b = 0; b < gi->sfb_count; ++b) {
        const int32_t v = (gi->preflag * pretab[b] + gi->scalefac_l[b]) * scale;
        exponents[b] = mul_q31(v * 65536, 0x30000000);
    }
}

// The quantizer's product for one line: t = mul_q31(16 |x|, m), x a 3/4
// power.  16 |x| does not fit 32 bits from 2^27 on: t is then 16 times the
// product (saturated), far beyond the largest magnitude whenever m is large
// enough for the line not to quantize to 0.
inline int32_t quantizer_product(int32_t xr_pow, int32_t m) {
    const int32_t a = sat_abs(xr_pow);
    if (a < (1 << 27)) return mul_q31(a * 16, m);
    const int32_t p = mul_q31(a, m);
    return p < (1 << 27) ? p * 16 : INT32_MAX;
}

// Huffman fields and huff_bits of the current quantization (ix).
void count_huffman_bits(GranuleInfo* gi, const GranuleBlock& blk) {
    partition_spectrum(gi, blk);
    choose_region_counts(gi, blk);
    gi->huff_bits = count_bigvalue_bits(gi, blk) + gi->huff_bits;
}

// The largest gain the side information can carry still does not fit:
// the granule's n coded lines are sent as silence at that gain.
void code_as_silence(GranuleInfo* gi, const GranuleBlock& blk, int32_t n) {
    for (int32_t j = 0; j < n; ++j) gi->ix[j] = 0;
    count_huffman_bits(gi, blk);
}

// Lines of the coded part: sfb_table[gr][sfb_count], three windows for short blocks.
int32_t coded_lines(const GranuleInfo* gi, const GranuleBlock& blk) {
    const int32_t b = blk.sfb_table[gi->sfb_count];
    return blk.block_type == BLOCK_SHORT ? 3 * b : b;
}

// The walk of both gain searches after a trial at *gain with the step
// already halved: a trial that does not fit raises the gain by the step (at
// least 1); one that fits lowers it by the step.  Both stay within
// [kGainMin, kGainMax].  GAIN_SILENCE when even the largest gain does not
// fit; GAIN_FOUND when a fitting trial ends the search (step spent, or the
// smallest gain, where every further trial repeats this one).
enum GainWalk { GAIN_NEXT, GAIN_FOUND, GAIN_SILENCE };

GainWalk walk_gain(int32_t* gain, int32_t* step, bool fits) {
    if (!fits) {
        if (*gain >= kGainMax) return GAIN_SILENCE;
        if (*step == 0) *step = 1;
        *gain += *step;
        if (*gain > kGainMax) *gain = kGainMax;
        return GAIN_NEXT;
    }
    if (*step == 0 || *gain <= kGainMin) return GAIN_FOUND;
    *gain -= *step;
    if (*gain < kGainMin) *gain = kGainMin;
    return GAIN_NEXT;
}

}  // namespace

void xr_pow_segments_plain(const int32_t* src, int32_t* dst, int32_t* a16, const int16_t* seg_start, int32_t nseg,
                           int32_t* peak) {
    const int32_t n = seg_start[nseg];
    if (n > 0) pow34_block(src, dst, n);
    for (int32_t k = 0; k < nseg; ++k) peak[k] = max_abs32(dst + seg_start[k], seg_start[k + 1] - seg_start[k]);
    for (int32_t j = 0; j < n; ++j) a16[j] = (int32_t)((uint32_t)sat_abs(dst[j]) << 4);
}

void quantize_segments_plain(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                             const QuantSegment* segs, int32_t count, int32_t store_ix) {
    for (int32_t k = 0; k < count; ++k) {
        const QuantSegment& sg = segs[k];
        if (sg.kind == QUANT_DONE) continue;
        const int32_t start = sg.start, end = sg.start + sg.width;
        for (int32_t j = start; j < end; j += 2) {
            int32_t q[2] = {0, 0};
            if (sg.kind == QUANT_VECTOR) {
                for (int i = 0; i < 2; ++i) {
                    const int32_t t = mul_q31(a16[j + i], sg.mul);
                    q[i] = t <= 387 ? 0 : (t - 387) >> 12;
                }
            }
            if (store_ix) {
                ix[j] = xr_pow[j] < 0 ? -q[0] : q[0];
                ix[j + 1] = xr_pow[j + 1] < 0 ? -q[1] : q[1];
            }
            pairs[j / 2] = (uint8_t)(16 * (q[0] < 15 ? q[0] : 15) + (q[1] < 15 ? q[1] : 15));
        }
    }
}

int32_t quantize_granule(GranuleInfo* gi, const GranuleBlock& blk, const int32_t* xr_pow, const int32_t* exponents) {
    const bool is_short = blk.block_type == BLOCK_SHORT;
    const uint16_t* sfb = blk.sfb_table;
    int32_t* ix = gi->ix;
    // 3/16 of the gain in Q16.
    const int32_t g = mul_q31(gi->global_gain * 65536, 0x18000000);
    const int32_t windows = is_short ? 3 : 1;
    int32_t pos = 0;
    for (int32_t b = 0; b < gi->sfb_count; ++b) {
        const int32_t width = sfb[b + 1] - sfb[b];
        for (int32_t w = 0; w < windows; ++w) {
            const int32_t d = exponents[windows * b + w] - g;
            // m = 2^d with 14 fraction bits.
            int32_t m;
            if (d > 0) {
                const int32_t e = d >> 16;
                if (e > 14) return 1;
                m = exp2_q((int32_t)(((uint32_t)d << 16) >> 1)) >> (15 - e);
            } else {
                const int32_t u = -d;
                m = exp2_neg_q(u >> 16, (int32_t)(((uint32_t)u << 16) >> 1)) >> 17;
            }
            const int32_t start = is_short ? pos : sfb[b];
            for (int32_t j = start; j < start + width; ++j) {
                const int32_t t = quantizer_product(xr_pow[j], m);
                int32_t q = t <= 387 ? 0 : (t - 387) >> 12;
                if (q > 8191) return 1;
                ix[j] = xr_pow[j] < 0 ? -q : q;
            }
            pos += width;
        }
    }
    return 0;
}

// The search as stated: every trial quantizes all coded lines and counts
// their Huffman bits in full.  The reference of search_fast (tests only).
void search_global_gain_reference(GranuleInfo* gi, const GranuleBlock& blk, int32_t* xr_pow) {
    const bool is_short = blk.block_type == BLOCK_SHORT;
    const int32_t n = coded_lines(gi, blk);
    if (n > 0) pow34_block(gi->ix, xr_pow, n);
    int32_t exponents[kMaxExponents];
    band_exponents(gi, is_short, exponents);

    if (gi->global_gain < kGainMin) gi->global_gain = kGainMin;
    if (gi->global_gain > kGainMax) gi->global_gain = kGainMax;
    int32_t step = 64;
    for (;;) {
        if (quantize_granule(gi, blk, xr_pow, exponents) == 1) {
            gi->huff_bits = gi->bit_budget + 10;  // counts as not fitting
        } else {
            count_huffman_bits(gi, blk);
        }
        step /= 2;
        const GainWalk w = walk_gain(&gi->global_gain, &step, gi->huff_bits <= gi->bit_budget);
        if (w == GAIN_SILENCE) code_as_silence(gi, blk, n);
        if (w != GAIN_NEXT) return;
    }
}

namespace {

// The search on the vector quantizer, with the same outcome bit for bit.
// The walk depends only on whether each trial fits, and the search ends
// directly after a fitting trial whose fields must be exact.  So:
//  - a trial stops counting as soon as its bits are certain to exceed the
//    budget (the counters' running sums only grow); fitting trials are
//    always counted in full;
//  - only a trial that would end the search if it fits (step spent, or the
//    smallest gain) stores its quantized values in ix;
//  - each segment's peak of |xr_pow| tells before quantizing whether all its
//    lines give 0 (the quantizer is monotone in |xr_pow|) or whether its
//    largest line exceeds 8191 (the trial fails);
//  - a gain tried before gives the same answer again, so it is not
//    quantized again unless its fields are needed at the end.
// The fields of gi a bit count sets (count_huffman_scan, or
// partition_spectrum, choose_region_counts and count_bigvalue_bits), kept
// for a trial the search may come back to.
struct HuffFields {
    int32_t big_values, count1_quads, zero_pairs, huff_bits, count1table_select;
    int32_t region0_count, region1_count;
    int32_t table_select[3];
};

HuffFields huff_fields(const GranuleInfo* gi) {
    return HuffFields{gi->big_values,    gi->count1_quads,  gi->zero_pairs,
                      gi->huff_bits,     gi->count1table_select, gi->region0_count,
                      gi->region1_count, {gi->table_select[0], gi->table_select[1], gi->table_select[2]}};
}

void set_huff_fields(GranuleInfo* gi, const HuffFields& f) {
    gi->big_values = f.big_values;
    gi->count1_quads = f.count1_quads;
    gi->zero_pairs = f.zero_pairs;
    gi->huff_bits = f.huff_bits;
    gi->count1table_select = f.count1table_select;
    gi->region0_count = f.region0_count;
    gi->region1_count = f.region1_count;
    for (int k = 0; k < 3; ++k) gi->table_select[k] = f.table_select[k];
}

// The multiplier of a trial's segment: 2^d with 14 fraction bits for the
// segment's Q16 exponent less the gain's, d; -1 when d reaches 15 (the
// trial cannot quantize that segment).
int32_t segment_multiplier(int32_t d) {
    if (d > 0) {
        const int32_t e = d >> 16;
        if (e > 14) return -1;
        return exp2_q((int32_t)(((uint32_t)d << 16) >> 1)) >> (15 - e);
    }
    const int32_t v = -d;
    return exp2_neg_q(v >> 16, (int32_t)(((uint32_t)v << 16) >> 1)) >> 17;
}

// mul_q31(a, b) for a, b >= 0 (no sign handling needed).
inline int32_t mul_q31_nonneg(int32_t a, int32_t b) {
    const int32_t ah = a >> 16, al = a & 0xFFFF, bh = b >> 16, bl = b & 0xFFFF;
    return 2 * ah * bh + ((ah * bl) >> 15) + ((al * bh) >> 15);
}

// Exponents and gains are whole multiples of 3/16 (4096 in Q16: 0.375 per
// scalefactor unit, 3/16 per gain step), so a search meets few distinct d:
// their multipliers are kept by d / 4096 over [-kMemoBias, 15 * 16), the
// range of gains at most 45 and exponents at least 0 where d stays below 15.
constexpr int32_t kMemoBias = 136;
constexpr int32_t kMemoSize = kMemoBias + 15 * 16;

struct FastSearch {
    const DspTable* dsp;
    const GranuleBlock& blk;
    int32_t* xr_pow;
    GranuleInfo* gi;
    int32_t nseg;
    int32_t exponents[kMaxExponents];
    // The distinct exponents (few: most bands share a scalefactor), and
    // which one each segment has: a trial takes one multiplier per exponent.
    int32_t nexp;
    int32_t exp_value[kMaxExponents];
    uint8_t exp_of[kMaxExponents];
    int32_t peak[kMaxExponents];    // largest |xr_pow| of each segment
    int32_t peak16[kMaxExponents];  // 16 times that below 2^27, else -1
    int32_t peak16_low[kMaxExponents];  // peak16, 0 for -1
    int32_t new_exp[kMaxExponents];     // 1 where segment k's exponent is not segment k - 1's, else 0
    bool any_done;                      // some peak16 is -1
    int16_t seg_start[kMaxExponents + 1];
    int32_t seg_max[kMaxExponents];
    // A trial's runs for the quantizer: consecutive segments of one kind
    // and, for QUANT_VECTOR, one multiplier are one run (fewer, longer runs:
    // less per-run work and fewer short tails); QUANT_DONE segments stay
    // apart.
    QuantSegment runs[kMaxExponents];
    int32_t memo[kMemoSize];           // segment_multiplier(4096 (i - kMemoBias)); 0 not yet known
    uint8_t pairs[GRANULE_SAMPLES / 2];
    int32_t a16[GRANULE_SAMPLES];  // 16 |xr_pow| where that is below 2^31
    // The last fitting trial: the fields its count set, and its quantized
    // values when it stored them into kept_ix.
    HuffFields fitted;
    int32_t fitted_gain = INT32_MIN;
    int32_t kept_gain = INT32_MIN;  // the gain whose values kept_ix holds
    int32_t kept_ix[GRANULE_SAMPLES];

    FastSearch(const DspTable* d, GranuleInfo* g, const GranuleBlock& b, int32_t* x)
        : dsp(d), blk(b), xr_pow(x), gi(g) {
        const bool is_short = blk.block_type == BLOCK_SHORT;
        const uint16_t* sfb = blk.sfb_table;
        const int32_t windows = is_short ? 3 : 1;
        nseg = windows * gi->sfb_count;
        band_exponents(gi, is_short, exponents);
        int32_t pos = 0, k = 0;
        for (int32_t b = 0; b < gi->sfb_count; ++b) {
            const int32_t width = sfb[b + 1] - sfb[b];
            for (int32_t w = 0; w < windows; ++w, ++k) {
                seg_start[k] = (int16_t)pos;
                pos += width;
            }
        }
        seg_start[nseg] = (int16_t)pos;
        // Band exponents are 0.375 (24576 in Q16) times a small whole
        // number of scalefactor units: that number finds an exponent's
        // index directly; anything else is looked up among those found.
        nexp = 0;
        uint8_t index_of_units[64];
        memset(index_of_units, 0xFF, sizeof(index_of_units));
        for (k = 0; k < nseg; ++k) {
            const int32_t e = exponents[k];
            const uint32_t units = (uint32_t)e / 24576u;
            int32_t i;
            if (e >= 0 && units < 64 && (int32_t)units * 24576 == e) {
                i = index_of_units[units];
                if (i == 0xFF) {
                    i = nexp;
                    index_of_units[units] = (uint8_t)i;
                    exp_value[nexp++] = e;
                }
            } else {
                i = 0;
                while (i < nexp && exp_value[i] != e) ++i;
                if (i == nexp) exp_value[nexp++] = e;
            }
            exp_of[k] = (uint8_t)i;
        }
        memset(memo, 0, sizeof(memo));
        // The 3/4 powers of the coded lines, once per search.
        dsp->xr_pow_segments(gi->ix, xr_pow, a16, seg_start, nseg, peak);
        any_done = false;
        for (k = 0; k < nseg; ++k) {
            peak16[k] = peak[k] < (1 << 27) ? peak[k] * 16 : -1;
            peak16_low[k] = peak16[k] < 0 ? 0 : peak16[k];
            any_done = any_done || peak16[k] < 0;
            new_exp[k] = k > 0 && exp_of[k] == exp_of[k - 1] ? 0 : 1;
        }
    }

    int32_t multiplier(int32_t d) {
        const uint32_t slot = (uint32_t)((d >> 12) + kMemoBias);
        if ((d & 4095) != 0 || slot >= (uint32_t)kMemoSize) return segment_multiplier(d);
        if (memo[slot] == 0) memo[slot] = segment_multiplier(d);  // never 0 itself
        return memo[slot];
    }

    // Quantizes the segment the plain way (lines of |xr_pow| >= 2^27), with
    // its pair entries and peak.  False when a magnitude exceeds 8191.
    bool quantize_lines(int32_t k, int32_t m, int32_t* ix) {
        int32_t top = 0;
        for (int32_t j = seg_start[k]; j < seg_start[k + 1]; ++j) {
            const int32_t t = quantizer_product(xr_pow[j], m);
            const int32_t q = t <= 387 ? 0 : (t - 387) >> 12;
            if (q > 8191) return false;
            ix[j] = xr_pow[j] < 0 ? -q : q;
            if (q > top) top = q;
        }
        for (int32_t j = seg_start[k]; j < seg_start[k + 1]; j += 2) {
            const int32_t a = sat_abs(ix[j]), b = sat_abs(ix[j + 1]);
            pairs[j / 2] = (uint8_t)(16 * (a < 15 ? a : 15) + (b < 15 ? b : 15));
        }
        seg_max[k] = top;
        return true;
    }

    // The quantization of a trial at the current global_gain: segment
    // kinds and multipliers into runs, the lines of QUANT_DONE segments,
    // then the vector quantizer (values into `out` unless it is null).
    // False when the gain is too small for some segment (the trial does not
    // fit).
    bool quantize(int32_t* out) {
        const int32_t g = mul_q31(gi->global_gain * 65536, 0x18000000);
        int32_t mul_of[kMaxExponents];
        for (int32_t i = 0; i < nexp; ++i) {
            mul_of[i] = multiplier(exp_value[i] - g);
            if (mul_of[i] < 0) return false;
        }
        // The quantizer is monotone in |xr_pow|: a segment's largest
        // magnitude is its peak's.  Straight loops over the segments (the
        // compiler vectorises the second); segments of lines >= 2^27 get a
        // meaningless seg_max here and their own below.
        int32_t mul[kMaxExponents];
        mul[0] = 0;  // set below whenever a segment exists; this only quiets the compiler
        for (int32_t k = 0; k < nseg; ++k) mul[k] = mul_of[exp_of[k]];
        int32_t highest = 0;
        for (int32_t k = 0; k < nseg; ++k) {
            const int32_t t = mul_q31_nonneg(peak16_low[k], mul[k]);
            const int32_t top = t <= 387 ? 0 : (t - 387) >> 12;
            seg_max[k] = top;
            highest = top > highest ? top : highest;
        }
        if (highest > 8191) return false;
        if (any_done)
            for (int32_t k = 0; k < nseg; ++k)
                // The plain lines always go to an array: gi->ix when the
                // values are not wanted (nothing reads them there).
                if (peak16[k] < 0 && !quantize_lines(k, mul[k], out != nullptr ? out : gi->ix)) return false;
        // Segment k opens a run unless it continues the previous one: the
        // same kind, and for QUANT_VECTOR the same exponent, hence
        // multiplier (QUANT_DONE never continues).  Every segment rewrites
        // its run's entry with the run's extent so far.
        int32_t nrun = 0;
        if (nseg > 0 && !any_done) {
            // Without branches on the data (QUANT_ZERO is 0, QUANT_VECTOR 1).
            int32_t n = 0, begin = 0;
            int32_t prev = seg_max[0] != 0 ? 1 : 0;
            runs[0] = QuantSegment{0, seg_start[1], mul[0], prev};
            for (int32_t k = 1; k < nseg; ++k) {
                const int32_t vec = seg_max[k] != 0 ? 1 : 0;
                const int32_t opens = (vec ^ prev) | (vec & new_exp[k]);
                n += opens;
                begin += (seg_start[k] - begin) & -opens;
                runs[n] = QuantSegment{begin, seg_start[k + 1] - begin, mul[k], vec};
                prev = vec;
            }
            nrun = n + 1;
        } else if (nseg > 0) {
            int32_t n = -1, begin = 0, prev = -1;
            for (int32_t k = 0; k < nseg; ++k) {
                const int32_t kind = peak16[k] < 0 ? QUANT_DONE : seg_max[k] != 0 ? QUANT_VECTOR : QUANT_ZERO;
                const bool opens = kind != prev || kind == QUANT_DONE || (kind == QUANT_VECTOR && new_exp[k]);
                n += opens ? 1 : 0;
                begin = opens ? seg_start[k] : begin;
                runs[n] = QuantSegment{begin, seg_start[k + 1] - begin, mul[k], kind};
                prev = kind;
            }
            nrun = n + 1;
        }
        dsp->quantize_segments(xr_pow, a16, out, pairs, runs, nrun, out != nullptr ? 1 : 0);
        return true;
    }

    // One trial at the current global_gain: true when it fits the budget.
    // When it fits, every Huffman field is that of the plain trial (and
    // kept in `fitted`), and its values are in `out` unless that is null.
    bool trial(int32_t* out) {
        const int32_t limit = gi->bit_budget;
        if (!quantize(out)) return false;
        const HuffScan scan = {pairs, seg_max, seg_start, nseg};
        if (count_huffman_scan(dsp, gi, blk, &scan, limit) > limit) return false;
        fitted = huff_fields(gi);
        fitted_gain = gi->global_gain;
        return true;
    }

    // Leaves gi and its ix as the fitting trial at the current global_gain
    // left them, by the cheapest way the search kept: its values and fields
    // both kept, its fields only (quantized again, not counted), or neither
    // (tried again in full).
    void finish() {
        const int32_t gain = gi->global_gain;
        if (fitted_gain != gain) {
            trial(gi->ix);  // fits again, now with its values
            return;
        }
        int32_t* ix = gi->ix;
        if (kept_gain == gain) {
            memcpy(ix, kept_ix, sizeof(int32_t) * (size_t)seg_start[nseg]);
        } else {
            quantize(ix);
        }
        set_huff_fields(gi, fitted);
    }
};

void search_fast(const DspTable* dsp, GranuleInfo* gi, const GranuleBlock& blk, int32_t* xr_pow) {
    const int32_t n = coded_lines(gi, blk);
    FastSearch s(dsp, gi, blk, xr_pow);

    if (gi->global_gain < kGainMin) gi->global_gain = kGainMin;
    if (gi->global_gain > kGainMax) gi->global_gain = kGainMax;
    // Outcome of each gain tried so far: 0 untried, 1 fits, 2 does not.
    uint8_t tried[kGainMax - kGainMin + 1];
    memset(tried, 0, sizeof(tried));
    int32_t held = INT32_MIN;  // the gain whose fields ix and gi hold
    int32_t step = 64;
    for (;;) {
        const int32_t gain = gi->global_gain;
        bool fits;
        step /= 2;
        // A fitting trial ends the search when the step is spent or the gain
        // is the smallest: only then are its quantized values needed.  A
        // search that ends after a later trial fails comes back to the last
        // fitting gain, mostly the trial of step 1: that trial keeps its
        // values aside (keeping more steps' values costs more stores than
        // the quantizations it saves).
        const bool last = step == 0 || gain <= kGainMin;
        if (tried[gain - kGainMin] != 0) {
            fits = tried[gain - kGainMin] == 1;
        } else {
            const bool keep = !last && step <= 1;
            fits = s.trial(last ? gi->ix : keep ? s.kept_ix : nullptr);
            tried[gain - kGainMin] = fits ? 1 : 2;
            held = fits && last ? gain : INT32_MIN;
            if (keep) s.kept_gain = fits ? gain : INT32_MIN;
        }
        const GainWalk w = walk_gain(&gi->global_gain, &step, fits);
        if (w == GAIN_SILENCE) code_as_silence(gi, blk, n);
        if (w == GAIN_FOUND && held != gain) s.finish();
        if (w != GAIN_NEXT) return;
    }
}

}  // namespace

void search_global_gain(const DspTable* dsp, GranuleInfo* gi, const GranuleBlock& blk, int32_t* xr_pow) {
    search_fast(dsp, gi, blk, xr_pow);
}

}  // namespace mp3
