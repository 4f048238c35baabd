// Noise-like band fraction of a granule and the per-frame bitrate choice.
#include <gtest/gtest.h>

#include "frame/driver.h"
#include "frame/vbr.h"
#include "fixture.h"
#include "support/decode.h"

// The tests drive the core's internal stages.
using mp3::band_noise_fraction;
using mp3::bitrate_table;
using mp3::choose_vbr_bitrate;

namespace {

// Bands 1..19 of a long granule: `noisy` of them with two thirds of their
// lines loud (more than a third above the mean), the others with one loud
// line (a tone).
void rated_bands(StageInstance& in, int gr, int noisy) {
    const uint16_t* t = in.long_table();
    int32_t* x = in.xr(0, gr);
    for (int k = 0; k < 576; ++k) x[k] = 0;
    for (int b = 1; b <= 19; ++b)
        for (int k = t[b]; k < t[b + 1]; ++k) {
            const int j = k - t[b];
            const bool loud = b <= noisy ? (j % 3 != 2) : (j == 0);
            x[k] = loud ? (j & 1 ? -40000 : 40000) : 0;
        }
}

TEST(NoiseFraction, CountsNoiseLikeBands) {
    StageInstance in(44100, 3, 128000);
    const struct {
        int noisy;
        int32_t fraction;
    } cases[] = {{19, 0x7FFF8000}, {18, 0x79430000}, {0, 0}};
    for (const auto& c : cases) {
        rated_bands(in, 0, c.noisy);
        EXPECT_EQ(band_noise_fraction(in->dsp, &in->chan_work[0], &in->chan_state[0], 0), c.fraction) << c.noisy;
    }
    // 1/19 steps in between.
    rated_bands(in, 1, 7);
    EXPECT_NEAR(band_noise_fraction(in->dsp, &in->chan_work[0], &in->chan_state[0], 1) / 2147483648.0, 7.0 / 19, 1e-4);
}

TEST(NoiseFraction, BandRules) {
    StageInstance in(44100, 3, 128000);
    const uint16_t* t = in.long_table();
    int32_t* x = in.xr(0, 0);
    auto fraction = [&] { return band_noise_fraction(in->dsp, &in->chan_work[0], &in->chan_state[0], 0); };
    // All lines of a band equal and loud: none exceeds the mean (band 1,
    // width 4, where the reciprocal of the width is exact).
    for (int k = 0; k < 576; ++k) x[k] = 0;
    for (int k = t[1]; k < t[2]; ++k) x[k] = 1 << 20;
    EXPECT_EQ(fraction(), 0);
    // Band 1 (width 4): two lines above the mean count, one does not.
    for (int k = 0; k < 576; ++k) x[k] = 0;
    x[t[1]] = x[t[1] + 1] = 1 << 20;
    EXPECT_GT(fraction(), 0);
    x[t[1] + 1] = 0;
    EXPECT_EQ(fraction(), 0);
    // Too quiet: a band mean of 42 or less (after the shift by 3) is not rated.
    for (int k = 0; k < 576; ++k) x[k] = 0;
    x[t[1]] = x[t[1] + 1] = 8 * 84;  // mean (84 + 84) / 4 = 42
    EXPECT_EQ(fraction(), 0);
    x[t[1]] = x[t[1] + 1] = 8 * 86;  // mean 43
    EXPECT_GT(fraction(), 0);
    // Bands 0, 20 and 21 are not rated.
    for (int k = 0; k < 576; ++k) x[k] = 0;
    x[0] = x[1] = 1 << 20;
    x[t[20]] = x[t[20] + 1] = x[t[20] + 2] = 1 << 20;
    for (int k = t[21]; k < 576; k += 2) x[k] = 1 << 20;
    EXPECT_EQ(fraction(), 0);
}

TEST(NoiseFraction, ShortGranuleRatesItsThirteenBands) {
    StageInstance in(44100, 3, 128000);
    in.set_block(0, 2);
    int32_t* x = in.xr(0, 0);
    for (int k = 0; k < 576; ++k) x[k] = (k % 3 != 2) ? 1 << 20 : 0;  // every band noise-like
    // Bands 1..12 of the short table are rated: 12 / 19.
    EXPECT_NEAR(band_noise_fraction(in->dsp, &in->chan_work[0], &in->chan_state[0], 0) / 2147483648.0, 12.0 / 19, 1e-4);
}

struct VbrCase {
    int base;
    int32_t f;
    int stereo, mono;
};

TEST(VbrChoice, IndexTableWithClamps) {
    const VbrCase cases[] = {
        {9, 0x79999999, 11, 11},  // 0.95: +2
        {9, 0x40000000, 9, 9},    // 0.5
        {9, 0x13333333, 8, 8},    // 0.15: -1
        {9, 0x06666666, 5, 1},    // 0.05: index 1, at least 5 for two channels
        {9, 0x68000000, 10, 10},  // 0.8: +1
        {9, 0x33333333, 8, 8},    // exactly 0.4 fails the strict test
        {9, 0x33333334, 9, 9},
        {13, 0x79999999, 14, 11},  // 16 clamped to 14; one channel at most 11
        {13, 0x68000000, 14, 11},
        {10, 0x26666666, 9, 9},   // 0.3: -1
        {10, 0x13333333, 8, 8},   // 0.15: -2
        {10, 0x0CCCCCCC, 5, 1},   // exactly 0.1: otherwise
        {1, 0x13333333, 5, 1},    // at least 1
        {2, 0x7FFF8000, 5, 4},
        {14, 0x40000000, 14, 11},
    };
    for (const VbrCase& c : cases) {
        for (int nch : {2, 1}) {
            SCOPED_TRACE("base " + std::to_string(c.base) + " F " + std::to_string(c.f) + " channels " +
                         std::to_string(nch));
            StageInstance in(48000, nch == 1 ? 3 : 0, (uint32_t)bitrate_table[c.base], 1);
            in->noise_fraction_max = c.f;
            choose_vbr_bitrate(in.get());
            const int want = nch == 2 ? c.stereo : c.mono;
            EXPECT_EQ(in->bitrate_index, want);
            EXPECT_EQ(in->bitrate, (uint32_t)bitrate_table[want]);
            EXPECT_EQ(in->frame_bytes, (int32_t)(144u * in->bitrate / 48000u));
            EXPECT_EQ(in->main_bytes, in->frame_bytes - (nch == 2 ? 36 : 21));
            EXPECT_EQ(in->base_bitrate_index, c.base);
        }
    }
}

// Silence in variable-bitrate mode: the lowest index the channel count
// allows, in every frame; the stream stays decodable.
TEST(VbrChoice, SilentFramesTakeTheLowestRate) {
    for (uint8_t mode : {3, 1}) {
        const std::vector<uint8_t> s = encode_pcm(make_config(44100, mode, 128000, 1), {}, 8, true);
        std::string err;
        const std::vector<ParsedFrame> pf = parse_frames(s, &err);
        EXPECT_TRUE(err.empty()) << err;
        ASSERT_EQ(pf.size(), 8u + encoder_flush_frames(0));
        for (const ParsedFrame& f : pf) EXPECT_EQ(f.bitrate_index, mode == 3 ? 1 : 5);
        if (have_mpg123()) {
            const DecodeResult d = decode_mpg123(s);
            EXPECT_TRUE(d.ok) << d.messages;
        }
    }
}

}  // namespace
