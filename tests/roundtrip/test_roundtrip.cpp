// Generated audio through the whole encoder, in every mode, sample rate and a
// spread of bitrates, constant and variable: both decoders must accept every
// stream without a message, the layout must match the headers, and the
// decoded signal must match the input (aligned for the encoder's delay) with
// a signal-to-noise ratio above a floor that a swapped channel, a wrong sign,
// a wrong table or a misplaced band would break.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/encoder.h"
#include "support/decode.h"
#include "support/stream.h"

namespace {

const double kPi = 3.14159265358979323846;

// Input sample n appears at decoded sample n + kDelay: one granule of
// look-ahead of the block-type decision (576), the MDCT's overlap of one
// granule (576), and the polyphase analysis and synthesis filterbanks
// (512 - 32 + 1 = 481).
const int kDelay = 1633;

#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
#else
const bool kSanitized = false;
#endif

// The reduced matrix under the sanitizers (or when MP3ENC_QUICK is set).
bool quick() { return kSanitized || getenv("MP3ENC_QUICK") != nullptr; }

enum Signal { kTones, kSweep, kNoise, kTransients, kStereoMix, kIdentical, kGaps, kSignals };
const char* kSignalNames[kSignals] = {"tones", "sweep", "noise", "transients", "stereo-mix", "identical", "gaps"};

// Band-limited noise: a sum of sinusoids of random frequency (100..3500 Hz)
// and phase, deterministic for a seed.
struct Noise {
    double f[48], p[48];
    explicit Noise(uint32_t seed) {
        for (int i = 0; i < 48; ++i) {
            seed = seed * 1664525u + 1013904223u;
            f[i] = 100.0 + 3400.0 * (seed >> 8) / 16777216.0;
            seed = seed * 1664525u + 1013904223u;
            p[i] = 2 * kPi * (seed >> 8) / 16777216.0;
        }
    }
    double at(double t) const {
        double v = 0;
        for (int i = 0; i < 48; ++i) v += sin(2 * kPi * f[i] * t + p[i]);
        return v / sqrt(24.0);  // unit power
    }
};

// Left and right values of a signal at time t (seconds) of a signal lasting `len`.
void signal_at(Signal s, double t, double len, const Noise& n1, const Noise& n2, double* l, double* r) {
    const double tones = 0.25 * sin(2 * kPi * 440 * t) + 0.15 * sin(2 * kPi * 1000 * t) + 0.08 * sin(2 * kPi * 2500 * t);
    switch (s) {
        case kTones:
            *l = tones;
            *r = 0.25 * sin(2 * kPi * 330 * t) + 0.12 * sin(2 * kPi * 1500 * t);
            return;
        case kSweep: {  // exponential 60 Hz .. 4 kHz; right runs downwards
            const double k = log(4000.0 / 60.0) / len;
            *l = 0.4 * sin(2 * kPi * 60.0 * (exp(k * t) - 1) / k);
            *r = 0.4 * sin(2 * kPi * 4000.0 * (1 - exp(-k * t)) / k);
            return;
        }
        case kNoise:
            *l = 0.2 * n1.at(t);
            *r = 0.2 * n2.at(t);
            return;
        case kTransients: {  // decaying noise bursts every 0.25 s over a soft tone
            const double since = fmod(t, 0.25);
            const double env = 0.6 * exp(-since * 40.0);
            *l = env * n1.at(t) + 0.05 * sin(2 * kPi * 220 * t);
            *r = env * n2.at(t) * 0.8 + 0.05 * sin(2 * kPi * 220 * t);
            return;
        }
        case kStereoMix:  // different content left and right
            *l = tones;
            *r = 0.15 * n2.at(t);
            return;
        case kIdentical:
            *l = *r = 0.6 * tones + 0.08 * n1.at(t);
            return;
        case kGaps: {  // sound, silence, sound
            const bool on = t < len * 0.35 || t > len * 0.65;
            *l = on ? tones : 0.0;
            *r = on ? 0.5 * tones : 0.0;
            return;
        }
        default:
            *l = *r = 0;
    }
}

std::vector<int16_t> make_signal(Signal s, int nch, int rate, int frames) {
    const size_t n = (size_t)frames * 1152;
    const double len = (double)n / rate;
    std::vector<int16_t> pcm(n * nch);
    const Noise n1(1), n2(2);
    for (size_t i = 0; i < n; ++i) {
        double l, r;
        signal_at(s, (double)i / rate, len, n1, n2, &l, &r);
        if (nch == 1) {
            pcm[i] = (int16_t)lrint(std::max(-1.0, std::min(1.0, l)) * 32767);
        } else {
            pcm[2 * i] = (int16_t)lrint(std::max(-1.0, std::min(1.0, l)) * 32767);
            pcm[2 * i + 1] = (int16_t)lrint(std::max(-1.0, std::min(1.0, r)) * 32767);
        }
    }
    return pcm;
}

// SNR in dB of channel ch of `out` against `in`, with input sample i at
// output sample i + delay; the first and last frame are left out (the
// encoder starts from silence and the stream ends with the flush frame).
double snr_db(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int nch, int ch, int delay) {
    const size_t n = in.size() / nch;
    double sig = 0, err = 0;
    for (size_t i = 1152; i + 1152 < n; ++i) {
        const size_t j = i + (size_t)delay;
        const double a = in[i * nch + ch];
        const double b = j * nch + ch < out.size() ? out[j * nch + ch] : 0.0;
        sig += a * a;
        err += (a - b) * (a - b);
    }
    if (sig == 0) return 0;
    if (err == 0) return 200;
    return 10 * log10(sig / err);
}

double min_snr(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int nch, int delay) {
    double m = 1e9;
    for (int ch = 0; ch < nch; ++ch) m = std::min(m, snr_db(in, out, nch, ch, delay));
    return m;
}

// Lowest SNR in dB every stream must reach, over all modes and sample rates,
// by signal and bitrate (32, 64, 128, 192, 320 kbit/s), constant then
// variable bitrate: about 3 dB below the lowest value measured (40 % below
// where that is under 9 dB).  At 32 kbit/s two channels of noise leave
// little; the higher rates carry the real check.
const double kSnrFloor[kSignals][2][5] = {
    {{4, 26, 40, 40, 40}, {26, 27, 40, 40, 40}},      // tones
    {{9, 33, 43, 43, 43}, {34, 35, 43, 43, 43}},      // sweep
    {{1, 7, 22, 34, 41}, {7, 8, 22, 34, 41}},         // noise
    {{1, 6, 12, 17, 18}, {7, 8, 14, 18, 18}},         // transients
    {{1.5, 8, 24, 40, 40}, {8, 8, 24, 40, 40}},       // stereo-mix
    {{3, 10, 24, 36, 42}, {10, 10, 23, 33, 42}},      // identical
    {{3.5, 24, 29, 31, 33}, {25, 26, 32, 33, 33}},    // gaps
};

double snr_floor(Signal s, uint32_t bitrate, bool vbr) {
    const uint32_t rates[5] = {32000, 64000, 128000, 192000, 320000};
    int i = 0;
    while (i < 4 && rates[i] < bitrate) ++i;
    return kSnrFloor[s][vbr ? 1 : 0][i];
}

struct Combo {
    uint32_t mode;
    uint32_t rate;
};
void PrintTo(const Combo& c, std::ostream* os) { *os << "mode " << c.mode << ", " << c.rate << " Hz"; }

class RoundTrip : public ::testing::TestWithParam<Combo> {};

TEST_P(RoundTrip, DecodesCleanlyAndMatchesTheInput) {
    const Combo c = GetParam();
    const int nch = c.mode == 3 ? 1 : 2;
    const int frames = quick() ? 16 : 24;  // about 0.4 s or 0.6 s
    std::vector<uint32_t> bitrates = {32000, 64000, 128000, 192000, 320000};
    std::vector<int> signals;
    for (int s = 0; s < kSignals; ++s) signals.push_back(s);
    if (quick()) {
        bitrates = {32000, 128000, 320000};
        signals = {kNoise, kTransients, kStereoMix};
    }
    const bool report = getenv("MP3ENC_SNR_REPORT") != nullptr;
    for (int si : signals) {
        const Signal s = (Signal)si;
        const std::vector<int16_t> pcm = make_signal(s, nch, (int)c.rate, frames);
        for (uint32_t br : bitrates) {
            for (uint8_t vbr : {0, 1}) {
                const std::string what = std::string(kSignalNames[s]) + " mode " + std::to_string(c.mode) + " " +
                                         std::to_string(c.rate) + " Hz " + std::to_string(br / 1000) + " kbit/s " +
                                         (vbr ? "VBR" : "CBR");
                SCOPED_TRACE(what);
                const std::vector<uint8_t> st = encode_pcm(make_config(c.rate, (uint8_t)c.mode, br, vbr), pcm, frames, true);
                const int total = frames + encoder_flush_frames(0);  // the input fills its frames; then the flush

                // Layout: every frame where its header says, nothing after the last.
                std::string err;
                const std::vector<ParsedFrame> pf = parse_frames(st, &err);
                EXPECT_TRUE(err.empty()) << err;
                ASSERT_EQ(pf.size(), (size_t)total);
                size_t at = 0;
                for (const ParsedFrame& f : pf) {
                    EXPECT_EQ(f.offset, at);
                    EXPECT_EQ(f.mode, (int)c.mode);
                    EXPECT_LE(f.main_data_begin, 511);
                    if (!vbr) {
                        EXPECT_EQ(f.frame_bytes, (int)(144 * br / c.rate));
                    }
                    at += (size_t)f.frame_bytes;
                }
                EXPECT_EQ(at, st.size());
                if (!vbr) {
                    EXPECT_EQ(st.size(), (size_t)total * (144 * br / c.rate));
                }

                const DecodeResult dm = decode_mpg123(st);
                EXPECT_TRUE(dm.ok) << dm.messages;
                EXPECT_EQ(dm.channels, nch);
                EXPECT_EQ(dm.pcm.size(), (size_t)total * 1152 * nch);
                const DecodeResult df = decode_ffmpeg(st, nch);
                EXPECT_TRUE(df.ok) << df.messages;
                EXPECT_EQ(df.pcm.size(), (size_t)total * 1152 * nch);

                const double snr_m = min_snr(pcm, dm.pcm, nch, kDelay);
                const double snr_f = min_snr(pcm, df.pcm, nch, kDelay);
                const double floor = snr_floor(s, br, vbr);
                EXPECT_GE(snr_m, floor) << "mpg123";
                EXPECT_GE(snr_f, floor) << "ffmpeg";
                if (report) printf("SNR %-10s mode %d %5u %3u %s  mpg123 %6.2f  ffmpeg %6.2f\n", kSignalNames[s], c.mode,
                                   c.rate, br / 1000, vbr ? "VBR" : "CBR", snr_m, snr_f);
            }
        }
    }
}

std::vector<Combo> combos() {
    std::vector<Combo> v;
    for (uint32_t mode : {0u, 1u, 2u, 3u})
        for (uint32_t rate : {32000u, 44100u, 48000u}) v.push_back({mode, rate});
    return v;
}

std::string combo_name(const ::testing::TestParamInfo<Combo>& info) {
    static const char* names[] = {"stereo", "joint", "dual", "mono"};
    return std::string(names[info.param.mode]) + "_" + std::to_string(info.param.rate);
}

INSTANTIATE_TEST_SUITE_P(AllModesAndRates, RoundTrip, ::testing::ValuesIn(combos()), combo_name);

// The delay between input and decoded output, found by cross-correlation of
// a noise signal, is the same for both decoders and for every rate.
TEST(RoundTripDelay, MeasuredByCorrelation) {
    for (uint32_t rate : {32000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const int frames = 12;
        const std::vector<int16_t> pcm = make_signal(kNoise, 1, (int)rate, frames);
        const std::vector<uint8_t> st = encode_pcm(make_config(rate, 3, 320000), pcm, frames, true);
        for (int dec = 0; dec < 2; ++dec) {
            const DecodeResult d = dec == 0 ? decode_mpg123(st) : decode_ffmpeg(st, 1);
            ASSERT_TRUE(d.ok) << d.messages;
            int best = -1;
            double best_c = -1e300;
            for (int lag = 0; lag <= 2304; ++lag) {
                double cc = 0;
                for (size_t i = 1152; i + 1152 < pcm.size(); ++i) {
                    const size_t j = i + (size_t)lag;
                    if (j < d.pcm.size()) cc += (double)pcm[i] * d.pcm[j];
                }
                if (cc > best_c) best_c = cc, best = lag;
            }
            EXPECT_EQ(best, kDelay) << (dec == 0 ? "mpg123" : "ffmpeg");
        }
    }
}

// Loud full-band noise and bursts at low and high rates, constant and
// variable, stereo, joint and mono: the reservoir account never goes
// negative (every frame's main data fits what the reservoir and its own area
// hold), and the streams decode cleanly.
TEST(RoundTripStress, ReservoirNeverOverrun) {
    struct Case {
        uint8_t mode;
        uint32_t rate, bitrate;
        uint8_t vbr;
    };
    std::vector<Case> cases;
    for (uint8_t mode : {0, 1, 3})
        for (uint32_t rate : {32000u, 44100u, 48000u})
            for (uint32_t br : {32000u, 40000u, 320000u})
                for (uint8_t vbr : {0, 1}) cases.push_back({mode, rate, br, vbr});
    const int frames = quick() ? 12 : 40;
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.rate) + " Hz " +
                     std::to_string(c.bitrate) + (c.vbr ? " VBR" : " CBR"));
        const int nch = c.mode == 3 ? 1 : 2;
        EncoderContext* enc = nullptr;
        const EncoderConfig cfg = make_config(c.rate, c.mode, c.bitrate, c.vbr);
        ASSERT_EQ(encoder_create(cfg, &enc), ENCODER_OK);
        ASSERT_EQ(encoder_init(cfg, enc), ENCODER_OK);
        std::vector<uint8_t> st;
        std::vector<int16_t> frame((size_t)1152 * nch);
        uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
        uint32_t x = 77;
        int short_granules = 0;
        for (int f = 0; f <= frames; ++f) {
            for (size_t i = 0; i < frame.size(); ++i) {
                x = x * 1664525u + 1013904223u;
                // Full-scale noise, with quiet stretches and sudden onsets
                // every few frames (short blocks).
                const bool loud = f < frames && (f % 5 != 2 || i > frame.size() / 2);
                frame[i] = loud ? (int16_t)(x >> 16) : (int16_t)((int32_t)(x >> 16) / 256);
            }
            int32_t len = sizeof(out);
            ASSERT_EQ(encoder_encode_frame(enc, frame.data(), out, &len), ENCODER_OK);
            st.insert(st.end(), out, out + len);
            ASSERT_GE(enc->main_data_begin, 0) << "frame " << f;
            ASSERT_LE(enc->main_data_begin, 511) << "frame " << f;
            for (int gr = 0; gr < 2; ++gr) {
                short_granules += enc->chan_state[0].block_type[gr] == 2;
                for (int ch = 0; ch < nch; ++ch) {
                    ASSERT_LE(enc->granules[ch][gr].part2_3_length, 4095);
                    ASSERT_LE(enc->granules[ch][gr].global_gain, 255);
                    ASSERT_GE(enc->granules[ch][gr].global_gain, 0);
                }
            }
        }
        int32_t len = sizeof(out);
        ASSERT_EQ(encoder_finish(enc, out, &len), ENCODER_OK);
        st.insert(st.end(), out, out + len);
        encoder_free(enc);
        if (c.bitrate == 32000 && !c.vbr && !quick()) {  // onsets switch to short blocks
            EXPECT_GT(short_granules, 0);
        }
        std::string err;
        const std::vector<ParsedFrame> pf = parse_frames(st, &err);
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_EQ(pf.size(), (size_t)frames + 1);
        const DecodeResult dm = decode_mpg123(st);
        EXPECT_TRUE(dm.ok) << dm.messages;
        const DecodeResult df = decode_ffmpeg(st, nch);
        EXPECT_TRUE(df.ok) << df.messages;
    }
}

