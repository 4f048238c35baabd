// The perceptual encoder (quality levels 0..8) through the public interface:
// real decoders accept its streams in every rate and mode, they reproduce
// the input, a refused call leaves the instance as it was, level 9 is the
// reference encoder, and the bytes are the same on every build.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/decode.h"
#include "support/stream.h"

namespace {

// Integer-only test signal (no libm differences between builds): a square
// tone with noise, a quiet passage, then clicks on silence (attacks that
// switch to short blocks) and a loud chord; the second channel differs.
std::vector<int16_t> test_signal(int nch, int frames, uint32_t rate) {
    const size_t n = (size_t)frames * 1152;
    std::vector<int16_t> pcm(n * nch);
    uint32_t x = 7;
    for (size_t i = 0; i < n; ++i) {
        const int32_t t = (int32_t)i;
        x = x * 1664525u + 1013904223u;
        const int32_t noise = (int32_t)(x >> 21) - 1024;
        int32_t v;
        if (i < n / 4) {
            v = (((t * 440 / (int32_t)rate) & 1) ? 5000 : -5000) + noise;
        } else if (i < n / 2) {
            v = (((t * 3000 / (int32_t)rate) & 1) ? 60 : -60) + noise / 32;
        } else if (i < 3 * n / 4) {
            const int32_t phase = t % 4000;
            v = phase < 60 ? noise * 12 : 0;
        } else {
            v = (((t * 220 / (int32_t)rate) & 1) ? 7000 : -7000) + (((t * 330 / (int32_t)rate) & 1) ? 5000 : -5000) +
                (((t * 2750 / (int32_t)rate) & 1) ? 2000 : -2000) + noise * 2;
        }
        pcm[i * nch] = (int16_t)v;
        if (nch == 2) pcm[i * nch + 1] = (int16_t)(v * 3 / 4 - noise);
    }
    return pcm;
}

// Encodes `frames` frames at `level` (and a bitrate mode), then the flush
// frames and the finish.
std::vector<uint8_t> encode_level(const EncoderConfig& cfg, int32_t level, const std::vector<int16_t>& pcm,
                                  int frames, int32_t rate_mode = ENCODER_RATE_CONFIG, int32_t rate_value = 0) {
    EncodeOptions opt;
    opt.level = level, opt.rate_mode = rate_mode, opt.rate_value = rate_value;
    return encode_with(cfg, opt, pcm, frames);
}

// Signal-to-noise ratio (dB) of a decoded stream against the input of
// channel 0, the decoder's output lagging the input by the encoder's and the
// decoder's delays.
double decoded_snr(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int nch) {
    const size_t lag = ENCODER_DELAY_SAMPLES + ENCODER_DECODER_DELAY_SAMPLES;
    double s = 0, e = 0;
    for (size_t i = 0; i < in.size() / nch && (i + lag) * nch < out.size(); ++i) {
        const double a = in[i * nch], b = out[(i + lag) * nch];
        s += a * a;
        e += (a - b) * (a - b);
    }
    return e > 0 ? 10.0 * log10(s / e) : 200.0;
}

const uint32_t kRates[] = {32000, 44100, 48000};
const char* kModeNames[] = {"stereo", "joint", "dual", "mono"};

TEST(Perceptual, StreamsDecodeCleanAndReproduceTheInput) {
    struct Case {
        uint32_t bitrate;
        int32_t level;
        double min_snr;  // dB, channel 0 over the whole signal
    };
    const Case cases[] = {{32000, 8, 3.0}, {128000, 3, 12.0}, {192000, 0, 15.0}, {320000, 8, 20.0}};
    const int frames = 24;
    for (uint32_t rate : kRates) {
        for (uint8_t mode = 0; mode < 4; ++mode) {
            const int nch = mode == 3 ? 1 : 2;
            const std::vector<int16_t> pcm = test_signal(nch, frames, rate);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(rate) + " Hz " + kModeNames[mode] + " " + std::to_string(c.bitrate) +
                             " level " + std::to_string(c.level));
                const std::vector<uint8_t> s = encode_level(make_config(rate, mode, c.bitrate), c.level, pcm, frames);
                ASSERT_FALSE(s.empty());
                std::string err;
                const std::vector<ParsedFrame> pf = parse_frames(s, &err);
                EXPECT_TRUE(err.empty()) << err;
                EXPECT_EQ(pf.size(), (size_t)(frames + encoder_flush_frames(0)));
                if (have_mpg123()) {
                    const DecodeResult d = decode_mpg123(s);
                    EXPECT_TRUE(d.ok) << d.messages;
                    EXPECT_GE(decoded_snr(pcm, d.pcm, nch), c.min_snr);
                }
                if (have_ffmpeg()) {
                    const DecodeResult d = decode_ffmpeg(s, nch);
                    EXPECT_TRUE(d.ok) << d.messages;
                    EXPECT_GE(decoded_snr(pcm, d.pcm, nch), c.min_snr);
                }
            }
        }
    }
}

