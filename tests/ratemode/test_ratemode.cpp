#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ratemode_fixture.h"
#include "support/decode.h"
#include "support/stream.h"

// The result depends only on the arguments, with a fixed seed and integer arithmetic, so the
// golden checksums can be compared across platforms. Changing any constant here changes those
// checksums too.
std::vector<int16_t> ratemode_signal(int nch, uint32_t rate, int seconds) {
    const size_t n = (size_t)rate * (size_t)seconds;
    std::vector<int16_t> pcm(n * (size_t)nch);
    uint32_t x = 7;
    for (size_t i = 0; i < n; ++i) {
        const int32_t t = (int32_t)i;
        x = x * 1664525u + 1013904223u;
        // The top 11 bits of the generator give -1024..1023.
        const int32_t noise = (int32_t)(x >> 21) - 1024;
        // Periods in samples drift slowly (vibrato), integer only.
        const int32_t p1 = (int32_t)rate / 220 + ((t / 4000) % 5);
        // 32 samples at 44100 Hz, 34 at 48000 and 23 at 32000; an odd period just makes the low
        // half one sample longer.
        const int32_t p2 = (int32_t)rate / 1375;
        const int32_t a = (t % p1) < p1 / 2 ? 5000 : -5000;
        const int32_t b = (t % p2) < p2 / 2 ? 1500 : -1500;
        // At 44100 Hz the click repeats every 16317 samples and lasts 64, the first one starting
        // at sample 0.
        const int32_t click_at = t % ((int32_t)rate * 37 / 100);
        const int32_t click = click_at < 64 ? (int32_t)((x >> 18) & 0x3FFF) - 8192 : 0;
        // The extremes are 5000 + 1500 + 1023 + 8191 = 15714 and -15716, so the cast to 16 bits
        // never wraps.
        pcm[i * (size_t)nch] = (int16_t)(a + b + noise + click);
        if (nch == 2) pcm[i * 2 + 1] = (int16_t)(a / 2 - b + noise / 2 + click / 2);
    }
    return pcm;
}

std::vector<uint8_t> ratemode_encode(const RateCase& c, const std::vector<int16_t>& pcm, int64_t* frames_out) {
    const int nch = c.mode == 3 ? 1 : 2;
    EncoderConfig cfg = make_config(c.rate, c.mode, 128000);
    EncoderContext* enc = nullptr;
    std::vector<uint8_t> s;
    int32_t rc = encoder_create(cfg, &enc);
    // Level and rate mode are set before encoder_init because it is the call that puts them into
    // effect; a later request would wait for the next init.
    if (rc == ENCODER_OK) rc = encoder_set_quality(enc, 3);
    if (rc == ENCODER_OK) rc = encoder_set_rate_mode(enc, c.rate_mode, c.value);
    if (rc == ENCODER_OK) rc = encoder_init(cfg, enc);
    if (rc != ENCODER_OK) {
        encoder_free(enc);
        return s;
    }
    const size_t samples = pcm.size() / (size_t)nch;
    // Rounds up to whole frames: 132300 samples (3 s at 44100 Hz) make 115 frames, and the 180
    // samples of padding are what encoder_flush_frames is told about.
    const int64_t frames = (int64_t)((samples + 1151) / 1152);
    const int64_t total = frames + encoder_flush_frames((int32_t)(frames * 1152 - (int64_t)samples));
    std::vector<int16_t> buf((size_t)1152 * nch);
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    for (int64_t f = 0; f < total; ++f) {
        for (size_t k = 0; k < buf.size(); ++k) {
            // Indexes the interleaved input; past its end the buffer is filled with zeros, which
            // covers both the partial last frame and the flush frames.
            const size_t at = (size_t)f * buf.size() + k;
            buf[k] = at < pcm.size() ? pcm[at] : 0;
        }
        // The length goes in as the buffer's capacity and comes back as the bytes written, so it
        // has to be reset for each call.
        int32_t len = sizeof(out);
        if (encoder_encode_frame(enc, buf.data(), out, &len) != ENCODER_OK) {
            encoder_free(enc);
            return {};
        }
        s.insert(s.end(), out, out + len);
    }
    int32_t len = sizeof(out);
    if (encoder_finish(enc, out, &len) == ENCODER_OK) s.insert(s.end(), out, out + len);
    encoder_free(enc);
    // Counts the flush frames as well, matching the bytes returned; on the early returns the
    // caller's value stays untouched.
    if (frames_out) *frames_out = total;
    return s;
}