// A pool that claims far more bits than the reservoir holds (forced before
// every frame): the grants are then bounded by the reservoir alone, which
// runs dry, and at 32 kbit/s a frame of short blocks cannot even hold every
// granule's scalefactors; such granules go without (scalefac_compress 0).
// The streams must still decode cleanly and follow the input.
TEST(RoundTripStress, PoolBeyondTheReservoir) {
    int dropped = 0;
    for (uint8_t mode : {0, 3}) {
        for (uint32_t rate : {44100u, 48000u}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " " + std::to_string(rate) + " Hz");
            const int nch = mode == 3 ? 1 : 2;
            const int frames = quick() ? 10 : 30;
            EncoderContext* enc = nullptr;
            const EncoderConfig cfg = make_config(rate, mode, 32000);
            ASSERT_EQ(encoder_create(cfg, &enc), ENCODER_OK);
            ASSERT_EQ(encoder_init(cfg, enc), ENCODER_OK);
            // A burst in every granule keeps the blocks short.
            std::vector<int16_t> pcm = make_signal(kNoise, nch, (int)rate, frames);
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = (int16_t)std::max(-32767.0, std::min(32767.0, pcm[i] * 3 * exp(-(double)((i / nch + 300) % 576) / 30.0)));
            std::vector<uint8_t> st;
            std::vector<int16_t> frame((size_t)1152 * nch);
            uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
            for (int f = 0; f <= frames; ++f) {
                for (size_t i = 0; i < frame.size(); ++i) frame[i] = f < frames ? pcm[(size_t)f * frame.size() + i] : 0;
                enc->bit_pool = 60000;
                int32_t len = sizeof(out);
                ASSERT_EQ(encoder_encode_frame(enc, frame.data(), out, &len), ENCODER_OK);
                st.insert(st.end(), out, out + len);
                ASSERT_GE(enc->main_data_begin, 0) << "frame " << f;
                for (int gr = 0; gr < 2; ++gr)
                    for (int ch = 0; ch < nch; ++ch) dropped += enc->granules[ch][gr].scalefac_compress == 0;
            }
            int32_t len = sizeof(out);
            ASSERT_EQ(encoder_finish(enc, out, &len), ENCODER_OK);
            st.insert(st.end(), out, out + len);
            encoder_free(enc);
            std::string err;
            EXPECT_EQ(parse_frames(st, &err).size(), (size_t)frames + 1);
            EXPECT_TRUE(err.empty()) << err;
            const DecodeResult dm = decode_mpg123(st);
            EXPECT_TRUE(dm.ok) << dm.messages;
            const DecodeResult df = decode_ffmpeg(st, nch);
            EXPECT_TRUE(df.ok) << df.messages;
            // Starved, but still the input: the error stays below the signal.
            EXPECT_GT(min_snr(pcm, dm.pcm, nch, kDelay), 0.0);
            EXPECT_GT(min_snr(pcm, df.pcm, nch, kDelay), 0.0);
        }
    }
    if (!quick()) {
        EXPECT_GT(dropped, 0);
    }
}

}  // namespace

