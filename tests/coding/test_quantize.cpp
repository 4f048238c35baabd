// The quantizer's thresholds and failures, and the global gain search: its
// halving steps, its end after a fitting trial, and the range of the gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/fixedpoint.h"
#include "coding/quantize.h"
#include "coding_fixture.h"

// The tests drive the core's internal stages.
using mp3::GranuleInfo;
using mp3::exp2_neg_q;
using mp3::exp2_q;
using mp3::mul_q31;
using mp3::pow34_block;
using mp3::quantize_granule;
using mp3::search_global_gain;

namespace {

// Smallest a >= 0 with mul_q31(16 a, m) >= t (mul_q31 is monotonic in a).
int32_t smallest_input_for(int32_t t, int32_t m) {
    int32_t lo = 0, hi = (1 << 27) - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (mul_q31(mid * 16, m) >= t) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

TEST(Quantize, ThresholdsSignsAndTheLargestMagnitude) {
    CodingFixture f;
    f.clear_granule(0, 0, 0);
    f.gi()->sfb_count = 1;  // lines 0..3
    f.gi()->global_gain = 0;
    int32_t exponents[22] = {0};
    // Gain 0 and exponent 0: the multiplier is 2^0 with 14 fraction bits.
    const int32_t m = exp2_neg_q(0, 0) >> 17;
    const int32_t a = smallest_input_for(4483, m);
    ASSERT_EQ(mul_q31(a * 16, m), 4483);
    ASSERT_EQ(mul_q31((a - 1) * 16, m), 4482);
    f.ctx->xr_pow[0] = a - 1;
    f.ctx->xr_pow[1] = a;
    f.ctx->xr_pow[2] = -a;
    f.ctx->xr_pow[3] = -(a - 1);
    f.ix()[4] = 77;  // beyond the coded lines: not written
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 0);
    EXPECT_EQ(f.ix()[0], 0);
    EXPECT_EQ(f.ix()[1], 1);
    EXPECT_EQ(f.ix()[2], -1);
    EXPECT_EQ(f.ix()[3], 0);
    EXPECT_EQ(f.ix()[4], 77);

    // An exponent of 12 above the gain: t = 387 + 8192 * 4096 gives 8192 and
    // the trial fails; one below it gives 8191.
    exponents[0] = 12 << 16;
    const int32_t m12 = exp2_q(0) >> 3;
    const int32_t big = smallest_input_for(387 + 8192 * 4096, m12);
    ASSERT_EQ(mul_q31(big * 16, m12), 387 + 8192 * 4096);
    f.ctx->xr_pow[0] = -(big - 1);
    f.ctx->xr_pow[1] = f.ctx->xr_pow[2] = f.ctx->xr_pow[3] = 0;
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 0);
    EXPECT_EQ(f.ix()[0], -8191);
    f.ctx->xr_pow[3] = big;
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 1);

    // A step exponent of 15 or more fails whatever the values.
    f.ctx->xr_pow[0] = f.ctx->xr_pow[3] = 0;
    exponents[0] = 15 << 16;
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 1);
    exponents[0] = (15 << 16) - 1;
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 0);
}

TEST(Quantize, LoudLinesNeverWrapAround) {
    // 3/4 powers above 2^27 leave no room for the factor 16: such a line must
    // still quantize to a large magnitude (or fail), never to a small one.
    CodingFixture f;
    f.clear_granule(0, 0, 0);
    f.gi()->sfb_count = 1;
    int32_t exponents[22] = {0};
    f.gi()->global_gain = -42;  // magnitudes of about 4898 and 76
    f.ctx->xr_pow[0] = 700000000;
    f.ctx->xr_pow[1] = 700000000 / 64;
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 0);
    EXPECT_GT(f.ix()[0], 63 * f.ix()[1]);
    EXPECT_LT(f.ix()[0], 65 * (f.ix()[1] + 1));
    f.gi()->global_gain = -60;  // a finer step: too loud
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 1);
}

