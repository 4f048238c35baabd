// Block switching of the perceptual levels (by attack entropy, from every
// channel): a click on silence falls within the short windows of a short
// granule wherever it lies in its granule, also when only the second
// channel carries it; steady tones and noise keep long blocks.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/stream.h"

namespace {

// The frames as the encoder hands them out, without encoder_finish.
std::vector<uint8_t> encode_at(const EncoderConfig& cfg, int32_t level, const std::vector<int16_t>& pcm, int frames) {
    EncodeOptions opt;
    opt.level = level, opt.finish = false;
    return encode_with(cfg, opt, pcm, frames);
}

// Block types of channel 0 by granule of the stream.
std::vector<int> block_types(const std::vector<uint8_t>& s) {
    std::string err;
    std::vector<int> bt;
    for (const ParsedFrame& f : parse_frames(s, &err))
        for (int gr = 0; gr < 2; ++gr) bt.push_back(f.gr[gr][0].block_type);
    return bt;
}

// A 40-sample burst of noise at input sample `at` in channel `ch`.
void add_click(std::vector<int16_t>* pcm, int nch, int ch, size_t at, uint32_t seed) {
    uint32_t x = seed;
    for (size_t i = at; i < at + 40 && i * nch < pcm->size(); ++i) {
        x = x * 1664525u + 1013904223u;
        (*pcm)[i * nch + ch] = (int16_t)(((int32_t)(x >> 16) & 0x3FFF) - 8192);
    }
}

// Granule k's short windows hold input samples [576k - 1184, 576k - 416)
// (the encoder's delay: the filterbank runs one granule behind the input,
// delays by 224 samples, and the short windows span the granule's subband
// times -12..12).
bool covered_by_short(const std::vector<int>& bt, size_t at) {
    for (size_t k = 0; k < bt.size(); ++k)
        if (bt[k] == 2 && (int64_t)at >= 576 * (int64_t)k - 1184 && (int64_t)at < 576 * (int64_t)k - 416) return true;
    return false;
}

TEST(PerceptualBlocks, ClickAnywhereInAGranuleGetsShortWindows) {
    const int frames = 8;
    for (const int nch : {1, 2}) {
        for (int ch = 0; ch < nch; ++ch) {
            for (size_t offset = 0; offset < 576; offset += 48) {
                const size_t at = 4 * 576 + offset;
                SCOPED_TRACE(std::to_string(nch) + " channels, click in channel " + std::to_string(ch) + " at " +
                             std::to_string(at));
                std::vector<int16_t> pcm((size_t)frames * 1152 * nch, 0);
                add_click(&pcm, nch, ch, at, (uint32_t)offset + 1);
                const EncoderConfig cfg = make_config(44100, nch == 1 ? 3 : 1, 192000);
                const std::vector<int> bt = block_types(encode_at(cfg, 3, pcm, frames));
                ASSERT_FALSE(bt.empty());
                EXPECT_TRUE(covered_by_short(bt, at));
                // One run of short blocks, entered through a start block and
                // left through a stop block.
                int starts = 0, shorts = 0;
                for (size_t k = 0; k < bt.size(); ++k) {
                    starts += bt[k] == 1;
                    shorts += bt[k] == 2;
                    if (bt[k] == 2) {
                        EXPECT_TRUE(k > 0 && (bt[k - 1] == 1 || bt[k - 1] == 2));
                        EXPECT_TRUE(k + 1 < bt.size() && (bt[k + 1] == 3 || bt[k + 1] == 2));
                    }
                }
                EXPECT_EQ(starts, 1);
                EXPECT_LE(shorts, 2);
            }
        }
    }
}

TEST(PerceptualBlocks, SteadySignalsKeepLongBlocks) {
    const int frames = 10;
    const size_t n = (size_t)frames * 1152;
    std::vector<int16_t> tone(n * 2), noise(n * 2);
    uint32_t x = 3;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const int16_t sq = (int16_t)(((i * 440 / 44100) & 1) ? 6000 : -6000);
        tone[2 * i] = tone[2 * i + 1] = sq;
        noise[2 * i] = (int16_t)(((int32_t)(x >> 16) & 0x1FFF) - 4096);
        noise[2 * i + 1] = (int16_t)(noise[2 * i] / 2);
    }
    for (const std::vector<int16_t>* pcm : {&tone, &noise}) {
        const std::vector<int> bt = block_types(encode_at(make_config(44100, 1, 128000), 3, *pcm, frames));
        ASSERT_FALSE(bt.empty());
        // The first granules meet the signal's start after silence.
        for (size_t k = 4; k < bt.size() - 4; ++k) EXPECT_EQ(bt[k], 0) << "granule " << k;
    }
}

}  // namespace

namespace {

// A castanets-like burst at input sample `at` of channel 0: bright noise
// (the first difference of an LCG's) rising over 44 samples and decaying
// by 60 dB over the 1100 after.
void add_burst(std::vector<int16_t>* pcm, int nch, size_t at) {
    uint32_t x = 7;
    int32_t prev = 0;
    for (size_t i = 0; i < 1144 && (at + i) * nch < pcm->size(); ++i) {
        x = x * 1664525u + 1013904223u;
        const int32_t w = ((int32_t)(x >> 16) & 0x3FFF) - 8192, d = w - prev;
        prev = w;
        const double env = (i < 44 ? i / 44.0 : 1.0) * exp(-6.9 * (double)i / 1100);
        (*pcm)[(at + i) * nch] = (int16_t)(d * env);
    }
}

// A burst's onset and its first 3 ms lie within short windows wherever it
// falls in its granule, also at the stream's start where the reservoir is
// empty, and no start block is followed directly by a stop block.
TEST(PerceptualBlocks, BurstOnsetInShortWindowsAtAnyReservoir) {
    const int frames = 8;
    for (const size_t base : {(size_t)0, (size_t)4 * 576}) {
        for (size_t offset = 0; offset < 576; offset += 16) {
            const size_t at = base + offset;
            SCOPED_TRACE("burst at " + std::to_string(at));
            std::vector<int16_t> pcm((size_t)frames * 1152, 0);
            add_burst(&pcm, 1, at);
            const std::vector<int> bt = block_types(encode_at(make_config(44100, 3, 128000), 3, pcm, frames));
            ASSERT_FALSE(bt.empty());
            EXPECT_TRUE(covered_by_short(bt, at));
            EXPECT_TRUE(covered_by_short(bt, at + 132));
            for (size_t k = 0; k + 1 < bt.size(); ++k) EXPECT_FALSE(bt[k] == 1 && bt[k + 1] == 3) << "granule " << k;
        }
    }
}

}  // namespace
