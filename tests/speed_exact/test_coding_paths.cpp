// The gain search (vector quantizer, counting with early stops, gains
// remembered between trials) at every kernel level against the reference
// search that tries every gain in full: the same
// global_gain, ix, xr_pow and Huffman fields for many random granules of
// every block type, band count, level and budget, and the same streams.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "base/fixedpoint.h"
#include "frame/driver.h"
#include "base/dsp.h"
#include "coding/quantize.h"
#include "coding/scalefactor.h"
#include "coding/tables.h"
#include "frame/context.h"
#include "support/instance.h"
#include "support/random.h"
#include "support/stream.h"

// The tests drive the core's internal stages.
using mp3::CPU_ALL;
using mp3::CPU_SSE2;
using mp3::CPU_SSE41;
using mp3::GranuleInfo;
using mp3::LONG_BANDS;
using mp3::SHORT_BANDS;
using mp3::driver_set_cpu_flags;
using mp3::cpu_detect;
using mp3::estimate_channel_scalefactors;
using mp3::search_global_gain;
using mp3::search_global_gain_reference;

namespace {

const double kPi = 3.14159265358979323846;

// A spectrum of one of several shapes, from silence to full scale.
void random_spectrum(Rng* rng, int32_t* x) {
    // Draws the kind of spectrum and its peak in bits. Shifting a 32-bit draw right by 32 - level
    // keeps values below 2^level: level 4 gives 0 to 15, level 31 gives up to INT32_MAX, so the
    // magnitude still fits int32_t.
    const int shape = rng->range(0, 5);
    const int level = rng->range(4, 31);  // peak bits
    for (int k = 0; k < 576; ++k) {
        int64_t v = 0;
        switch (shape) {
            case 0:  // white noise at one level
                v = (int64_t)(rng->bits32() >> (32 - level));
                break;
            case 1:  // falling with frequency
                v = (int64_t)(rng->bits32() >> (32 - level)) / (1 + k / 8);
                break;
            case 2:  // sparse peaks over a low floor
                // About one line in twenty is a peak; the floor keeps six bits, so it stays at 63
                // or below.
                v = rng->chance(5) ? (int64_t)(rng->bits32() >> (32 - level)) : (int64_t)(rng->bits32() >> 26);
                break;
            case 3:  // silence with a few small values
                v = rng->chance(3) ? rng->range(0, 40) : 0;
                break;
            case 4:  // loud low end, nothing above a random line
                v = k < 40 + level * 8 ? (int64_t)(rng->bits32() >> (32 - level)) : 0;
                break;
            default:  // extremes
                v = rng->chance(10) ? INT32_MAX : (int64_t)(rng->bits32() >> (32 - level));
                break;
        }
        if (v > INT32_MAX) v = INT32_MAX;
        int32_t s = (int32_t)v;
        // Half of the values change sign. INT32_MIN has no positive counterpart, so negation
        // cannot produce it; shape 5 puts it in by hand for some full-scale lines.
        if (rng->chance(50)) s = (shape == 5 && s == INT32_MAX && rng->chance(50)) ? INT32_MIN : -s;
        x[k] = s;
    }
}

// Snapshot of everything a search leaves behind. The arrays are copies, because the next run
// reuses the context's buffers. The pointer gi.ix still refers to the context, and it is equal in
// two results taken from the same context, so gi can be compared as raw bytes.
struct Result {
    GranuleInfo gi;
    int32_t ix[576];
    int32_t xr_pow[576];
};

// The search at the instance's kernel level, or the reference search.
Result run(EncoderContext* ctx, bool reference, const int32_t* spectrum, const GranuleInfo& start) {
    // Every run works on granule 0 of channel 0 and rewrites the granule, ix and xr_pow first, so
    // two runs in a row on one context start from the same inputs.
    GranuleInfo* gi = &ctx->granules[0][0];
    int32_t* ix = gi->ix;
    *gi = start;
    // The assignment above also overwrote the buffer pointer, so the context's own one is put
    // back.
    gi->ix = ix;
    // The search takes the spectrum in ix and its result is read from the same array, so the
    // second run needs a fresh copy.
    memcpy(ix, spectrum, sizeof(int32_t) * 576);
    // A fixed pattern instead of the last run's values: entries that neither search writes compare
    // equal, while an entry written by just one of them shows up as a difference.
    memset(ctx->xr_pow, 0x5A, sizeof(ctx->xr_pow));
    if (reference) {
        search_global_gain_reference(gi, block_of(ctx, 0, 0), ctx->xr_pow);
    } else {
        search_global_gain(ctx->dsp, gi, block_of(ctx, 0, 0), ctx->xr_pow);
    }
    Result r;
    r.gi = *gi;
    memcpy(r.ix, ix, sizeof(r.ix));
    memcpy(r.xr_pow, ctx->xr_pow, sizeof(r.xr_pow));
    return r;
}

// The kernel levels: plain, SSE2, SSE4.1, AVX2.
class CodingPathsLevel : public testing::TestWithParam<uint32_t> {};

TEST_P(CodingPathsLevel, GainSearchGivesTheReferenceResultForRandomGranules) {
    if ((GetParam() & cpu_detect()) != GetParam()) GTEST_SKIP() << "the processor lacks this level";
    const uint32_t rates[3] = {44100, 48000, 32000};
    Rng rng(2024);
    int compared = 0;
    for (int rate = 0; rate < 3; ++rate) {
        Instance inst(rates[rate], 0, 128000);
        ASSERT_NE(inst.ctx, nullptr);
        EncoderContext* ctx = inst.ctx;
        driver_set_cpu_flags(ctx, GetParam());
        for (int iter = 0; iter < 1500; ++iter) {
            const int block_type = rng.range(0, 3);
            set_block(ctx, 0, 0, block_type);
            set_block(ctx, 0, 1, block_type);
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
                estimate_channel_scalefactors(ctx->dsp, ctx->granules[0], &ctx->chan_state[0], &ctx->chan_work[0]);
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

            const Result plain = run(ctx, true, spectrum, start);
            const Result fast = run(ctx, false, spectrum, start);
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

INSTANTIATE_TEST_SUITE_P(CodingPaths, CodingPathsLevel,
                         testing::Values(0u, (uint32_t)CPU_SSE2, (uint32_t)(CPU_SSE2 | CPU_SSE41),
                                         (uint32_t)CPU_ALL),
                         [](const testing::TestParamInfo<uint32_t>& i) {
                             return i.param == 0 ? "Plain" : i.param == CPU_SSE2 ? "Sse2" : i.param == CPU_ALL ? "Avx2" : "Sse41";
                         });


// Whole streams: the vector path writes the plain path's bytes.
TEST(CodingPaths, StreamsAreThePlainStreams) {
    if (cpu_detect() == 0) GTEST_SKIP() << "no vector kernels on this processor";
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
            if (t > 0.4 && t < 0.45) v += ((int32_t)(rng.bits32() >> 16) - 32768) / 40000.0;
            pcm[i] = (int16_t)lrint(v * 30000);
        }
        const EncoderConfig cfg = make_config(c.rate, c.mode, c.bitrate, c.vbr);
        const std::vector<uint8_t> plain = encode_pcm(cfg, pcm, frames, true, 0);
        const std::vector<uint8_t> fast = encode_pcm(cfg, pcm, frames, true, CPU_ALL);
        EXPECT_GT(plain.size(), 0u);
        EXPECT_TRUE(plain == fast) << c.rate << " Hz, mode " << (int)c.mode << ", " << c.bitrate << " bit/s";
    }
}

}  // namespace