TEST(Quantize, ShortGranuleExponentsPerWindow) {
    CodingFixture f;
    f.clear_granule(0, 0, 2);
    GranuleInfo* g = f.gi();
    g->sfb_count = 2;  // bands 0 and 1, 4 lines each, windows 0, 1, 2: 24 values
    g->global_gain = 0;
    g->preflag = 1;  // no effect on short granules
    g->scalefac_s[1][1] = 4;
    g->bit_budget = 10000;
    for (int j = 0; j < 24; ++j) f.xr()[j] = 1 << 26;
    search_global_gain(f.ctx->dsp, f.gi(), f.block(), f.ctx->xr_pow);  // fills xr_pow and quantizes
    const int32_t gain = g->global_gain;
    std::vector<int32_t> with_pre(f.ix(), f.ix() + 24);
    // Positions 16..19 are band 1, window 1: amplified by 2 steps in amplitude.
    for (int j = 0; j < 24; ++j) {
        if (j >= 16 && j < 20) {
            EXPECT_GT(with_pre[(size_t)j], with_pre[0]) << j;
        } else {
            EXPECT_EQ(with_pre[(size_t)j], with_pre[0]) << j;
        }
    }
    // The same search without preflag gives the same result.
    for (int j = 0; j < 24; ++j) f.xr()[j] = 1 << 26;
    g->preflag = 0;
    g->global_gain = gain;
    int32_t exponents[39];
    for (int b = 0; b < 2; ++b)
        for (int w = 0; w < 3; ++w) exponents[3 * b + w] = mul_q31(g->scalefac_s[b][w] * 65536, 0x30000000);
    pow34_block(f.xr(), f.ctx->xr_pow, 24);
    EXPECT_EQ(quantize_granule(f.gi(), f.block(), f.ctx->xr_pow, exponents), 0);
    EXPECT_TRUE(std::equal(with_pre.begin(), with_pre.end(), f.ix()));
}

// A dense long granule of noise with a falling envelope, and the Huffman
// bits of its quantization at every gain (1 << 20 where the trial fails).
struct SearchFixture : CodingFixture {
    std::vector<int32_t> spectrum;
    std::vector<int32_t> bits_at;  // index gain + 210, for -210..45

    // `scalefactor` in bands 0..10 (scalefac_scale 1 doubles its weight).
    SearchFixture(int32_t level, uint32_t seed, int32_t scalefactor = 0, int32_t scale = 0) : spectrum(576) {
        uint32_t x = seed;
        for (int j = 0; j < 576; ++j) {
            x = x * 1664525u + 1013904223u;
            const int32_t r = (int32_t)(x >> 1) % level;  // 0 .. level-1
            spectrum[(size_t)j] = (x & 1 ? -r : r) / 576 * (576 - j);
        }
        clear_granule(0, 0, 0);
        for (int b = 0; b < 11; ++b) gi()->scalefac_l[b] = scalefactor;
        gi()->scalefac_scale = scale;
        int32_t exponents[22];
        for (int b = 0; b < 22; ++b) exponents[b] = mul_q31(gi()->scalefac_l[b] * (scale + 1) * 65536, 0x30000000);
        bits_at.assign(256, 0);
        load();
        pow34_block(xr(), ctx->xr_pow, 576);
        for (int32_t g = -210; g <= 45; ++g) {
            gi()->global_gain = g;
            if (quantize_granule(gi(), block(), ctx->xr_pow, exponents) == 1) {
                bits_at[(size_t)(g + 210)] = 1 << 20;
            } else {
                bits_at[(size_t)(g + 210)] = count_all();
            }
        }
    }
    void load() { std::copy(spectrum.begin(), spectrum.end(), xr()); }
    int32_t bits(int32_t g) const { return g < -210 ? 1 << 20 : bits_at[(size_t)(g + 210)]; }
    // True when, within [lo, hi], the trials fit a budget of bits(t) exactly
    // at the gains >= t.
    bool threshold_at(int32_t t, int32_t lo, int32_t hi) const {
        for (int32_t g = lo; g <= hi; ++g)
            if ((bits(g) <= bits(t)) != (g >= t)) return false;
        return true;
    }
    int32_t run(int32_t estimate, int32_t budget) {
        load();
        gi()->global_gain = estimate;
        gi()->bit_budget = budget;
        search_global_gain(ctx->dsp, gi(), block(), ctx->xr_pow);
        return gi()->global_gain;
    }
};

