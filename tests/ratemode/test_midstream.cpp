// A bitrate mode asked for in the middle of a stream waits for the next
// encoder_init, as the interface says: the stream in progress keeps its mode
// and its bytes.  (The frame driver once read the pending mode: a constant
// stream switched to an average of 235 kbit/s began sizing frames while its
// frame accounting stayed constant, and encoder_finish asked for more than
// ENCODER_MAX_OUTPUT_BYTES.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/decode.h"
#include "support/random.h"
#include "support/stream.h"

namespace {

struct Switch {
    int32_t mode, value;
};

// Level 3 in the mode `before` (null: as configured), `after` asked for
// before frame `at`.
std::vector<uint8_t> encode(const EncoderConfig& cfg, const std::vector<int16_t>& pcm, int frames, const Switch* before,
                            int at, const Switch* after) {
    EncodeOptions opt;
    opt.level = 3;
    if (before) opt.rate_mode = before->mode, opt.rate_value = before->value;
    opt.before_frame = [&](EncoderContext* enc, int f) {
        return f != at || !after || encoder_set_rate_mode(enc, after->mode, after->value) == ENCODER_OK;
    };
    return encode_with(cfg, opt, pcm, frames);
}

// Loud noise for three frames, then silence: the reservoir fills while
// frames are empty, where a wrong frame account shows first.
std::vector<int16_t> burst_then_silence(int nch, int frames) {
    std::vector<int16_t> pcm((size_t)frames * ENCODER_FRAME_SAMPLES * nch, 0);
    Rng rng(7);
    for (size_t i = 0; i < (size_t)3 * ENCODER_FRAME_SAMPLES * nch; ++i) pcm[i] = (int16_t)rng.range(-20000, 20000);
    return pcm;
}

}  // namespace

TEST(RateModeMidStream, WaitsForTheNextInit) {
    const int frames = 16;
    const Switch cbr{ENCODER_RATE_CONFIG, 0}, v0{ENCODER_RATE_VBR, 0}, v9{ENCODER_RATE_VBR, 9},
        abr235{ENCODER_RATE_ABR, 235}, abr32{ENCODER_RATE_ABR, 32};
    struct Case {
        uint32_t rate;
        uint8_t mode;
        uint32_t bitrate;
        const Switch* before;  // the stream's own mode
        const Switch* after;   // asked for at frame 5
    };
    const Case cases[] = {
        {44100, 1, 160000, nullptr, &abr235}, {44100, 1, 160000, nullptr, &v0}, {32000, 3, 320000, nullptr, &abr32},
        {48000, 1, 128000, &v9, &cbr},        {44100, 0, 128000, &abr235, &v0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz mode " + std::to_string(c.mode) + " " + std::to_string(c.bitrate) +
                     " bit/s, from mode " + std::to_string(c.before ? c.before->mode : 0) + " to " +
                     std::to_string(c.after->mode) + " " + std::to_string(c.after->value));
        const EncoderConfig cfg = make_config(c.rate, c.mode, c.bitrate);
        const std::vector<int16_t> pcm = burst_then_silence(c.mode == 3 ? 1 : 2, frames);
        const std::vector<uint8_t> whole = encode(cfg, pcm, frames, c.before, -1, nullptr);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(encode(cfg, pcm, frames, c.before, 5, c.after), whole);
        const DecodeResult d = decode_ffmpeg(whole, c.mode == 3 ? 1 : 2);
        EXPECT_TRUE(d.ok) << d.messages;
    }
}
