// The noise targets of -V: the stream shrinks with every level (until every
// frame is the smallest), and a loud entry after silence is coded to its
// target in a frame of its own size rather than by the fallback frame at
// 320 kbit/s (a target the granule's 4095 bits cannot reach sends the frame
// there).
#include <gtest/gtest.h>
#include <stdint.h>
#include <math.h>

#include <string>
#include <vector>

#include "ratemode_fixture.h"
#include "support/stream.h"

namespace {

// `silent` seconds of digital silence, then `loud` seconds of a 150 Hz
// sawtooth (every harmonic, falling 6 dB per octave, like a voiced vowel),
// integer only; the second channel the same at half the level.
std::vector<int16_t> entry_after_silence(int nch, uint32_t rate, int silent, int loud) {
    const size_t quiet = (size_t)rate * (size_t)silent, n = quiet + (size_t)rate * (size_t)loud;
    std::vector<int16_t> pcm(n * (size_t)nch, 0);
    const int32_t period = (int32_t)rate / 150;
    for (size_t i = quiet; i < n; ++i) {
        const int32_t v = (int32_t)(i % (size_t)period) * 16000 / period - 8000;
        pcm[i * (size_t)nch] = (int16_t)v;
        if (nch == 2) pcm[i * 2 + 1] = (int16_t)(v / 2);
    }
    return pcm;
}

// The stream of `pcm` at -V 0..9: its size, and whether every frame is the
// smallest.
struct LevelSize {
    size_t bytes;
    bool all_smallest;
};
std::vector<LevelSize> sizes_by_level(uint32_t rate, uint8_t mode, const std::vector<int16_t>& pcm) {
    std::vector<LevelSize> sizes;
    for (int32_t level = 0; level <= 9; ++level) {
        const std::vector<uint8_t> s = ratemode_encode({rate, mode, ENCODER_RATE_VBR, level}, pcm);
        std::string err;
        bool all_smallest = true;
        for (const ParsedFrame& f : parse_frames(s, &err)) all_smallest = all_smallest && f.bitrate_index == 1;
        sizes.push_back({s.size(), all_smallest});
    }
    return sizes;
}

TEST(RateModeTargets, SizesFallFromLevel0To9) {
    const struct {
        uint32_t rate;
        uint8_t mode;
    } cases[] = {{44100, 1}, {32000, 3}, {32000, 1}};
    for (const auto& c : cases) {
        const int nch = c.mode == 3 ? 1 : 2;
        const std::vector<LevelSize> sizes = sizes_by_level(c.rate, c.mode, entry_after_silence(nch, c.rate, 1, 2));
        size_t last = SIZE_MAX;
        for (int32_t level = 0; level <= 9; ++level) {
            SCOPED_TRACE(std::to_string(c.rate) + " Hz, -V " + std::to_string(level));
            const LevelSize& z = sizes[(size_t)level];
            ASSERT_GT(z.bytes, 0u);
            // Once every frame is the smallest, the stream cannot shrink.
            if (z.all_smallest) EXPECT_LE(z.bytes, last);
            else EXPECT_LT(z.bytes, last);
            last = z.bytes;
        }
    }
}

TEST(RateModeTargets, EntryAfterSilenceStaysBelowTheTopBitrate) {
    const struct {
        uint32_t rate;
        uint8_t mode;
        int32_t level;
    } cases[] = {{32000, 3, 2}, {44100, 3, 4}, {48000, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, -V " + std::to_string(c.level));
        const int nch = c.mode == 3 ? 1 : 2;
        const std::vector<uint8_t> s =
            ratemode_encode({c.rate, c.mode, ENCODER_RATE_VBR, c.level}, entry_after_silence(nch, c.rate, 1, 1));
        std::string err;
        const std::vector<ParsedFrame> frames = parse_frames(s, &err);
        ASSERT_TRUE(err.empty()) << err;
        ASSERT_GT(frames.size(), 50u);
        int top = 0;
        for (const ParsedFrame& f : frames) top += f.bitrate_index == 14;
        EXPECT_EQ(top, 0);
    }
}

}  // namespace

namespace {

// A loud click at the very start of the stream (white noise from an LCG
// plus eight partials from 1 to 13.3 kHz, up to 30000, struck at their peak
// and decaying to nothing over 1280 samples: partly tonal, so that even its
// short blocks need many bits), then `silent` seconds of silence; the
// second channel the same, inverted.
std::vector<int16_t> click_at_start(int nch, uint32_t rate, int silent) {
    const size_t n = (size_t)rate * (size_t)silent, click = 1280;
    const double partials[] = {1000, 2300, 3700, 5100, 7300, 9100, 11900, 13300};
    std::vector<int16_t> pcm(n * (size_t)nch, 0);
    uint32_t seed = 12345;
    for (size_t i = 0; i < click; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double t = ((int32_t)(seed >> 17) - 16384) / 16384.0 * 4;
        for (const double f : partials) t += sin(6.283185307179586 * f * (double)i / rate);
        const int32_t s = (int32_t)(t / 8 * 20000) * (int32_t)(click - i) / (int32_t)click;
        pcm[i * (size_t)nch] = (int16_t)s;
        if (nch == 2) pcm[i * 2 + 1] = (int16_t)-s;
    }
    return pcm;
}

// A click whose granules need more than their 4095 bits at every level,
// amid frames of silence that take the smallest bitrate at every level:
// the stream never grows with the level, and from -V 6 on, where the
// measuring set's sparsest item has nothing else left to shrink, each
// laxer level gives the smaller stream (the click's frames decide).
TEST(RateModeTargets, ClickTooLargeForAGranuleStillShrinksWithTheLevel) {
    const struct {
        uint32_t rate;
        uint8_t mode;
    } cases[] = {{44100, 1}, {32000, 3}, {32000, 1}};
    for (const auto& c : cases) {
        const int nch = c.mode == 3 ? 1 : 2;
        const std::vector<LevelSize> sizes = sizes_by_level(c.rate, c.mode, click_at_start(nch, c.rate, 1));
        size_t last = SIZE_MAX;
        for (int32_t level = 0; level <= 9; ++level) {
            SCOPED_TRACE(std::to_string(c.rate) + " Hz, -V " + std::to_string(level));
            const size_t bytes = sizes[(size_t)level].bytes;
            ASSERT_GT(bytes, 0u);
            if (level > 6) EXPECT_LT(bytes, last);
            else EXPECT_LE(bytes, last);
            last = bytes;
        }
    }
}

}  // namespace
