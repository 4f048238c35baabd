// Whole streams through the public interface: real decoders accept them,
// the output capacity is respected, and the bytes are identical everywhere.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/decode.h"
#include "support/stream.h"

namespace {

// Runs synthetic PCM through the encoder and judges the resulting bytes by frame parsing, by
// decoding, or by comparison with a reference. The silence and checksum tests build their streams
// with encode_pcm, while the reinit and capacity tests drive a context by hand: create, init,
// encode frame by frame, then free. In those calls the length argument goes in as the buffer's
// capacity and comes back as a byte count, so it is set again before each call. The capacity test
// ties both routes together by requiring its hand-driven stream to equal the one from encode_pcm.
const uint32_t kRates[] = {32000, 44100, 48000};
const uint8_t kModes[] = {0, 1, 2, 3};
const uint32_t kBitrates[] = {32000, 128000, 320000};
// Indexed by the mode value itself, so the order must follow the numbering in which 3 is mono.
const char* kModeNames[] = {"stereo", "joint", "dual", "mono"};

TEST(Stream, SilenceDecodesEverywhere) {
    const int frames = 12;
    for (uint32_t rate : kRates) {
        for (uint8_t mode : kModes) {
            for (uint32_t br : kBitrates) {
                SCOPED_TRACE(std::to_string(rate) + " Hz " + kModeNames[mode] + " " + std::to_string(br));
                const EncoderConfig c = make_config(rate, mode, br);
                const int nch = mode == 3 ? 1 : 2;
                std::vector<uint8_t> s = encode_pcm(c, {}, frames, false);
                // The division truncates: 128000 bit/s at 44100 Hz gives 18432000 / 44100 = 417
                // bytes. The size check below therefore also requires that no frame carries a
                // padding byte.
                const int frame_bytes = (int)(144u * br / rate);
                // Every frame whose side information was written is complete.
                EXPECT_EQ(s.size(), (size_t)frames * frame_bytes);
                std::string err;
                std::vector<ParsedFrame> pf = parse_frames(s, &err);
                EXPECT_EQ(pf.size(), (size_t)frames);
                EXPECT_TRUE(err.empty()) << err;
                // main_data_begin is a 9-bit field, so 511 is the furthest a frame can reach back.
                for (const ParsedFrame& f : pf) EXPECT_LE(f.main_data_begin, 511);

                const size_t want_samples = (size_t)frames * 1152 * nch;
                if (have_mpg123()) {
                    DecodeResult d = decode_mpg123(s);
                    EXPECT_TRUE(d.ok) << d.messages;
                    EXPECT_EQ(d.pcm.size(), want_samples);
                    EXPECT_EQ(d.channels, nch);
                    EXPECT_EQ(d.rate, (int)rate);
                    // ASSERT rather than EXPECT, so a bad stream stops at its first nonzero sample
                    // instead of reporting thousands.
                    for (int16_t v : d.pcm) ASSERT_EQ(v, 0);
                    ASSERT_EQ(d.frames.size(), (size_t)frames);
                    for (const DecodedFrameInfo& fi : d.frames) {
                        EXPECT_EQ(fi.bitrate_kbps, (int)(br / 1000));
                        EXPECT_EQ(fi.rate, (int)rate);
                        EXPECT_EQ(fi.mode, mode);
                    }
                }
                if (have_ffmpeg()) {
                    DecodeResult d = decode_ffmpeg(s, nch);
                    EXPECT_TRUE(d.ok) << d.messages;
                    EXPECT_EQ(d.pcm.size(), want_samples);
                    for (int16_t v : d.pcm) ASSERT_EQ(v, 0);
                }
            }
        }
    }
}

// Initialises a context again after three frames, without freeing it. The next frame must carry
// the new bitrate and must not point back into main data of the previous stream.
TEST(Stream, ReinitStartsANewStream) {
    const EncoderConfig c = make_config(44100, 0, 128000);
    EncoderContext* enc = nullptr;
    ASSERT_EQ(encoder_create(c, &enc), ENCODER_OK);
    ASSERT_EQ(encoder_init(c, enc), ENCODER_OK);
    std::vector<int16_t> pcm(2304, 0);
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    for (int i = 0; i < 3; ++i) {
        int32_t len = sizeof(out);
        ASSERT_EQ(encoder_encode_frame(enc, pcm.data(), out, &len), ENCODER_OK);
    }
    ASSERT_EQ(encoder_init(make_config(44100, 0, 64000), enc), ENCODER_OK);
    int32_t len = sizeof(out);
    ASSERT_EQ(encoder_encode_frame(enc, pcm.data(), out, &len), ENCODER_OK);
    // The checks below read up to out[5]: four header bytes, then the 9 bits of main_data_begin,
    // eight in out[4] and the last in the top bit of out[5].
    ASSERT_GE(len, 6);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[2] >> 4, 5);                    // bitrate index of 64000
    EXPECT_EQ((out[4] << 1) | (out[5] >> 7), 0);  // main_data_begin
    encoder_free(enc);
}

