// The low sampling rates (MPEG-2 at 16, 22.05, 24 kHz; 2.5 at 8, 11.025,
// 12 kHz): every stream's frames parse, their main data fits the reservoir
// and the frames exactly as part2_3_length says, and real decoders accept
// them.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/decode.h"
#include "support/random.h"
#include "support/stream.h"

namespace {

const uint32_t kLowRates[] = {8000, 11025, 12000, 16000, 22050, 24000};

// Integer sine approximation (a parabola per half period) of a 32-bit
// phase, amplitude `amp`: the same samples on every platform.
int32_t tone(uint32_t phase, int32_t amp) {
    const int32_t x = (int32_t)(phase >> 16) - 32768;        // -32768 .. 32767, one period
    const int64_t p = (int64_t)x * (32768 - (x < 0 ? -x : x));  // parabola, |p| <= 2^28
    return (int32_t)(-(p * amp) >> 28);
}

// Tones gliding up, a noise floor and a burst of noise every 0.3 s (attacks
// for short blocks), for `frames` core frames of `nch` channels.
std::vector<int16_t> low_rate_signal(int nch, int frames, uint32_t rate) {
    Rng rng(rate + (uint32_t)nch);
    const size_t n = (size_t)frames * ENCODER_FRAME_SAMPLES;
    std::vector<int16_t> pcm(n * (size_t)nch);
    uint32_t ph[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        const bool burst = (i * 100 / rate) % 30 < 2;
        for (int ch = 0; ch < nch; ++ch) {
            const uint64_t hz = 200 + 900 * i / rate + 150 * (uint64_t)ch;
            ph[ch] += (uint32_t)((hz << 32) / rate);
            const int32_t noise = rng.range(-1, 1) * (burst ? rng.range(0, 8000) : rng.range(0, 300));
            pcm[i * (size_t)nch + (size_t)ch] = (int16_t)(tone(ph[ch], 6000) + tone(ph[ch] * 3u, 2500) + noise);
        }
    }
    return pcm;
}

struct LowCase {
    uint32_t rate;
    uint8_t mode;
    uint32_t kbps;
    int32_t level, rate_mode, value;
};

std::string case_name(const LowCase& c) {
    static const char* kModes[] = {"stereo", "joint", "dual", "mono"};
    const char* rm = c.rate_mode == ENCODER_RATE_VBR ? " -V " : c.rate_mode == ENCODER_RATE_ABR ? " --abr " : " CBR ";
    return std::to_string(c.rate) + " Hz " + kModes[c.mode] + rm +
           std::to_string(c.rate_mode == ENCODER_RATE_CONFIG ? (int32_t)c.kbps : c.value) + " q" + std::to_string(c.level);
}

// Walks the frames as a decoder's reservoir does: each frame's main data
// begins main_data_begin bytes back in what the earlier frames left and
// ends within its own frame.
void check_accounting(const std::vector<ParsedFrame>& pf, uint32_t rate, int nch) {
    int32_t left = 0;  // bytes of main data space the earlier frames left unused
    for (size_t i = 0; i < pf.size(); ++i) {
        const ParsedFrame& f = pf[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(f.rate, (int)rate);
        ASSERT_EQ(f.version, rate >= 16000 ? 2 : 0);
        ASSERT_EQ(f.granules, 1);
        ASSERT_EQ(f.header_bytes, nch == 1 ? 13 : 21);
        ASSERT_LE(f.main_data_begin, 255);
        ASSERT_LE(f.main_data_begin, left);
        int32_t bits = 0;
        for (int ch = 0; ch < nch; ++ch) {
            ASSERT_LE(f.gr[0][ch].part2_3_length, 4095);
            bits += f.gr[0][ch].part2_3_length;
        }
        const int32_t room = f.main_data_begin + f.frame_bytes - f.header_bytes;
        ASSERT_LE((bits + 7) / 8, room);
        left = room - (bits + 7) / 8;
    }
}

TEST(LowRate, StreamsDecodeCleanAndAccountForEveryBit) {
    std::vector<LowCase> cases;
    for (uint32_t rate : kLowRates) {
        const uint32_t top = rate < 16000 ? 64 : 160;
        for (uint8_t mode : {0, 1, 3})
            for (uint32_t kbps : {8u, 32u, top})
                cases.push_back({rate, mode, kbps, 3, ENCODER_RATE_CONFIG, 0});
        cases.push_back({rate, 1, 32, 0, ENCODER_RATE_CONFIG, 0});
        cases.push_back({rate, 1, 32, 8, ENCODER_RATE_CONFIG, 0});
        cases.push_back({rate, 1, 32, 3, ENCODER_RATE_VBR, 0});
        cases.push_back({rate, 0, 32, 3, ENCODER_RATE_VBR, 5});
        cases.push_back({rate, 3, 32, 3, ENCODER_RATE_VBR, 9});
        for (int32_t abr : {16, 32, 64}) cases.push_back({rate, abr == 32 ? (uint8_t)3 : (uint8_t)1, 32, 3, ENCODER_RATE_ABR, abr});
    }
    const int frames = 8;
    for (const LowCase& c : cases) {
        SCOPED_TRACE(case_name(c));
        const int nch = c.mode == 3 ? 1 : 2;
        EncodeOptions opt;
        opt.level = c.level;
        opt.rate_mode = c.rate_mode;
        opt.rate_value = c.value;
        const std::vector<uint8_t> s =
            encode_with(make_config(c.rate, c.mode, c.kbps * 1000), opt, low_rate_signal(nch, frames, c.rate), frames);
        ASSERT_FALSE(s.empty());
        std::string err;
        const std::vector<ParsedFrame> pf = parse_frames(s, &err);
        EXPECT_TRUE(err.empty()) << err;
        const size_t calls = (size_t)frames + (size_t)encoder_flush_frames(0);
        EXPECT_EQ(pf.size(), 2 * calls);
        check_accounting(pf, c.rate, nch);
        if (have_mpg123()) {
            const DecodeResult d = decode_mpg123(s);
            EXPECT_TRUE(d.ok) << d.messages;
            EXPECT_EQ(d.rate, (int)c.rate);
            EXPECT_EQ(d.pcm.size(), calls * ENCODER_FRAME_SAMPLES * (size_t)nch);
        }
        // ffmpeg (a process per stream) for one constant bitrate and one -V
        // a rate.
        const bool cbr32 = c.rate_mode == ENCODER_RATE_CONFIG && c.kbps == 32 && c.mode == 1 && c.level == 3;
        if (have_ffmpeg() && (cbr32 || (c.rate_mode == ENCODER_RATE_VBR && c.value == 5))) {
            const DecodeResult d = decode_ffmpeg(s, nch);
            EXPECT_TRUE(d.ok) << d.messages;
        }
    }
}

// The low rates belong to the perceptual levels and have their own bitrates:
// 8 .. 160 kbit/s, the 2.5 extension's up to 64.
TEST(LowRate, ConfigurationChecks) {
    struct Row {
        uint32_t rate, kbps;
        int32_t level, want;
    };
    const Row rows[] = {
        {22050, 32, 9, ENCODER_E_CONFIG}, {22050, 32, 3, ENCODER_OK},   {16000, 160, 0, ENCODER_OK},
        {24000, 192, 3, ENCODER_E_CONFIG}, {8000, 64, 3, ENCODER_OK},   {8000, 80, 3, ENCODER_E_CONFIG},
        {11025, 8, 8, ENCODER_OK},        {44100, 8, 3, ENCODER_E_CONFIG}, {44100, 32, 9, ENCODER_OK},
        {20000, 32, 3, ENCODER_E_CONFIG},
    };
    // Two channels at 8 kbit/s at every low rate (3 bytes of main data a
    // frame at 24 kHz: the reservoir carries them).
    for (uint32_t rate : kLowRates) {
        const EncoderConfig c = make_config(rate, 1, 8000);
        EncoderContext* enc = nullptr;
        ASSERT_EQ(encoder_create(c, &enc), ENCODER_OK);
        ASSERT_EQ(encoder_set_quality(enc, 3), ENCODER_OK);
        EXPECT_EQ(encoder_init(c, enc), ENCODER_OK) << rate;
        encoder_free(enc);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.rate) + " Hz " + std::to_string(r.kbps) + " kbit/s level " + std::to_string(r.level));
        const EncoderConfig c = make_config(r.rate, 3, r.kbps * 1000);
        EncoderContext* enc = nullptr;
        ASSERT_EQ(encoder_create(c, &enc), ENCODER_OK);
        ASSERT_EQ(encoder_set_quality(enc, r.level), ENCODER_OK);
        EXPECT_EQ(encoder_init(c, enc), r.want);
        encoder_free(enc);
    }
}

