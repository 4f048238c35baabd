// The perceptual levels' handling of their input, their level and their
// bits: the lowest bit of the input reaches the stream (a +-1 dither
// between attacks is coded, not lost to a halving), a level asked for in
// mid-stream waits for the next encoder_init, and no constant-bitrate frame
// stuffs bits that a granule with a band above its allowed noise could take.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "frame/context.h"
#include "frame/encoder.h"
#include "support/decode.h"
#include "support/stream.h"

namespace {

struct Counts {
    int64_t stuffed_bits = 0, stuffed_over_frames = 0;
};

std::vector<uint8_t> encode(const EncoderConfig& cfg, int32_t level, const std::vector<int16_t>& pcm, int frames,
                            int switch_at = -1, int32_t switch_to = 0, Counts* counts = nullptr) {
    EncodeOptions opt;
    opt.level = level;
    opt.before_frame = [&](EncoderContext* enc, int f) {
        return f != switch_at || encoder_set_quality(enc, switch_to) == ENCODER_OK;
    };
    opt.before_finish = [&](EncoderContext* enc) {
        if (!counts) return;
        counts->stuffed_bits = enc->stuffed_bits_total;
        counts->stuffed_over_frames = enc->stuffed_over_frames;
    };
    return encode_with(cfg, opt, pcm, frames);
}

// Decoded error (rms, LSB) of channel 0 against the input over the samples
// where `mask` is set, and the input's rms there.
void error_where(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int nch,
                 const std::vector<bool>& mask, double* err_rms, double* sig_rms) {
    const size_t lag = ENCODER_DELAY_SAMPLES + ENCODER_DECODER_DELAY_SAMPLES;
    double s = 0, e = 0;
    size_t n = 0;
    for (size_t i = 0; i < in.size() / nch && (i + lag) * nch < out.size(); ++i) {
        if (!mask[i]) continue;
        const double a = in[i * nch], b = out[(i + lag) * nch];
        s += a * a;
        e += (a - b) * (a - b);
        ++n;
    }
    *err_rms = n ? sqrt(e / n) : 0;
    *sig_rms = n ? sqrt(s / n) : 0;
}

// Loud clicks of decaying noise every 9000 samples with a +-1 LSB dither in
// the gaps (as a 16-bit file made by a dithering tool has); `quiet` marks the
// gap samples more than 2048 from any click.
std::vector<int16_t> clicks_on_dither(int nch, int frames, std::vector<bool>* quiet) {
    const size_t n = (size_t)frames * 1152;
    std::vector<int16_t> pcm(n * nch);
    quiet->assign(n, false);
    uint32_t x = 11;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const int32_t phase = (int32_t)(i % 9000);
        const int32_t top = (int32_t)(x >> 30);  // 0..3: -1, 0, +1, 0
        int32_t v = top == 0 ? -1 : top == 2 ? 1 : 0;
        if (phase < 600) v = ((int32_t)((x >> 17) & 0x7FFF) - 16384) >> (phase / 100);
        (*quiet)[i] = phase > 600 + 2048 && phase < 9000 - 2048;
        for (int c = 0; c < nch; ++c) pcm[i * nch + c] = (int16_t)v;
    }
    return pcm;
}

TEST(PerceptualInput, LowestBitIsCodedAtHighBitrates) {
    struct Case {
        uint32_t rate;
        uint8_t mode;
        int32_t level;
    };
    const Case cases[] = {{44100, 3, 3}, {48000, 1, 0}, {32000, 3, 8}};
    const int frames = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz mode " + std::to_string(c.mode) + " level " + std::to_string(c.level));
        const int nch = c.mode == 3 ? 1 : 2;
        std::vector<bool> quiet;
        const std::vector<int16_t> pcm = clicks_on_dither(nch, frames, &quiet);
        const std::vector<uint8_t> s = encode(make_config(c.rate, c.mode, 320000), c.level, pcm, frames);
        ASSERT_FALSE(s.empty());
        if (!have_mpg123()) GTEST_SKIP() << "no libmpg123 in this build";
        const DecodeResult d = decode_mpg123(s);
        ASSERT_TRUE(d.ok) << d.messages;
        double err, sig;
        error_where(pcm, d.pcm, nch, quiet, &err, &sig);
        ASSERT_GT(sig, 0.5);
        // Lost, the dither would leave an error as large as itself.
        EXPECT_LT(err, 0.5 * sig) << "error " << err << " LSB rms against a dither of " << sig;
    }
}

TEST(PerceptualInput, LevelAskedInMidStreamWaitsForTheNextInit) {
    const int frames = 12;
    std::vector<bool> quiet;
    const std::vector<int16_t> pcm = clicks_on_dither(2, frames, &quiet);
    const EncoderConfig cfg = make_config(44100, 1, 192000);
    for (const int32_t to : {9, 0, 8}) {
        SCOPED_TRACE("level 3, then " + std::to_string(to));
        const std::vector<uint8_t> whole = encode(cfg, 3, pcm, frames);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(encode(cfg, 3, pcm, frames, 5, to), whole);
    }
    // The reference stream stays the reference's too.
    EXPECT_EQ(encode(cfg, 9, pcm, frames, 5, 3), encode(cfg, 9, pcm, frames));
}

// Clicks, dither, and a loud noisy chord: at high bitrates the reservoir
// fills and frames must spend or stuff.
TEST(PerceptualInput, NoFrameStuffsWhileABandIsOver) {
    struct Case {
        uint32_t rate;
        uint8_t mode;
        uint32_t bitrate;
        int32_t level;
    };
    const Case cases[] = {{44100, 1, 320000, 3}, {48000, 3, 320000, 0}, {32000, 1, 256000, 5}, {44100, 1, 128000, 3}};
    const int frames = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz mode " + std::to_string(c.mode) + " " + std::to_string(c.bitrate) +
                     " level " + std::to_string(c.level));
        const int nch = c.mode == 3 ? 1 : 2;
        std::vector<bool> quiet;
        std::vector<int16_t> pcm = clicks_on_dither(nch, frames, &quiet);
        uint32_t x = 5;
        for (size_t i = pcm.size() / 2; i < pcm.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            pcm[i] = (int16_t)(((i / nch) % 100 < 50 ? 6000 : -6000) + (int32_t)(x >> 20) - 2048);
        }
        Counts n;
        const std::vector<uint8_t> s = encode(make_config(c.rate, c.mode, c.bitrate), c.level, pcm, frames, -1, 0, &n);
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(n.stuffed_over_frames, 0) << n.stuffed_bits << " bits stuffed in all";
        if (have_mpg123()) {
            const DecodeResult d = decode_mpg123(s);
            EXPECT_TRUE(d.ok) << d.messages;
        }
    }
}

}  // namespace