TEST(GainSearch, HalvingStepsEndAtTheFirstFittingGain) {
    SearchFixture f(1 << 24, 7);
    struct Case {
        int32_t estimate, target;  // the trials fit exactly from `target` upwards
    };
    // Trials 0, +32, +16, +8, +12, +10, +9, then +10 fits with step 0.
    // Below the estimate: -5 is reached by 0, -32, -16, -8, -4, -6, -5.
    // 63 is the farthest the halving steps reach either way; beyond +63 the
    // gain rises by 1 per trial.  Gains below -79 fail (step exponent 15).
    const Case cases[] = {{-40, -30}, {-40, -45}, {-10, -73}, {-80, -17}, {-90, -20}, {-20, -19}, {-20, -20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "estimate " << c.estimate << " target " << c.target);
        ASSERT_TRUE(f.threshold_at(c.target, c.estimate - 63, c.target + 1));
        EXPECT_EQ(f.run(c.estimate, f.bits(c.target)), c.target);
        EXPECT_EQ(f.gi()->huff_bits, f.bits(c.target));
        // The fields describe the final quantization: they count and write
        // the same bits again.
        const std::vector<int32_t> ix(f.ix(), f.ix() + 576);
        EXPECT_EQ(f.count_all(), f.bits(c.target));
        EXPECT_EQ((int32_t)f.write_bits().size(), f.bits(c.target));
        EXPECT_TRUE(std::equal(ix.begin(), ix.end(), f.ix()));
    }
    // A budget every trial meets ends 63 below the estimate.
    EXPECT_EQ(f.run(0, 1 << 19), -63);
}

TEST(GainSearch, AllZeroSpectrumEnds63BelowTheEstimate) {
    CodingFixture f;
    f.clear_granule(0, 0, 0);
    f.gi()->global_gain = 25;
    f.gi()->bit_budget = 0;
    search_global_gain(f.ctx->dsp, f.gi(), f.block(), f.ctx->xr_pow);
    EXPECT_EQ(f.gi()->global_gain, 25 - 63);
    EXPECT_EQ(f.gi()->huff_bits, 0);
    EXPECT_EQ(f.gi()->big_values, 0);
    EXPECT_EQ(f.gi()->zero_pairs, 288);
    // Far down, every trial fails for its step exponent (15 or more below
    // -79): the walk turns back up long before the side-information limit.
    f.gi()->global_gain = -200;
    search_global_gain(f.ctx->dsp, f.gi(), f.block(), f.ctx->xr_pow);
    EXPECT_EQ(f.gi()->global_gain, -79);
    EXPECT_EQ(f.gi()->huff_bits, 0);
}