namespace {

std::string name_of(const RateCase& c) {
    char b[64];
    snprintf(b, sizeof(b), "%u Hz mode %u %s %d", c.rate, c.mode, c.rate_mode == ENCODER_RATE_VBR ? "-V" : "--abr",
             (int)c.value);
    return b;
}

// Checksums of 3 s of the test signal: a change of these streams must be
// intended (then this table changes with the commit that says why).
struct GoldenRate {
    RateCase c;
    uint64_t fnv;
};
const GoldenRate kGolden[] = {
    {{44100, 1, ENCODER_RATE_VBR, 4}, 0x7f4592f666eb12ddull},
    {{32000, 3, ENCODER_RATE_VBR, 0}, 0x953f2d3588ea1ee4ull},
    {{48000, 1, ENCODER_RATE_ABR, 128}, 0x7fc1b081037b4c29ull},
};

TEST(RateMode, GoldenChecksums) {
    std::string table;
    // A mismatch only clears this flag, so the loop still visits each row and the failure message
    // holds a complete replacement table.
    bool all = true;
    for (const GoldenRate& g : kGolden) {
        const std::vector<uint8_t> s = ratemode_encode(g.c, ratemode_signal(g.c.mode == 3 ? 1 : 2, g.c.rate, 3));
        const uint64_t h = fnv1a64(s);
        char line[160];
        // Prints a row in the initializer syntax of kGolden, zero-padded to 16 hex digits, ready
        // to paste.
        snprintf(line, sizeof(line), "    {{%u, %u, %s, %d}, 0x%016llxull},\n", g.c.rate, g.c.mode,
                 g.c.rate_mode == ENCODER_RATE_VBR ? "ENCODER_RATE_VBR" : "ENCODER_RATE_ABR", (int)g.c.value,
                 (unsigned long long)h);
        table += line;
        if (h != g.fnv) all = false;
    }
    EXPECT_TRUE(all) << "rate-mode checksums changed; if intended, kGolden becomes:\n" << table;
}

// Every level and target gives a stream the decoders take without a word,
// at every rate and channel layout; below the top the frames vary in size.
TEST(RateMode, StreamsDecodeClean) {
    const struct {
        RateCase c;
        // False means only that variation isn't checked, not that the frames must be equal in
        // size.
        bool varies;
    } table[] = {
        {{44100, 1, ENCODER_RATE_VBR, 0}, false}, {{44100, 1, ENCODER_RATE_VBR, 4}, true},
        {{48000, 0, ENCODER_RATE_VBR, 9}, true},  {{32000, 3, ENCODER_RATE_VBR, 2}, true},
        {{44100, 2, ENCODER_RATE_ABR, 192}, true}, {{48000, 3, ENCODER_RATE_ABR, 64}, true},
        {{32000, 1, ENCODER_RATE_ABR, 320}, false},
    };
    for (const auto& row : table) {
        const RateCase& c = row.c;
        SCOPED_TRACE(name_of(c));
        const int nch = c.mode == 3 ? 1 : 2;
        const std::vector<uint8_t> s = ratemode_encode(c, ratemode_signal(nch, c.rate, 2));
        ASSERT_FALSE(s.empty());
        std::string err;
        const std::vector<ParsedFrame> frames = parse_frames(s, &err);
        EXPECT_TRUE(err.empty()) << err;
        // Starting values lie at the opposite ends of the 4-bit index, so the first frame sets
        // both; with no frames parsed, lo stays above hi and the variation check fails.
        int lo = 15, hi = 0;
        for (const ParsedFrame& f : frames) {
            lo = f.bitrate_index < lo ? f.bitrate_index : lo;
            hi = f.bitrate_index > hi ? f.bitrate_index : hi;
        }
        if (row.varies) {
            EXPECT_LT(lo, hi);
        }
        if (have_mpg123()) {
            const DecodeResult d = decode_mpg123(s);
            EXPECT_TRUE(d.ok) << d.messages;
        }
        if (have_ffmpeg()) {
            const DecodeResult d = decode_ffmpeg(s, nch);
            EXPECT_TRUE(d.ok) << d.messages;
        }
    }
}

// Silence goes to the smallest frames (after the first, which carries the
// start of the reservoir).
TEST(RateMode, SilenceTakesTheSmallestFrames) {
    for (int32_t level : {0, 9}) {
        SCOPED_TRACE(level);
        const RateCase c = {44100, 1, ENCODER_RATE_VBR, level};
        const std::vector<uint8_t> s = ratemode_encode(c, std::vector<int16_t>((size_t)44100 * 2, 0));
        std::string err;
        const std::vector<ParsedFrame> frames = parse_frames(s, &err);
        // Keeps the loop below from passing on an empty or very short parse; 88200 samples fill 77
        // frames before flushing.
        ASSERT_GT(frames.size(), 10u);
        // Index 1 is 32 kbit/s in MPEG-1 Layer III, the lowest listed rate. The check includes the
        // first frame.
        for (const ParsedFrame& f : frames) EXPECT_EQ(f.bitrate_index, 1);
    }
}

// The average lands near the target within a few seconds (the controller
// starts from the level nearest the target: over 8 s within 5 %; the goal
// of 3 % on files of 20 s and more is measured by bench/bench_vbr.sh).
TEST(RateMode, AverageBitrateMeetsTheTarget) {
    const RateCase cases[] = {{44100, 1, ENCODER_RATE_ABR, 128}, {48000, 3, ENCODER_RATE_ABR, 96}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(name_of(c));
        int64_t frames = 0;
        const std::vector<uint8_t> s = ratemode_encode(c, ratemode_signal(c.mode == 3 ? 1 : 2, c.rate, 8), &frames);
        // Total bits over the duration of the coded frames, flush included. A failed encode leaves
        // 0 / 0, which is not a number and so fails the comparison.
        const double kbps = (double)s.size() * 8 * c.rate / ((double)frames * 1152) / 1000;
        // Allows 121.6 to 134.4 kbit/s for a target of 128.
        EXPECT_NEAR(kbps, c.value, c.value * 0.05);
    }
}

// The modes run on the perceptual encoder only; values out of range are
// refused by the call that sets them, an average outside the rate's
// bitrates by encoder_init.
TEST(RateMode, ConfigurationChecks) {
    EncoderConfig cfg = make_config(44100, 1, 128000);
    EncoderContext* enc = nullptr;
    ASSERT_EQ(encoder_create(cfg, &enc), ENCODER_OK);
    EXPECT_EQ(encoder_set_rate_mode(enc, ENCODER_RATE_VBR, 10), ENCODER_E_CONFIG);
    EXPECT_EQ(encoder_set_rate_mode(enc, ENCODER_RATE_ABR, 7), ENCODER_E_CONFIG);
    EXPECT_EQ(encoder_set_rate_mode(enc, ENCODER_RATE_ABR, 321), ENCODER_E_CONFIG);
    EXPECT_EQ(encoder_set_quality(enc, 3), ENCODER_OK);
    EXPECT_EQ(encoder_set_rate_mode(enc, ENCODER_RATE_ABR, 31), ENCODER_OK);
    EXPECT_EQ(encoder_init(cfg, enc), ENCODER_E_CONFIG);  // below MPEG-1's bitrates
    EncoderConfig low = make_config(22050, 1, 64000);
    EXPECT_EQ(encoder_init(low, enc), ENCODER_OK);
    EXPECT_EQ(encoder_set_rate_mode(enc, ENCODER_RATE_ABR, 161), ENCODER_OK);
    EXPECT_EQ(encoder_init(low, enc), ENCODER_E_CONFIG);  // above the low rates' bitrates
    EXPECT_EQ(encoder_set_quality(enc, 9), ENCODER_OK);
    EXPECT_EQ(encoder_set_rate_mode(enc, ENCODER_RATE_VBR, 4), ENCODER_OK);
    EXPECT_EQ(encoder_init(cfg, enc), ENCODER_E_CONFIG);  // still the reference level
    EXPECT_EQ(encoder_set_quality(enc, 3), ENCODER_OK);
    EXPECT_EQ(encoder_init(cfg, enc), ENCODER_OK);
    encoder_free(enc);
}

}  // namespace
