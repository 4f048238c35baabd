// The vector path of the gain search (vector quantizer, counting with early
// stops, gains remembered between trials) against the plain path: the same
// global_gain, ix, xr_pow and Huffman fields for many random granules of
// every block type, band count, level and budget, and the same streams.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "analysis/fixedpoint.h"
#include "coding/coding_simd.h"
#include "coding/quantize.h"
#include "coding/scalefactor.h"
#include "coding/tables.h"
#include "core/context.h"
#include "support/stream.h"

namespace {

const double kPi = 3.14159265358979323846;

// Small deterministic generator (xorshift32).
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int32_t range(int32_t lo, int32_t hi) { return lo + (int32_t)(next() % (uint32_t)(hi - lo + 1)); }
    bool chance(int percent) { return (int32_t)(next() % 100) < percent; }
};

// Restores the plain-path switch whatever a test does.
struct SimdGuard {
    ~SimdGuard() {
        coding_set_simd(true);
        coding_set_avx2(true);
    }
};

struct Instance {
    EncoderContext* ctx = nullptr;
    explicit Instance(uint32_t rate) {
        const EncoderConfig c = make_config(rate, 0, 128000);
        EXPECT_EQ(encoder_create(c, &ctx), ENCODER_OK);
        EXPECT_EQ(encoder_init(c, ctx), ENCODER_OK);
    }
    ~Instance() { encoder_free(ctx); }
};

// A spectrum of one of several shapes, from silence to full scale.
void random_spectrum(Rng* rng, int32_t* x) {
    const int shape = rng->range(0, 5);
    const int level = rng->range(4, 31);  // peak bits
    for (int k = 0; k < 576; ++k) {
        int64_t v = 0;
        switch (shape) {
            case 0:  // white noise at one level
                v = (int64_t)(rng->next() >> (32 - level));
                break;
            case 1:  // falling with frequency
                v = (int64_t)(rng->next() >> (32 - level)) / (1 + k / 8);
                break;
            case 2:  // sparse peaks over a low floor
                v = rng->chance(5) ? (int64_t)(rng->next() >> (32 - level)) : (int64_t)(rng->next() >> 26);
                break;
            case 3:  // silence with a few small values
                v = rng->chance(3) ? rng->range(0, 40) : 0;
                break;
            case 4:  // loud low end, nothing above a random line
                v = k < 40 + level * 8 ? (int64_t)(rng->next() >> (32 - level)) : 0;
                break;
            default:  // extremes
                v = rng->chance(10) ? INT32_MAX : (int64_t)(rng->next() >> (32 - level));
                break;
        }
        if (v > INT32_MAX) v = INT32_MAX;
        int32_t s = (int32_t)v;
        if (rng->chance(50)) s = (shape == 5 && s == INT32_MAX && rng->chance(50)) ? INT32_MIN : -s;
        x[k] = s;
    }
}

void set_block(EncoderContext* ctx, int gr, int block_type) {
    ChannelState* cs = &ctx->chan_state[0];
    const int sf = ctx->sampling_frequency;
    cs->block_type[gr] = block_type;
    cs->window_switching_flag[gr] = block_type != 0;
    cs->mixed_block_flag[gr] = 0;
    cs->sfb_table[gr] = block_type == 2 ? sfb_short_table[sf] : sfb_long_table[sf];
    cs->sfb_bands[gr] = block_type == 2 ? SHORT_BANDS : LONG_BANDS;
}

struct Result {
    GranuleInfo gi;
    int32_t ix[576];
    int32_t xr_pow[576];
};

Result run(EncoderContext* ctx, bool simd, const int32_t* spectrum, const GranuleInfo& start) {
    coding_set_simd(simd);
    GranuleInfo* gi = &ctx->granules[0][0];
    int32_t* ix = gi->ix;
    *gi = start;
    gi->ix = ix;
    memcpy(ix, spectrum, sizeof(int32_t) * 576);
    memset(ctx->xr_pow, 0x5A, sizeof(ctx->xr_pow));
    search_global_gain(ctx, 0, 0);
    Result r;
    r.gi = *gi;
    memcpy(r.ix, ix, sizeof(r.ix));
    memcpy(r.xr_pow, ctx->xr_pow, sizeof(r.xr_pow));
    return r;
}