TEST(GainSearch, GainNeverLeavesTheSideInformationRange) {
    // A loud spectrum with large scalefactors still codes bits at the largest
    // gain 45 (field 255): with no budget at all the search ends there with
    // an all-zero granule.
    SearchFixture f(0x7FFFFFFF, 3, 15, 1);
    ASSERT_GT(f.bits(45), 0);
    struct Case {
        int32_t estimate, budget;
    };
    const Case zero_cases[] = {{25, 0}, {45, 0}, {-10, 0}, {60, 0}, {25, 50}, {25, f.bits(45) - 1}};
    for (const Case& c : zero_cases) {
        SCOPED_TRACE(testing::Message() << "estimate " << c.estimate << " budget " << c.budget);
        EXPECT_EQ(f.run(c.estimate, c.budget), 45);
        EXPECT_EQ(f.gi()->huff_bits, 0);
        EXPECT_EQ(f.gi()->big_values, 0);
        EXPECT_EQ(f.gi()->count1_quads, 0);
        EXPECT_EQ(f.gi()->table_select[0], 0);
        EXPECT_TRUE(f.write_bits().empty());
    }
    // Budgets the gain 45 meets end at or below it, with the bits they counted.
    for (int32_t budget : {f.bits(45), f.bits(40), f.bits(20)}) {
        SCOPED_TRACE(budget);
        const int32_t g = f.run(25, budget);
        EXPECT_LE(g, 45);
        EXPECT_LE(f.gi()->huff_bits, budget);
        EXPECT_EQ(f.gi()->huff_bits, f.bits(g));
        EXPECT_GT(f.gi()->huff_bits, 0);
    }
}

TEST(GainSearch, TooSmallGainsCountAsNotFitting) {
    // Full-scale lines at a gain of -150 need magnitudes far above 8191: the
    // trials fail until the gain is large enough, then the search goes on.
    SearchFixture f(0x7FFFFFFF, 5);
    ASSERT_EQ(f.bits(-150), 1 << 20);
    const int32_t g = f.run(-150, 3000);
    EXPECT_LE(f.gi()->huff_bits, 3000);
    EXPECT_EQ(f.gi()->huff_bits, f.bits(g));
    EXPECT_LT(f.bits(g), 1 << 20);
}

}  // namespace

namespace {

// Random spectra of every block type, scalefactors and budgets: the search
// always ends within the gain range and under the budget, with fields that
// write exactly the counted bits and decode to its quantized values.
TEST(GainSearch, EndsFittingForRandomGranules) {
    CodingFixture f;
    uint32_t x = 99;
    auto next = [&](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (int32_t)((x >> 8) % n);
    };
    for (int iter = 0; iter < 120; ++iter) {
        const int bt = iter % 4;
        f.clear_granule(0, 0, bt);
        GranuleInfo* g = f.gi();
        g->sfb_count = bt == 2 ? 13 - next(4) : 22 - next(6);
        const int32_t end = f.coded_end(0, 0);
        const int32_t level = 1 << (10 + next(21));
        for (int32_t j = 0; j < 576; ++j) {
            const int32_t v = next((uint32_t)level) / (1 + j / (1 + next(64)));
            f.xr()[j] = next(2) ? -v : v;
        }
        for (int b = 0; b < 22; ++b) g->scalefac_l[b] = next(b < 11 ? 16 : 8);
        for (int b = 0; b < 13; ++b)
            for (int w = 0; w < 3; ++w) g->scalefac_s[b][w] = next(8);
        g->preflag = next(2);
        g->bit_budget = next(4) == 0 ? 0 : next(3000);
        g->global_gain = next(120) - 90;
        search_global_gain(f.ctx->dsp, f.gi(), f.block(), f.ctx->xr_pow);
        SCOPED_TRACE(testing::Message() << "iter " << iter << " bt " << bt);
        ASSERT_GE(g->global_gain, -210);
        ASSERT_LE(g->global_gain, 45);
        ASSERT_LE(g->huff_bits, g->bit_budget);
        const std::vector<int32_t> ix(f.ix(), f.ix() + end);
        for (int32_t v : ix) ASSERT_LE(v < 0 ? -v : v, 8191);
        const std::vector<uint8_t> bits = f.write_bits();
        ASSERT_EQ((int32_t)bits.size(), g->huff_bits);
        HuffmanReader reader(bits, (int32_t)bits.size());
        std::vector<int32_t> decoded;
        ASSERT_TRUE(reader.read_granule(*g, f.ctx->chan_state[0], 0, f.ctx->sampling_frequency, &decoded));
        ASSERT_TRUE(std::equal(ix.begin(), ix.end(), decoded.begin()));
    }
}

}  // namespace