// Variable bitrate by quality: streams decode clean, frames take several
// bitrates, and the size falls from -V 0 to -V 9; the average bitrate lands
// near its target.
TEST(Perceptual, VariableAndAverageBitrates) {
    const int frames = 40;
    for (uint8_t mode : {1, 3}) {
        const int nch = mode == 3 ? 1 : 2;
        const std::vector<int16_t> pcm = test_signal(nch, frames, 44100);
        const EncoderConfig c = make_config(44100, mode, 128000);
        size_t last = SIZE_MAX;
        for (int32_t v : {0, 4, 9}) {
            SCOPED_TRACE(std::string(kModeNames[mode]) + " -V " + std::to_string(v));
            const std::vector<uint8_t> s = encode_level(c, 3, pcm, frames, ENCODER_RATE_VBR, v);
            std::string err;
            const std::vector<ParsedFrame> pf = parse_frames(s, &err);
            EXPECT_TRUE(err.empty()) << err;
            int lo = 15, hi = 0;
            for (const ParsedFrame& f : pf) lo = f.bitrate_index < lo ? f.bitrate_index : lo, hi = f.bitrate_index > hi ? f.bitrate_index : hi;
            EXPECT_LT(lo, hi);
            EXPECT_LT(s.size(), last);
            last = s.size();
            if (have_ffmpeg()) {
                const DecodeResult d = decode_ffmpeg(s, nch);
                EXPECT_TRUE(d.ok) << d.messages;
            }
        }
        // A dense signal (tone and noise throughout) for the average.
        std::vector<int16_t> dense((size_t)frames * 1152 * nch);
        uint32_t x = 3;
        for (size_t i = 0; i < dense.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            dense[i] = (int16_t)(((((int32_t)(i / nch) * 440 / 44100) & 1) ? 4000 : -4000) + (int32_t)(x >> 20) - 2048);
        }
        for (int32_t kbps : {96, 192}) {
            SCOPED_TRACE(std::string(kModeNames[mode]) + " --abr " + std::to_string(kbps));
            const std::vector<uint8_t> s = encode_level(c, 3, dense, frames, ENCODER_RATE_ABR, kbps);
            std::string err;
            const std::vector<ParsedFrame> pf = parse_frames(s, &err);
            EXPECT_TRUE(err.empty()) << err;
            const double avg = s.size() * 8.0 * 44100 / (pf.size() * 1152.0) / 1000.0;
            EXPECT_NEAR(avg, kbps, kbps * 0.15);
        }
    }
}

// The constant bitrate's band: up to 192 kbit/s at 44.1 and 48 kHz it ends
// below 19 kHz (the lines above cost the band below more than they give);
// from 256 kbit/s the top of the band reaches the decoder.  A 19.5 kHz tone
// beside a 1 kHz one, its level in the decode (projection on the tone).
TEST(Perceptual, ConstantBitrateBandByBitrate) {
    struct Case {
        uint32_t rate, kbps;
        bool top_kept;
    };
    const Case cases[] = {{48000, 160, false}, {44100, 192, false}, {48000, 320, true}, {44100, 256, true}};
    const int frames = 20;
    const double pi = 3.14159265358979323846, amp = 8000, top_hz = 19500;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.kbps) + " kbit/s");
        std::vector<int16_t> pcm((size_t)frames * 1152 * 2);
        for (size_t i = 0; i < pcm.size() / 2; ++i) {
            const double t = (double)i / c.rate;
            pcm[2 * i] = pcm[2 * i + 1] = (int16_t)lrint(amp * sin(2 * pi * top_hz * t) + amp * sin(2 * pi * 1000 * t));
        }
        const std::vector<uint8_t> s = encode_level(make_config(c.rate, 1, c.kbps * 1000), ENCODER_QUALITY_DEFAULT, pcm, frames);
        ASSERT_FALSE(s.empty());
        if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
        const DecodeResult d = decode_ffmpeg(s, 2);
        ASSERT_TRUE(d.ok) << d.messages;
        // The tone's amplitude over the middle frames of the decode.
        double re = 0, im = 0;
        const size_t from = 4 * 1152, to = (frames - 4) * 1152;
        ASSERT_GT(d.pcm.size() / 2, to);
        for (size_t i = from; i < to; ++i) {
            const double ph = 2 * pi * top_hz * (double)i / c.rate;
            re += d.pcm[2 * i] * cos(ph);
            im += d.pcm[2 * i] * sin(ph);
        }
        const double level = 2 * sqrt(re * re + im * im) / (double)(to - from);
        if (c.top_kept) EXPECT_GT(level, 0.7 * amp);
        else EXPECT_LT(level, 0.05 * amp);
    }
}

