// Tonal frames are coded at a low variable bitrate; the band limit of such a
// frame must still cover what the configured (base) bitrate covers, or loud
// tones above the low rate's bandwidth vanish from the decoded signal.  A
// loud linear sweep and a sequence of fixed tones above 5 kHz, encoded with
// variable bitrate and decoded by libmpg123: every tone below the base
// bitrate's bandwidth keeps its level within 3 dB.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/decode.h"
#include "support/stream.h"

namespace {

const double kPi = 3.14159265358979323846;
const int kDelay = ENCODER_DELAY_SAMPLES + ENCODER_DECODER_DELAY_SAMPLES;
const int kBlock = 2048;         // analysis block of the level measurement
const double kHalfBand = 300.0;  // Hz around the tone summed as its level

// A tone's frequency over time: a linear sweep, or fixed tones held in turn.
struct Track {
    bool sweep;
    double f0, f1, seconds;  // sweep: from f0 to f1 in `seconds`
    std::vector<double> tones;
    double hold;             // seconds per fixed tone
    double length() const { return sweep ? seconds : hold * tones.size(); }
    double freq(double t) const {
        if (sweep) return f0 + (f1 - f0) * t / seconds;
        const size_t i = std::min(tones.size() - 1, (size_t)(t / hold));
        return tones[i];
    }
    // Phase in cycles at time t.
    double phase(double t) const {
        if (sweep) return f0 * t + 0.5 * (f1 - f0) * t * t / seconds;
        const size_t i = std::min(tones.size() - 1, (size_t)(t / hold));
        return tones[i] * (t - i * hold);
    }
    // True when [t0, t1) lies within one steady stretch of the track.
    bool steady(double t0, double t1) const {
        if (t0 < 0.05 || t1 > length() - 0.05) return false;
        if (sweep) return true;
        const size_t i = (size_t)(t0 / hold);
        return t0 >= i * hold + 0.05 && t1 <= (i + 1) * hold - 0.05;
    }
};

// Power of the Hann-windowed block of channel ch starting at frame `at`,
// summed over the DFT bins within kHalfBand of f.
double band_power(const std::vector<int16_t>& pcm, int nch, int ch, size_t at, double f, int rate) {
    const double bin_hz = (double)rate / kBlock;
    const int k0 = std::max(1, (int)floor((f - kHalfBand) / bin_hz));
    const int k1 = std::min(kBlock / 2 - 1, (int)ceil((f + kHalfBand) / bin_hz));
    std::vector<double> x(kBlock);
    for (int n = 0; n < kBlock; ++n) {
        const size_t i = (at + n) * nch + ch;
        const double w = 0.5 - 0.5 * cos(2 * kPi * n / kBlock);
        x[n] = i < pcm.size() ? pcm[i] * w : 0.0;
    }
    double p = 0;
    for (int k = k0; k <= k1; ++k) {
        // One DFT bin by rotation of a unit phasor.
        const double dc = cos(2 * kPi * k / kBlock), ds = sin(2 * kPi * k / kBlock);
        double c = 1, s = 0, re = 0, im = 0;
        for (int n = 0; n < kBlock; ++n) {
            re += x[n] * c;
            im -= x[n] * s;
            const double c2 = c * dc - s * ds;
            s = s * dc + c * ds;
            c = c2;
        }
        p += re * re + im * im;
    }
    return p;
}

// Bandwidth in Hz that a constant-bitrate stream at `bitrate` codes for long
// blocks: about bitrate * 135 / rate lines, but never above the start of the
// last long band (a share of low-band energy may leave that band out).
double base_bandwidth_hz(uint32_t bitrate, int rate) {
    static const int kLastBandLine[3] = {418, 384, 448};  // 44100, 48000, 32000 Hz
    const int sf = rate == 44100 ? 0 : (rate == 48000 ? 1 : 2);
    const double lines = std::min(bitrate * 135.0 / rate, (double)kLastBandLine[sf]);
    return lines * rate / 1152.0;
}

struct Worst {
    double db = 0;  // most negative level change seen
    double f = 0;
    double t = 0;
    int ch = 0;
    int checked = 0;
};

// Encodes both tracks (the second on the right channel of two-channel modes),
// decodes, and finds the largest loss of level of any tone below `limit_hz`.
Worst level_losses(uint32_t rate, uint8_t mode, uint32_t bitrate, const Track tracks[2], double limit_hz,
                   std::string* decoder_messages) {
    const int nch = mode == 3 ? 1 : 2;
    const double len = tracks[0].length();
    const size_t n = (size_t)(len * rate);
    const int frames = (int)((n + 1151) / 1152);
    std::vector<int16_t> pcm((size_t)frames * 1152 * nch, 0);
    for (size_t i = 0; i < n; ++i)
        for (int ch = 0; ch < nch; ++ch) {
            const double t = (double)i / rate;
            pcm[i * nch + ch] = (int16_t)lrint(16000 * sin(2 * kPi * tracks[ch].phase(t)));
        }
    const EncoderConfig c = make_config(rate, mode, bitrate, 1);
    const DecodeResult d = decode_mpg123(encode_pcm(c, pcm, frames));
    Worst w;
    if (!d.ok || d.channels != nch) {
        *decoder_messages = d.ok ? "wrong channel count" : d.messages;
        return w;
    }
    for (size_t at = 0; at + kBlock <= n; at += kBlock) {
        const double t0 = (double)at / rate, t1 = (double)(at + kBlock) / rate;
        for (int ch = 0; ch < nch; ++ch) {
            const Track& tr = tracks[ch];
            if (!tr.steady(t0, t1)) continue;
            const double f = tr.freq(0.5 * (t0 + t1));
            if (f + kHalfBand > limit_hz) continue;
            const double in = band_power(pcm, nch, ch, at, f, rate);
            const double out = band_power(d.pcm, nch, ch, at + kDelay, f, rate);
            const double db = 10 * log10((out + 1e-9) / in);
            ++w.checked;
            if (db < w.db) w = {db, f, t0, ch, w.checked};
        }
    }
    return w;
}

const char* kModeNames[] = {"stereo", "joint", "dual", "mono"};

TEST(VbrBandwidth, LoudSweepKeepsItsLevelBelowTheBaseBandwidth) {
    if (!have_mpg123()) GTEST_SKIP() << "libmpg123 not linked";
    // Left rises, right falls: in joint stereo mid and side both carry tones.
    const Track tracks[2] = {{true, 300, 20000, 4.0, {}, 0}, {true, 20000, 300, 4.0, {}, 0}};
    for (uint32_t br : {64000u, 128000u, 192000u, 320000u})
        for (uint8_t mode : {0, 1, 3}) {
            SCOPED_TRACE(std::string(kModeNames[mode]) + " " + std::to_string(br / 1000) + " kbit/s");
            std::string msg;
            const double limit = base_bandwidth_hz(br, 44100);
            const Worst w = level_losses(44100, mode, br, tracks, limit, &msg);
            ASSERT_TRUE(msg.empty()) << msg;
            EXPECT_GT(w.checked, 20);
            EXPECT_GT(w.db, -3.0) << w.db << " dB at " << w.f << " Hz (t " << w.t << " s, channel " << w.ch
                                  << "), bandwidth " << limit << " Hz";
        }
}

TEST(VbrBandwidth, FixedTonesAboveFiveKilohertzKeepTheirLevel) {
    if (!have_mpg123()) GTEST_SKIP() << "libmpg123 not linked";
    const Track left = {false, 0, 0, 0, {5500, 7000, 8500, 10000, 11500, 13000, 14500}, 0.3};
    const Track right = {false, 0, 0, 0, {12000, 6000, 9500, 14000, 7500, 11000, 5200}, 0.3};
    const Track tracks[2] = {left, right};
    for (uint32_t rate : {32000u, 44100u, 48000u})
        for (uint32_t br : {64000u, 128000u, 192000u, 320000u})
            for (uint8_t mode : {0, 1, 3}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz " + kModeNames[mode] + " " + std::to_string(br / 1000) +
                             " kbit/s");
                std::string msg;
                const double limit = base_bandwidth_hz(br, (int)rate);
                const Worst w = level_losses(rate, mode, br, tracks, limit, &msg);
                ASSERT_TRUE(msg.empty()) << msg;
                EXPECT_GT(w.db, -3.0) << w.db << " dB at " << w.f << " Hz (t " << w.t << " s, channel " << w.ch
                                      << "), bandwidth " << limit << " Hz";
            }
}

}  // namespace