// A capacity too small for what the call must write: refused without a byte
// written past it, and the same frame encodes afterwards as if never tried.
TEST(Stream, OutputCapacityRespectedAndRecoverable) {
    for (uint8_t vbr : {0, 1}) {
        const EncoderConfig c = make_config(44100, 1, 128000, vbr);
        std::vector<int16_t> pcm((size_t)8 * 2304);
        uint32_t x = 12345;
        for (int16_t& v : pcm) {
            x = x * 1103515245u + 12345u;
            // Keeps 14 bits of the generator, 0 .. 16383, and centres them to -8192 .. 8191.
            v = (int16_t)((x >> 16) & 0x3FFF) - 0x2000;
        }
        const std::vector<uint8_t> want = encode_pcm(c, pcm, 9, false);  // eight frames and one of zeros

        EncoderContext* enc = nullptr;
        ASSERT_EQ(encoder_create(c, &enc), ENCODER_OK);
        ASSERT_EQ(encoder_init(c, enc), ENCODER_OK);
        std::vector<uint8_t> got;
        // The 16 extra bytes extend the check for stray writes beyond the largest permitted
        // output.
        std::vector<uint8_t> out(ENCODER_MAX_OUTPUT_BYTES + 16);
        std::vector<int16_t> frame(2304);
        for (int f = 0; f < 9; ++f) {
            for (int i = 0; i < 2304; ++i) frame[i] = f < 8 ? pcm[(size_t)f * 2304 + i] : 0;
            for (int32_t cap : {0, 3, 37}) {
                std::fill(out.begin(), out.end(), 0xCC);
                int32_t len = cap;
                const int32_t r = encoder_encode_frame(enc, frame.data(), out.data(), &len);
                // A call that fits even this capacity has consumed the frame, so the remaining
                // attempts are skipped; encoding it again would put it into the stream twice.
                if (r == ENCODER_OK) {
                    got.insert(got.end(), out.begin(), out.begin() + len);
                    goto next;
                }
                ASSERT_EQ(r, ENCODER_E_OUTPUT_SPACE);
                // A refusal reports through len a size larger than the capacity offered.
                EXPECT_GT(len, cap);
                for (size_t i = (size_t)cap; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << "cap " << cap;
            }
            {
                int32_t len = ENCODER_MAX_OUTPUT_BYTES;
                ASSERT_EQ(encoder_encode_frame(enc, frame.data(), out.data(), &len), ENCODER_OK);
                got.insert(got.end(), out.begin(), out.begin() + len);
            }
        next:;
        }
        // The refused finish must report the exact size needed, and a second call with just that
        // capacity must succeed and fill it.
        int32_t len = 1;
        ASSERT_EQ(encoder_finish(enc, out.data(), &len), ENCODER_E_OUTPUT_SPACE);
        const int32_t need = len;
        len = need;
        ASSERT_EQ(encoder_finish(enc, out.data(), &len), ENCODER_OK);
        EXPECT_EQ(len, need);
        got.insert(got.end(), out.begin(), out.begin() + len);
        encoder_free(enc);
        // State disturbed by a refused call would show up here as differing bytes.
        EXPECT_EQ(got, want) << "vbr " << (int)vbr;
    }
}

// Checksums of whole streams: every build (native, sanitizer, win32, win64)
// must produce exactly these bytes.  Update them only for intended changes
// of the encoder's output.
struct Golden {
    // The rows are aggregate-initialised, so the field order must match both golden_streams.inc
    // and the row printed by the checksum test.
    uint32_t rate;
    uint8_t mode;
    uint32_t bitrate;
    uint8_t vbr;
    uint64_t fnv;
};

std::vector<int16_t> golden_signal(int nch, int frames, uint32_t rate) {
    std::vector<int16_t> pcm((size_t)frames * 1152 * nch);
    uint32_t x = 1;
    for (size_t i = 0; i < pcm.size() / nch; ++i) {
        const int32_t t = (int32_t)i;
        // Integer-only signal (no libm differences between builds): a square
        // tone, a ramp, noise and an onset halfway through.
        const int32_t sq = ((t * 880 / (int32_t)rate) & 1) ? 6000 : -6000;
        x = x * 1664525u + 1013904223u;
        const int32_t noise = (int32_t)(x >> 20) - 2048;
        // A sawtooth of -14400 .. 14400 in the second half only. With the tone and noise the left
        // sum stays within -22448 .. 22447, so the cast to 16 bits loses nothing.
        const int32_t onset = (i > pcm.size() / nch / 2) ? ((t % 97) - 48) * 300 : 0;
        pcm[i * nch] = (int16_t)(sq + noise + onset);
        // The right channel has inverted noise, a half-height tone and no onset, so the two
        // channels differ.
        if (nch == 2) pcm[i * nch + 1] = (int16_t)(sq / 2 - noise + (t % 200) * 20);
    }
    return pcm;
}

TEST(Stream, GoldenChecksums) {
    const Golden cases[] = {
#include "golden_streams.inc"
    };
    std::string table;
    // Mismatches are only noted here, so the loop finishes and the failure message holds the
    // complete replacement table, unchanged rows included.
    bool all = true;
    for (const Golden& g : cases) {
        const int nch = g.mode == 3 ? 1 : 2;
        const std::vector<uint8_t> s =
            encode_pcm(make_config(g.rate, g.mode, g.bitrate, g.vbr), golden_signal(nch, 40, g.rate), 40, true);
        const uint64_t h = fnv1a64(s);
        char line[160];
        snprintf(line, sizeof(line), "    {%u, %u, %u, %u, 0x%016llxull},\n", g.rate, g.mode, g.bitrate, g.vbr,
                 (unsigned long long)h);
        table += line;
        if (h != g.fnv) all = false;
    }
    EXPECT_TRUE(all) << "stream checksums changed; if intended, tests/core/golden_streams.inc becomes:\n" << table;
}

}  // namespace