// Low-rate streams at three levels, bit for bit the same on every platform.
TEST(LowRate, GoldenChecksums) {
    struct Golden {
        LowCase c;
        uint64_t fnv;
    };
    const Golden cases[] = {
{{22050, 1, 32, 0, 0, 0}, 0x1a349b3dda3301a6ull},
        {{22050, 1, 32, 3, 0, 0}, 0x1a349b3dda3301a6ull},
        {{22050, 1, 32, 8, 0, 0}, 0x8f8ed7f7c35f66e9ull},
        {{16000, 3, 24, 3, 0, 0}, 0xb3f95c9038ec88deull},
        {{8000, 3, 8, 3, 0, 0}, 0xaa8cef672e92af97ull},
        {{24000, 0, 64, 3, 1, 5}, 0x085038c96648ae43ull},
        {{12000, 1, 32, 3, 2, 24}, 0xc1a9db1d81fe5748ull},
    };
    std::string table;
    bool all = true;
    for (const Golden& g : cases) {
        const int nch = g.c.mode == 3 ? 1 : 2;
        EncodeOptions opt;
        opt.level = g.c.level;
        opt.rate_mode = g.c.rate_mode;
        opt.rate_value = g.c.value;
        const uint64_t h = fnv1a64(encode_with(make_config(g.c.rate, g.c.mode, g.c.kbps * 1000), opt,
                                               low_rate_signal(nch, 24, g.c.rate), 24));
        char line[200];
        snprintf(line, sizeof(line), "        {{%u, %u, %u, %d, %d, %d}, 0x%016llxull},\n", g.c.rate, g.c.mode, g.c.kbps,
                 g.c.level, g.c.rate_mode, g.c.value, (unsigned long long)h);
        table += line;
        if (h != g.fnv) all = false;
    }
    EXPECT_TRUE(all) << "low-rate stream checksums changed; if intended, the table becomes:\n" << table;
}

}  // namespace
