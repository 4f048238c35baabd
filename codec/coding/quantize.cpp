#include "coding/quantize.h"

#include "analysis/fixedpoint.h"
#include "coding/huffman.h"
#include "coding/tables.h"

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

// Huffman fields and huff_bits of the current quantization (ix).
void count_huffman_bits(EncoderContext* ctx, int ch, int gr) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    partition_spectrum(ctx, ch, gr);
    choose_region_counts(ctx, ch, gr);
    gi->huff_bits = count_bigvalue_bits(ctx, ch, gr) + gi->huff_bits;
}

// Lines of the coded part: sfb_table[gr][sfb_count], three windows for short blocks.
int32_t coded_lines(const EncoderContext* ctx, int ch, int gr) {
    const ChannelState* cs = &ctx->chan_state[ch];
    const int32_t b = cs->sfb_table[gr][ctx->granules[ch][gr].sfb_count];
    return cs->block_type[gr] == 2 ? 3 * b : b;
}

}  // namespace

int32_t quantize_granule(EncoderContext* ctx, int ch, int gr, const int32_t* exponents) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const ChannelState* cs = &ctx->chan_state[ch];
    const bool is_short = cs->block_type[gr] == 2;
    const uint16_t* sfb = cs->sfb_table[gr];
    const int32_t* xr_pow = ctx->xr_pow;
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
                const int32_t a = sat_abs(xr_pow[j]);
                int32_t t;
                if (a < (1 << 27)) {
                    t = mul_q31(a * 16, m);
                } else {
                    // 16*a does not fit 32 bits: t is then 16 times the product
                    // (saturated), far beyond the largest magnitude whenever
                    // m is large enough for the line not to quantize to 0.
                    const int32_t p = mul_q31(a, m);
                    t = p < (1 << 27) ? p * 16 : INT32_MAX;
                }
                int32_t q = t <= 387 ? 0 : (t - 387) >> 12;
                if (q > 8191) return 1;
                ix[j] = xr_pow[j] < 0 ? -q : q;
            }
            pos += width;
        }
    }
    return 0;
}

void search_global_gain(EncoderContext* ctx, int ch, int gr) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const bool is_short = ctx->chan_state[ch].block_type[gr] == 2;
    const int32_t n = coded_lines(ctx, ch, gr);
    if (n > 0) pow34_block(gi->ix, ctx->xr_pow, n);
    int32_t exponents[kMaxExponents];
    band_exponents(gi, is_short, exponents);

    if (gi->global_gain < kGainMin) gi->global_gain = kGainMin;
    if (gi->global_gain > kGainMax) gi->global_gain = kGainMax;
    int32_t step = 64;
    for (;;) {
        if (quantize_granule(ctx, ch, gr, exponents) == 1) {
            gi->huff_bits = gi->bit_budget + 10;  // counts as not fitting
        } else {
            count_huffman_bits(ctx, ch, gr);
        }
        step /= 2;
        if (gi->huff_bits > gi->bit_budget) {
            if (gi->global_gain >= kGainMax) {
                // The largest gain the side information can carry still does
                // not fit: code the granule as silence at that gain.
                for (int32_t j = 0; j < n; ++j) gi->ix[j] = 0;
                count_huffman_bits(ctx, ch, gr);
                return;
            }
            if (step == 0) step = 1;
            gi->global_gain += step;
            if (gi->global_gain > kGainMax) gi->global_gain = kGainMax;
        } else {
            // At the smallest gain every further trial repeats this one.
            if (step == 0 || gi->global_gain <= kGainMin) return;
            gi->global_gain -= step;
            if (gi->global_gain < kGainMin) gi->global_gain = kGainMin;
        }
    }
}
