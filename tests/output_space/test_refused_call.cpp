// A call refused with ENCODER_E_OUTPUT_SPACE writes nothing into the caller's
// buffer, reports the bytes it needs, and leaves the instance so that a retry
// gives exactly the stream of calls that never ran short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/stream.h"

namespace {

struct Case {
    uint32_t rate;
    uint8_t mode;
    uint32_t bitrate;
    uint8_t vbr;
};

const Case kCases[] = {
    {44100, 1, 128000, 0}, {44100, 1, 128000, 1}, {48000, 3, 32000, 0},
    {32000, 0, 320000, 1}, {44100, 3, 192000, 1}, {48000, 2, 64000, 0},
};

const uint8_t kPattern = 0xA5;

// Loud noise with a tone: frames of every size, header-only calls and calls
// that output several headers.
std::vector<int16_t> test_signal(int nch, int frames) {
    std::vector<int16_t> pcm((size_t)frames * 1152 * nch);
    uint32_t x = 7;
    for (size_t i = 0; i < pcm.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        const int32_t noise = (int32_t)((x >> 17) & 0x3FFF) - 0x2000;
        const int32_t tone = ((i / nch / 20) & 1) ? 9000 : -9000;
        const bool quiet = (i / nch / 1152) % 4 == 3;  // every fourth frame nearly silent
        pcm[i] = (int16_t)(quiet ? noise / 256 : noise + tone);
    }
    return pcm;
}

bool untouched(const std::vector<uint8_t>& b) {
    for (uint8_t v : b)
        if (v != kPattern) return false;
    return true;
}

TEST(OutputSpace, RefusedCallLeavesBufferAndRetryMatches) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::to_string(k.rate) + " Hz mode " + std::to_string(k.mode) + " " +
                     std::to_string(k.bitrate) + (k.vbr ? " vbr" : " cbr"));
        const EncoderConfig c = make_config(k.rate, k.mode, k.bitrate, k.vbr);
        const int nch = k.mode == 3 ? 1 : 2;
        const int frames = 10;
        const std::vector<int16_t> pcm = test_signal(nch, frames);
        const std::vector<uint8_t> want = encode_pcm(c, pcm, frames, false);

        EncoderContext* enc = nullptr;
        ASSERT_EQ(encoder_create(c, &enc), ENCODER_OK);
        ASSERT_EQ(encoder_init(c, enc), ENCODER_OK);
        std::vector<uint8_t> got;
        std::vector<uint8_t> out(ENCODER_MAX_OUTPUT_BYTES);
        std::vector<int16_t> frame((size_t)1152 * nch);
        int refused = 0;
        for (int f = 0; f < frames; ++f) {
            std::copy(pcm.begin() + (ptrdiff_t)f * 1152 * nch, pcm.begin() + (ptrdiff_t)(f + 1) * 1152 * nch,
                      frame.begin());
            // The bytes this call needs, learnt from a refusal at capacity 0.
            std::fill(out.begin(), out.end(), kPattern);
            int32_t need = 0;
            const int32_t r0 = encoder_encode_frame(enc, frame.data(), out.data(), &need);
            if (r0 == ENCODER_OK) {  // nothing to output in this call
                ASSERT_EQ(need, 0);
                continue;
            }
            ASSERT_EQ(r0, ENCODER_E_OUTPUT_SPACE);
            ASSERT_TRUE(untouched(out)) << "frame " << f << " capacity 0";
            ASSERT_GT(need, 0);
            for (int32_t cap : {1, 4, 8, 37, need - 1}) {
                if (cap <= 0 || cap >= need) continue;
                std::fill(out.begin(), out.end(), kPattern);
                int32_t len = cap;
                ASSERT_EQ(encoder_encode_frame(enc, frame.data(), out.data(), &len), ENCODER_E_OUTPUT_SPACE)
                    << "frame " << f << " capacity " << cap;
                EXPECT_EQ(len, need);
                ASSERT_TRUE(untouched(out)) << "frame " << f << " capacity " << cap;
                ++refused;
            }
            // Odd frames retry with exactly the need, even ones with the
            // largest output a call can have.
            int32_t len = (f & 1) ? need : ENCODER_MAX_OUTPUT_BYTES;
            ASSERT_EQ(encoder_encode_frame(enc, frame.data(), out.data(), &len), ENCODER_OK) << "frame " << f;
            ASSERT_EQ(len, need);
            got.insert(got.end(), out.begin(), out.begin() + len);
        }
        EXPECT_GT(refused, 0);

        // encoder_finish refuses alike.
        std::fill(out.begin(), out.end(), kPattern);
        int32_t len = 1;
        ASSERT_EQ(encoder_finish(enc, out.data(), &len), ENCODER_E_OUTPUT_SPACE);
        EXPECT_TRUE(untouched(out));
        len = ENCODER_MAX_OUTPUT_BYTES;
        ASSERT_EQ(encoder_finish(enc, out.data(), &len), ENCODER_OK);
        got.insert(got.end(), out.begin(), out.begin() + len);
        encoder_free(enc);
        EXPECT_EQ(got, want);
    }
}

}  // namespace