class CodingPathsAvx2 : public testing::TestWithParam<bool> {};

TEST_P(CodingPathsAvx2, GainSearchGivesThePlainResultForRandomGranules) {
    if (!coding_simd_available()) GTEST_SKIP() << "no vector path on this processor";
    if (GetParam() && !coding_avx2_available()) GTEST_SKIP() << "no AVX2 on this processor";
    SimdGuard guard;
    coding_set_avx2(GetParam());
    const uint32_t rates[3] = {44100, 48000, 32000};
    Rng rng(2024);
    int compared = 0;
    for (int rate = 0; rate < 3; ++rate) {
        Instance inst(rates[rate]);
        EncoderContext* ctx = inst.ctx;
        for (int iter = 0; iter < 1500; ++iter) {
            const int block_type = rng.range(0, 3);
            set_block(ctx, 0, block_type);
            set_block(ctx, 1, block_type);
            const int bands = block_type == 2 ? SHORT_BANDS : LONG_BANDS;
            int32_t spectrum[576];
            random_spectrum(&rng, spectrum);

            GranuleInfo start = ctx->granules[0][0];
            start.sfb_count = rng.chance(60) ? bands : rng.range(0, bands);
            ctx->granules[0][0].sfb_count = start.sfb_count;
            ctx->granules[0][1].sfb_count = start.sfb_count;
            if (rng.chance(50)) {
                // Scalefactors as the encoder estimates them.
                memcpy(ctx->chan_work[0].xr[0], spectrum, sizeof(spectrum));
                memcpy(ctx->chan_work[0].xr[1], spectrum, sizeof(spectrum));
                estimate_channel_scalefactors(ctx, 0);
                start = ctx->granules[0][0];
            } else {
                for (int b = 0; b < 22; ++b) start.scalefac_l[b] = rng.range(0, b < 11 ? 15 : 7);
                for (int b = 0; b < 13; ++b)
                    for (int w = 0; w < 3; ++w) start.scalefac_s[b][w] = rng.range(0, 7);
                start.preflag = rng.range(0, 1);
                start.scalefac_scale = rng.range(0, 1);
            }
            // Fields a trial may leave alone must come out alike too.
            start.table_select[2] = rng.range(0, 31);
            start.count1table_select = rng.range(0, 1);
            start.bit_budget = rng.chance(10) ? rng.range(0, 20) : rng.range(0, 4095);
            start.global_gain = rng.range(-230, 70);

            const Result plain = run(ctx, false, spectrum, start);
            const Result fast = run(ctx, true, spectrum, start);
            const GranuleInfo& a = plain.gi;
            const GranuleInfo& b = fast.gi;
            SCOPED_TRACE(testing::Message() << "rate " << rates[rate] << " iteration " << iter << " block "
                                            << block_type << " bands " << start.sfb_count << " budget "
                                            << start.bit_budget);
            ASSERT_EQ(a.global_gain, b.global_gain);
            ASSERT_EQ(a.huff_bits, b.huff_bits);
            ASSERT_LE(b.huff_bits, b.bit_budget);
            ASSERT_EQ(a.big_values, b.big_values);
            ASSERT_EQ(a.count1_quads, b.count1_quads);
            ASSERT_EQ(a.zero_pairs, b.zero_pairs);
            ASSERT_EQ(a.region0_count, b.region0_count);
            ASSERT_EQ(a.region1_count, b.region1_count);
            for (int k = 0; k < 3; ++k) ASSERT_EQ(a.table_select[k], b.table_select[k]) << "region " << k;
            ASSERT_EQ(a.count1table_select, b.count1table_select);
            ASSERT_EQ(0, memcmp(&a, &b, sizeof(a))) << "some other field differs";
            ASSERT_EQ(0, memcmp(plain.ix, fast.ix, sizeof(plain.ix)));
            ASSERT_EQ(0, memcmp(plain.xr_pow, fast.xr_pow, sizeof(plain.xr_pow)));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4500);
}

INSTANTIATE_TEST_SUITE_P(CodingPaths, CodingPathsAvx2, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Avx2" : "Sse2"; });

// The vector 3/4 powers against pow34_block, at every power-of-two boundary
// (where the normalising shift changes) and for random values of all sizes.
TEST(CodingPaths, VectorPowersArePow34Block) {
    if (!coding_avx2_available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<int32_t> src;
    for (int b = 0; b < 31; ++b)
        for (int32_t d = -2; d <= 2; ++d) {
            const int64_t v = ((int64_t)1 << b) + d;
            if (v >= 0 && v <= INT32_MAX) {
                src.push_back((int32_t)v);
                src.push_back((int32_t)-v);
            }
        }
    src.push_back(INT32_MIN);
    src.push_back(INT32_MAX);
    Rng rng(77);
    while (src.size() % 576 != 0) src.push_back((int32_t)(rng.next() >> rng.range(0, 31)) * (rng.chance(50) ? -1 : 1));
    for (int round = 0; round < 40; ++round) {
        for (size_t base = 0; base < src.size(); base += 576) {
            // Segments of 4 and 6 lines, so both the full and the two-line steps run.
            int16_t starts[120];
            int32_t nseg = 0, pos = 0;
            while (pos + 6 <= 576) {
                starts[nseg++] = (int16_t)pos;
                pos += (nseg % 2) ? 4 : 6;
            }
            starts[nseg] = (int16_t)pos;
            int32_t want[576], got[576], a16[576], peak[120];
            pow34_block(&src[base], want, pos);
            xr_pow_segments_avx2(&src[base], got, a16, starts, nseg, peak);
            ASSERT_EQ(0, memcmp(want, got, sizeof(int32_t) * (size_t)pos));
            for (int32_t j = 0; j < pos; ++j) ASSERT_EQ((uint32_t)a16[j], (uint32_t)sat_abs(want[j]) << 4);
            for (int32_t k = 0; k < nseg; ++k) ASSERT_EQ(peak[k], max_abs32(want + starts[k], starts[k + 1] - starts[k]));
        }
        src.clear();
        while (src.size() < 576) src.push_back((int32_t)rng.next());
    }
}

// The vector band statistics and mid/side transform against their plain
// loops, on values that reach every saturation and wrap-around.
TEST(CodingPaths, VectorStatisticsAreThePlainLoops) {
    if (!coding_sse41_active()) GTEST_SKIP() << "no SSE4.1 on this processor";
    Rng rng(99);
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX, INT32_MAX - 1, 0x40000000, -0x40000000};
    auto value = [&]() -> int32_t {
        if (rng.chance(20)) return extremes[rng.range(0, 8)];
        return (int32_t)rng.next() >> rng.range(0, 30);
    };
    for (int iter = 0; iter < 400; ++iter) {
        const int32_t n = iter < 200 ? rng.range(1, 80) : 2 * rng.range(1, 288);
        std::vector<int32_t> x((size_t)n), y((size_t)n);
        for (int32_t i = 0; i < n; ++i) x[(size_t)i] = value(), y[(size_t)i] = value();
        const int32_t shift = rng.range(0, 6);
        uint32_t wrap = 0;
        int32_t clamped = 0, above = 0;
        const int32_t level = rng.chance(50) ? rng.range(0, 1000) : (int32_t)(rng.next() >> 2);
        for (int32_t v : x) {
            wrap += (uint32_t)(sat_abs(v) >> shift);
            clamped = sat_add(clamped, sat_abs(v) >> shift);
            above += (sat_abs(v) >> shift) > level;
        }
        ASSERT_EQ((int32_t)wrap, abs_sum_sse41(x.data(), n, shift)) << n;
        ASSERT_EQ(clamped, abs_sum_clamped_sse41(x.data(), n, shift)) << n;
        ASSERT_EQ(above, count_above_sse41(x.data(), n, shift, level)) << n;
        if (n % 2 != 0) continue;
        // Mid/side: energies (n a multiple of 4) and the transform.
        if (n % 4 == 0) {
            uint32_t e[4] = {0, 0, 0, 0};
            for (int32_t i = 0; i < n; ++i) {
                const int32_t a = x[(size_t)i], b = y[(size_t)i];
                e[0] += (uint32_t)(sat_abs(a) >> 5);
                e[1] += (uint32_t)(sat_abs(b) >> 5);
                e[2] += (uint32_t)(sat_abs(sat_add(a, b)) >> 6);
                e[3] += (uint32_t)(sat_abs(sat_sub(a, b)) >> 6);
            }
            int32_t got[4];
            ms_energies_sse41(x.data(), y.data(), n, got);
            for (int k = 0; k < 4; ++k) ASSERT_EQ((int32_t)e[k], got[k]) << k;
        }
        const int32_t c = rng.chance(50) ? 0x5A827999 : (int32_t)rng.next();
        std::vector<int32_t> l = x, r = y;
        uint32_t sm = 0, ss = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = x[(size_t)i], b = y[(size_t)i];
            const int32_t m = mul_q31((int32_t)((uint32_t)a + (uint32_t)b), c);
            const int32_t d = mul_q31((int32_t)((uint32_t)a - (uint32_t)b), c);
            l[(size_t)i] = m, r[(size_t)i] = d;
            sm += (uint32_t)(sat_abs(m) >> 3);
            ss += (uint32_t)(sat_abs(d) >> 3);
        }
        int32_t sums[2];
        ms_transform_sse41(x.data(), y.data(), n, c, sums);
        ASSERT_TRUE(l == x && r == y) << n;
        ASSERT_EQ((int32_t)sm, sums[0]);
        ASSERT_EQ((int32_t)ss, sums[1]);
    }
}

// Whole streams: the vector path writes the plain path's bytes.
TEST(CodingPaths, StreamsAreThePlainStreams) {
    if (!coding_simd_available()) GTEST_SKIP() << "no vector path on this processor";
    SimdGuard guard;
    struct Case {
        uint32_t rate;
        uint8_t mode;
        uint32_t bitrate;
        uint8_t vbr;
    };
    const Case cases[] = {{44100, 1, 128000, 0}, {48000, 3, 32000, 0}, {32000, 0, 320000, 0}, {44100, 2, 96000, 1}};
    const int frames = 40;
    for (const Case& c : cases) {
        const int channels = c.mode == 3 ? 1 : 2;
        std::vector<int16_t> pcm((size_t)frames * 1152 * channels);
        Rng rng(c.rate + c.bitrate);
        for (size_t i = 0; i < pcm.size(); ++i) {
            const double t = (double)(i / channels) / c.rate;
            // Tones with a burst of noise in the middle (short blocks).
            double v = 0.3 * sin(2 * kPi * 330 * t) + 0.2 * sin(2 * kPi * 2900 * t * (1 + (i % channels)));
            if (t > 0.4 && t < 0.45) v += ((int32_t)(rng.next() >> 16) - 32768) / 40000.0;
            pcm[i] = (int16_t)lrint(v * 30000);
        }
        const EncoderConfig cfg = make_config(c.rate, c.mode, c.bitrate, c.vbr);
        coding_set_simd(false);
        const std::vector<uint8_t> plain = encode_pcm(cfg, pcm, frames);
        coding_set_simd(true);
        const std::vector<uint8_t> fast = encode_pcm(cfg, pcm, frames);
        EXPECT_GT(plain.size(), 0u);
        EXPECT_TRUE(plain == fast) << c.rate << " Hz, mode " << (int)c.mode << ", " << c.bitrate << " bit/s";
    }
}

}  // namespace