namespace {

// A harpsichord-like line: plucked notes (Karplus-Strong strings from an
// LCG's noise, soft-clipped for brightness, faded out over their last
// 40 ms) back to back, each note's onset right after the near-silent end of
// the one before.
std::vector<int16_t> plucked_line(int rate, int notes, int note_len) {
    const double freqs[8] = {220.0, 261.6, 329.6, 440.0, 392.0, 293.7, 349.2, 587.3};
    std::vector<int16_t> pcm((size_t)notes * note_len);
    uint32_t x = 5;
    const int fade = rate / 25;
    for (int k = 0; k < notes; ++k) {
        const int period = (int)lrint(rate / freqs[k % 8]);
        std::vector<double> line(period);
        for (double& v : line) {
            x = x * 1664525u + 1013904223u;
            v = (double)(x >> 8) / 8388608.0 - 1.0;
        }
        double prev = 0;
        for (int n = 0; n < note_len; ++n) {
            double& v = line[n % period];
            const double out = v;
            v = 0.996 * 0.5 * (v + prev);
            prev = out;
            const double env = n >= note_len - fade ? (double)(note_len - n) / fade : 1.0;
            pcm[(size_t)k * note_len + n] = (int16_t)lrint(12000.0 * tanh(2.5 * out) * env);
        }
    }
    return pcm;
}

// The coding error in the 3 ms before each note's onset against the note's
// first 3 ms, dB, the mean over the notes (the first left out: the encoder
// starts from silence).  A frame holding an attack's short windows needs
// the bits that the long frames before it keep in the reservoir; spent on
// the dense notes instead, the short windows' noise spreads before the
// onset (this line at 32 kHz, 96 kbit/s, where the full band is coded:
// -36.4 dB with the reservoir spent, -40.8 with it kept).
TEST(RoundTripAttacks, PluckedOnsetsKeepPreEchoDown) {
    const int rate = 32000, note_len = 13440, notes = 14;
    const int frames = notes * note_len / 1152;
    const std::vector<int16_t> pcm = plucked_line(rate, notes, note_len);
    EncodeOptions opt;
    opt.level = 3;
    const std::vector<uint8_t> st = encode_with(make_config(rate, 3, 96000), opt, pcm, frames);
    const DecodeResult d = decode_mpg123(st);
    ASSERT_TRUE(d.ok) << d.messages;
    const int span = rate * 3 / 1000;
    double sum = 0;
    int count = 0;
    for (int k = 1; k < notes && (size_t)(k * note_len + span) < (size_t)frames * 1152; ++k) {
        const size_t a = (size_t)k * note_len;
        double err = 0, sig = 0;
        for (size_t i = a - span; i < a; ++i) {
            const double e = (double)d.pcm[i + kDelay] - pcm[i];
            err += e * e;
        }
        for (size_t i = a; i < a + span; ++i) sig += (double)pcm[i] * pcm[i];
        sum += 10 * log10((err + 1) / sig);
        ++count;
    }
    ASSERT_GT(count, 8);
    EXPECT_LT(sum / count, -38.5) << "pre-echo over " << count << " onsets";
}

}  // namespace
