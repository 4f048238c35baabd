// Streams with real content through the whole encoder: real decoders accept
// them, and the side information carries every block type in valid order.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "base/dsp.h"
#include "analysis_fixture.h"
#include "support/decode.h"
#include "support/stream.h"

// The tests drive the core's internal stages.
using mp3::CPU_ALL;
using mp3::cpu_detect;

namespace {

const int kFrames = 24;
const int kRate = 44100;

struct Signal {
    const char* name;
    std::vector<int16_t> pcm;  // interleaved stereo
    bool tonal = false;
};

std::vector<Signal> signals() {
    const int n = kFrames * 1152;
    std::vector<Signal> out;
    auto stereo = [n](auto f) {
        std::vector<int16_t> v(2 * (size_t)n);
        for (int i = 0; i < n; ++i) {
            v[2 * i] = f(i, 0);
            v[2 * i + 1] = f(i, 1);
        }
        return v;
    };
    out.push_back({"sine", stereo([](int i, int ch) {
                       return (int16_t)lrint(30000 * sin(2 * kPi * (ch ? 1000 : 440) * i / kRate));
                   }), true});
    out.push_back({"sweep", stereo([n](int i, int) {
                       const double t = (double)i / kRate, T = (double)n / kRate;
                       return (int16_t)lrint(25000 * sin(2 * kPi * (50 * t + (20000 - 50) * t * t / (2 * T))));
                   }), true});
    Rng rng(99);
    out.push_back({"noise", stereo([&rng](int, int) { return (int16_t)rng.range(-20000, 20000); })});
    out.push_back({"clicks", stereo([](int i, int) {
                       const int p = i % 4410;
                       return (int16_t)(p < 8 ? ((p & 1) ? -32000 : 32000) : 0);
                   })});
    out.push_back({"onset", stereo([n](int i, int ch) {
                       const int start = n / 2 + 123;
                       if (i < start) return (int16_t)0;
                       return (int16_t)lrint(32000 * sin(2 * kPi * (ch ? 3000 : 200) * (i - start) / kRate));
                   }), true});
    // Full-scale alternating samples: a tone at the top of the band, the
    // largest input of the long transform's recursion.
    out.push_back({"nyquist", stereo([](int i, int) { return (int16_t)((i & 1) ? -32768 : 32767); })});
    return out;
}

// Signal-to-noise ratio in dB of the decoded left channel against the input
// at the best delay (the encoder and decoder delays together), over the
// middle of the stream.
double best_snr(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
    const size_t n = in.size() / 2;
    double best = -100;
    for (int lag = 0; lag < 3000; ++lag) {
        double sig = 0, err = 0;
        for (size_t i = n / 4; i < 3 * n / 4 && 2 * (i + lag) < out.size(); ++i) {
            const double a = in[2 * i], b = out[2 * (i + lag)];
            sig += a * a;
            err += (a - b) * (a - b);
        }
        if (sig > 0 && err > 0) best = std::max(best, 10 * log10(sig / err));
    }
    return best;
}

TEST(AnalysisStreams, RealContentDecodesAndCarriesEveryBlockType) {
    bool seen[4] = {};
    for (const Signal& s : signals()) {
        SCOPED_TRACE(s.name);
        const EncoderConfig cfg = make_config(kRate, 0, 128000);
        const std::vector<uint8_t> stream = encode_pcm(cfg, s.pcm, kFrames);
        std::string err;
        const std::vector<ParsedFrame> frames = parse_frames(stream, &err);
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_GE(frames.size(), (size_t)kFrames);
        int prev = 0;
        for (const ParsedFrame& f : frames) {
            for (int gr = 0; gr < 2; ++gr) {
                const ParsedGranule& l = f.gr[gr][0];
                const ParsedGranule& r = f.gr[gr][1];
                ASSERT_GE(l.block_type, 0);
                ASSERT_LE(l.block_type, 3);
                EXPECT_EQ(l.window_switching_flag, l.block_type != 0);
                EXPECT_EQ(r.block_type, l.block_type);  // both channels share the decision
                EXPECT_EQ(r.window_switching_flag, l.window_switching_flag);
                const bool long_before = prev == 0 || prev == 3;
                EXPECT_TRUE(long_before ? (l.block_type <= 1) : (l.block_type >= 2))
                    << "block type " << l.block_type << " after " << prev;
                prev = l.block_type;
                seen[l.block_type] = true;
            }
        }
        if (have_mpg123()) {
            const DecodeResult d = decode_mpg123(stream);
            EXPECT_TRUE(d.ok) << d.messages;
            EXPECT_EQ(d.channels, 2);
            EXPECT_EQ(d.pcm.size(), frames.size() * 1152 * 2);  // every frame of the stream
            // Tonal content comes back close to the input (the noise, the
            // clicks and the top-of-band tone are mostly outside what 128
            // kbit/s keeps).
            if (s.tonal) {
                EXPECT_GT(best_snr(s.pcm, d.pcm), 30.0);
            }
        }
        if (have_ffmpeg()) {
            const DecodeResult d = decode_ffmpeg(stream, 2);
            EXPECT_TRUE(d.ok) << d.messages;
            EXPECT_EQ(d.pcm.size(), frames.size() * 1152 * 2);  // every frame of the stream
        }
    }
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(seen[t]) << "block type " << t << " never chosen";
}

// The decision sees channel 0 only: a click train in the right channel with
// a silent left channel keeps long blocks; the same clicks on the left switch.
TEST(AnalysisStreams, RightChannelTransientDoesNotSwitch) {
    const int n = 12 * 1152;
    for (int side = 0; side < 2; ++side) {
        std::vector<int16_t> pcm(2 * (size_t)n);
        for (int i = 0; i < n; ++i)
            if (i % 3000 == 1500) pcm[2 * i + side] = 30000;
        const std::vector<uint8_t> stream = encode_pcm(make_config(kRate, 0, 128000), pcm, 12);
        std::string err;
        int switched = 0;
        for (const ParsedFrame& f : parse_frames(stream, &err))
            for (int gr = 0; gr < 2; ++gr) switched += f.gr[gr][0].block_type != 0;
        if (side == 0) {
            EXPECT_GT(switched, 0);
        } else {
            EXPECT_EQ(switched, 0);
        }
    }
}

}  // namespace

namespace {

// The vector paths change nothing in the stream.
TEST(AnalysisStreams, VectorAndPlainPathsGiveTheSameStream) {
    if (cpu_detect() == 0) GTEST_SKIP() << "no vector kernels on this processor";
    for (const Signal& s : signals()) {
        SCOPED_TRACE(s.name);
        const EncoderConfig cfg = make_config(kRate, 1, 192000);
        const std::vector<uint8_t> plain = encode_pcm(cfg, s.pcm, 8, true, 0);
        const std::vector<uint8_t> vec = encode_pcm(cfg, s.pcm, 8, true, CPU_ALL);
        EXPECT_EQ(fnv1a64(plain), fnv1a64(vec));
        EXPECT_EQ(plain.size(), vec.size());
    }
}

}  // namespace
