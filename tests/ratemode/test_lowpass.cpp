// The rate modes' low-pass at 48 kHz: nothing is coded above 21.5 kHz under
// -V and --abr there (the lines above cost quality once the constant-bitrate
// coder spends the frames' bits), while 44.1 kHz keeps its full band.
#include <gtest/gtest.h>
#include <math.h>

#include "ratemode_fixture.h"
#include "support/decode.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Mean power of the first channel at `hz` over the decode, by the Goertzel
// recursion on blocks of 2048 samples (a Hann window keeps the leakage of
// the loud low tones out of the high bins).
double power_at(const std::vector<int16_t>& pcm, int nch, int rate, double hz) {
    const size_t n = pcm.size() / (size_t)nch;
    const size_t block = 2048;
    const double w = 2.0 * kPi * hz / rate, c = 2.0 * cos(w);
    double sum = 0;
    int blocks = 0;
    for (size_t at = 0; at + block <= n; at += block) {
        double s1 = 0, s2 = 0;
        for (size_t k = 0; k < block; ++k) {
            const double win = 0.5 - 0.5 * cos(2.0 * kPi * (double)k / (double)block);
            const double s0 = win * pcm[(at + k) * (size_t)nch] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        sum += s1 * s1 + s2 * s2 - c * s1 * s2;
        ++blocks;
    }
    return blocks ? sum / blocks : 0;
}

// Power over [lo, hi) Hz in 250 Hz steps.
double band_power(const std::vector<int16_t>& pcm, int nch, int rate, double lo, double hi) {
    double p = 0;
    for (double f = lo; f < hi; f += 250) p += power_at(pcm, nch, rate, f);
    return p;
}

}  // namespace

TEST(RateModeLowPass, StopsAt21500HzAt48kHzOnly) {
    const struct {
        RateCase c;
        bool capped;
    } table[] = {
        {{48000, 1, ENCODER_RATE_VBR, 2}, true},
        {{48000, 0, ENCODER_RATE_ABR, 192}, true},
        {{44100, 1, ENCODER_RATE_VBR, 2}, false},
    };
    if (!have_mpg123() && !have_ffmpeg()) GTEST_SKIP() << "no decoder";
    for (const auto& row : table) {
        const RateCase& c = row.c;
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, rate mode " << c.rate_mode << " value " << c.value);
        const std::vector<uint8_t> s = ratemode_encode(c, ratemode_signal(2, c.rate, 2));
        ASSERT_FALSE(s.empty());
        const DecodeResult d = have_mpg123() ? decode_mpg123(s) : decode_ffmpeg(s, 2);
        ASSERT_TRUE(d.ok) << d.messages;
        // The noise bed of the signal is flat: the band just below the
        // cut-off against the band above it (at 44.1 kHz: the same band).
        const double below = band_power(d.pcm, 2, (int)c.rate, 19000, 20500);
        const double above = band_power(d.pcm, 2, (int)c.rate, 21750, 21750 + 1500);
        ASSERT_GT(below, 0);
        const double db = 10 * log10((above + 1e-9) / below);
        if (row.capped) EXPECT_LT(db, -30) << db << " dB above 21.5 kHz";
        else EXPECT_GT(db, -20) << db << " dB above 21.5 kHz";
    }
}