// Level 9 set by the call is the instance that never got it: the reference.
TEST(Perceptual, LevelNineIsTheReferenceEncoder) {
    const EncoderConfig c = make_config(44100, 1, 128000);
    const std::vector<int16_t> pcm = test_signal(2, 12, 44100);
    EXPECT_EQ(encode_level(c, ENCODER_QUALITY_REFERENCE, pcm, 12), encode_pcm(c, pcm, 12, true));
    EXPECT_NE(encode_level(c, ENCODER_QUALITY_DEFAULT, pcm, 12), encode_pcm(c, pcm, 12, true));
}

// A capacity too small for the call: refused, and the frame then encodes as
// if never tried (the model's and the allocation's state included).
TEST(Perceptual, RefusedCallLeavesTheInstanceUnchanged) {
    const EncoderConfig c = make_config(48000, 1, 160000);
    const int frames = 10;
    const std::vector<int16_t> pcm = test_signal(2, frames, 48000);
    const std::vector<uint8_t> want = encode_level(c, 2, pcm, frames);

    EncoderContext* enc = nullptr;
    ASSERT_EQ(encoder_create(c, &enc), ENCODER_OK);
    ASSERT_EQ(encoder_set_quality(enc, 2), ENCODER_OK);
    ASSERT_EQ(encoder_init(c, enc), ENCODER_OK);
    std::vector<uint8_t> got;
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    std::vector<int16_t> frame(2304);
    const int total = frames + encoder_flush_frames(0);
    for (int f = 0; f < total; ++f) {
        for (size_t i = 0; i < frame.size(); ++i) {
            const size_t at = (size_t)f * frame.size() + i;
            frame[i] = f < frames && at < pcm.size() ? pcm[at] : 0;
        }
        int32_t len = 5;
        const int32_t r = encoder_encode_frame(enc, frame.data(), out, &len);
        if (r == ENCODER_OK) {
            got.insert(got.end(), out, out + len);
            continue;
        }
        ASSERT_EQ(r, ENCODER_E_OUTPUT_SPACE);
        len = sizeof(out);
        ASSERT_EQ(encoder_encode_frame(enc, frame.data(), out, &len), ENCODER_OK);
        got.insert(got.end(), out, out + len);
    }
    int32_t len = sizeof(out);
    ASSERT_EQ(encoder_finish(enc, out, &len), ENCODER_OK);
    got.insert(got.end(), out, out + len);
    encoder_free(enc);
    EXPECT_EQ(got, want);
}

// The same bytes on every build (native, sanitizers, 32- and 64-bit Windows).
TEST(Perceptual, GoldenChecksums) {
    struct Golden {
        uint32_t rate;
        uint8_t mode;
        uint32_t bitrate;
        int32_t level;
        uint64_t fnv;
    };
    const Golden cases[] = {
#include "golden_perceptual.inc"
    };
    std::string table;
    bool all = true;
    for (const Golden& g : cases) {
        const int nch = g.mode == 3 ? 1 : 2;
        const std::vector<uint8_t> s =
            encode_level(make_config(g.rate, g.mode, g.bitrate), g.level, test_signal(nch, 16, g.rate), 16);
        const uint64_t h = fnv1a64(s);
        char line[160];
        snprintf(line, sizeof(line), "    {%u, %u, %u, %d, 0x%016llxull},\n", g.rate, g.mode, g.bitrate, (int)g.level,
                 (unsigned long long)h);
        table += line;
        if (h != g.fnv) all = false;
    }
    EXPECT_TRUE(all) << "perceptual stream checksums changed; if intended, "
                        "tests/perceptual/golden_perceptual.inc becomes:\n"
                     << table;
}

}  // namespace
