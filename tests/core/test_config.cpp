// Configuration: result codes and their order, frame sizes, lifecycle.
#include <gtest/gtest.h>

#include "frame/context.h"
#include "frame/encoder.h"
#include "support/instance.h"
#include "support/stream.h"

// Defined in c_api.c and declared by hand, so this signature must be kept in step with the
// definition there.
extern "C" int c_api_encode_silence(void);

namespace {

TEST(Config, UsableFromC) {
    // Four mono 64 kbit/s frames at 44100 Hz (208 bytes each), complete.
    EXPECT_EQ(c_api_encode_silence(), 4 * 208);
}

// Layer and variant are set after make_config so that a test can pass values the encoder must
// refuse.
EncoderConfig cfg(uint32_t rate, uint8_t mode, uint8_t layer, uint32_t bitrate, uint8_t variant = 0, uint8_t vbr = 0) {
    EncoderConfig c = make_config(rate, mode, bitrate, vbr);
    c.layer = layer;
    c.variant = variant;
    return c;
}

TEST(Config, CreateResultCodes) {
    // A non-null dummy that is never dereferenced: a failed create has to overwrite it with null,
    // which a pointer that started as null could not show.
    EncoderContext* ctx = reinterpret_cast<EncoderContext*>(0x1);
    EXPECT_EQ(encoder_create(cfg(44100, 0, 3, 128000), nullptr), ENCODER_E_NULL);
    struct Case {
        EncoderConfig c;
        int32_t want;
    } cases[] = {
        {cfg(44100, 4, 2, 128000), ENCODER_E_MODE},    // mode tested before layer
        {cfg(44100, 3, 2, 128000), ENCODER_E_CONFIG},
        {cfg(44100, 0, 3, 128000, 1), ENCODER_E_CONFIG},
        {cfg(44100, 0, 3, 128000, 2), ENCODER_E_CONFIG},
    };
    for (const Case& k : cases) {
        // The previous case has set ctx to null, so the dummy is put back before each call.
        ctx = reinterpret_cast<EncoderContext*>(0x1);
        EXPECT_EQ(encoder_create(k.c, &ctx), k.want);
        EXPECT_EQ(ctx, nullptr);
    }
    // Neither the sample rate nor the bitrate is checked at creation.
    Instance a;
    EXPECT_EQ(encoder_create(cfg(22050, 0, 3, 12345), &a.ctx), ENCODER_OK);
    ASSERT_NE(a.ctx, nullptr);
    // The settings that create let through are judged here: 22050 Hz is refused even with a valid
    // bitrate.
    EXPECT_EQ(encoder_init(cfg(22050, 0, 3, 128000), a.ctx), ENCODER_E_CONFIG);
}

TEST(Config, InitResultCodesInOrder) {
    Instance a;
    ASSERT_EQ(encoder_create(cfg(44100, 0, 3, 128000), &a.ctx), ENCODER_OK);
    // A null context gives ENCODER_E_ALLOC from init, whereas encode and finish answer
    // ENCODER_E_NULL.
    EXPECT_EQ(encoder_init(cfg(44100, 0, 3, 128000), nullptr), ENCODER_E_ALLOC);
    struct Case {
        EncoderConfig c;
        int32_t want;
    } cases[] = {
        {cfg(44100, 4, 2, 0), ENCODER_E_MODE},
        {cfg(22050, 3, 2, 0), ENCODER_E_CONFIG},
        {cfg(44100, 0, 3, 128000, 1), ENCODER_E_CONFIG},
        {cfg(44100, 0, 3, 128), ENCODER_E_CONFIG},     // kbit/s instead of bit/s
        {cfg(44100, 0, 3, 0), ENCODER_E_CONFIG},       // free format
        {cfg(44100, 0, 3, 130000), ENCODER_E_CONFIG},  // between two entries
        {cfg(22050, 0, 3, 128000), ENCODER_E_CONFIG},
        {cfg(44100, 0, 3, 128000), ENCODER_OK},
    };
    // All cases run on one instance, in order. The first has a bad mode, layer and bitrate at once
    // and must report the mode; the last shows that earlier refusals do not block a valid init.
    for (const Case& k : cases) EXPECT_EQ(encoder_init(k.c, a.ctx), k.want);
}

// A frame is 144 * bitrate / rate bytes, rounded down: 144 * 128000 / 44100 gives 417. The main
// data area is what remains after the 4 header bytes and the side information, 32 bytes for two
// channels and 17 for one: 417 - 36 = 381, or 417 - 21 = 396.
TEST(Config, FrameSizes) {
    struct Case {
        uint32_t rate;
        uint8_t mode;
        uint32_t bitrate;
        int32_t frame, main;
    } cases[] = {
        {44100, 0, 128000, 417, 381}, {44100, 3, 128000, 417, 396}, {48000, 0, 128000, 384, 348},
        {32000, 0, 128000, 576, 540}, {32000, 0, 320000, 1440, 1404}, {48000, 0, 32000, 96, 60},
        {32000, 3, 320000, 1440, 1419},
    };
    for (const Case& k : cases) {
        Instance a;
        // Created with mode 0 in every case, so the instance has room for two channels and init
        // may then choose one or two.
        ASSERT_EQ(encoder_create(cfg(k.rate, 0, 3, k.bitrate), &a.ctx), ENCODER_OK);
        ASSERT_EQ(encoder_init(cfg(k.rate, k.mode, 3, k.bitrate), a.ctx), ENCODER_OK);
        EXPECT_EQ(a.ctx->frame_bytes, k.frame) << k.rate << " " << k.bitrate;
        EXPECT_EQ(a.ctx->main_bytes, k.main) << k.rate << " " << k.bitrate;
    }
}

TEST(Config, VbrByteOnlyOneSelectsVariableBitrate) {
    Instance a;
    ASSERT_EQ(encoder_create(cfg(44100, 0, 3, 128000), &a.ctx), ENCODER_OK);
    // Running 2 and 255 after 1 on the same instance also shows that a new init clears the flag
    // again.
    for (uint8_t v : {0, 1, 2, 255}) {
        ASSERT_EQ(encoder_init(cfg(44100, 0, 3, 128000, 0, v), a.ctx), ENCODER_OK);
        EXPECT_EQ(a.ctx->vbr, v == 1 ? 1 : 0);
    }
}

TEST(Config, ChannelLayout) {
    // Two-channel instance configured for one channel: allowed.
    Instance two;
    ASSERT_EQ(encoder_create(cfg(44100, 0, 3, 128000), &two.ctx), ENCODER_OK);
    EXPECT_EQ(encoder_init(cfg(48000, 3, 3, 64000), two.ctx), ENCODER_OK);
    EXPECT_EQ(two.ctx->channels, 1);
    // One-channel instance asked for two: refused, and it cannot encode.
    Instance one;
    // The mode given at creation limits the channels a later init may ask for.
    ASSERT_EQ(encoder_create(cfg(44100, 3, 3, 128000), &one.ctx), ENCODER_OK);
    EXPECT_EQ(encoder_init(cfg(44100, 0, 3, 128000), one.ctx), ENCODER_E_CONFIG);
    int16_t pcm[2304] = {};
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    int32_t len = sizeof(out);
    EXPECT_EQ(encoder_encode_frame(one.ctx, pcm, out, &len), ENCODER_E_NOT_CONFIGURED);
    // The refusal is not final: an init that fits the instance makes it usable again.
    EXPECT_EQ(encoder_init(cfg(44100, 3, 3, 128000), one.ctx), ENCODER_OK);
    EXPECT_EQ(encoder_encode_frame(one.ctx, pcm, out, &len), ENCODER_OK);
}

TEST(Config, EncodeNeedsASuccessfulInit) {
    Instance a;
    ASSERT_EQ(encoder_create(cfg(44100, 0, 3, 128000), &a.ctx), ENCODER_OK);
    int16_t pcm[2304] = {};
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    int32_t len = sizeof(out);
    EXPECT_EQ(encoder_encode_frame(a.ctx, pcm, out, &len), ENCODER_E_NOT_CONFIGURED);  // never ran
    EXPECT_EQ(encoder_finish(a.ctx, out, &len), ENCODER_E_NOT_CONFIGURED);
    ASSERT_EQ(encoder_init(cfg(44100, 0, 3, 128000), a.ctx), ENCODER_OK);
    EXPECT_EQ(encoder_encode_frame(a.ctx, pcm, out, &len), ENCODER_OK);
    // A refused init also withdraws the earlier valid configuration, so the old settings do not
    // stay in force.
    EXPECT_EQ(encoder_init(cfg(44100, 0, 3, 1), a.ctx), ENCODER_E_CONFIG);  // failed init
    len = sizeof(out);
    EXPECT_EQ(encoder_encode_frame(a.ctx, pcm, out, &len), ENCODER_E_NOT_CONFIGURED);
    ASSERT_EQ(encoder_init(cfg(44100, 0, 3, 128000), a.ctx), ENCODER_OK);
    len = sizeof(out);
    // Finishing ends the stream, and the instance then needs another init before it can encode.
    EXPECT_EQ(encoder_finish(a.ctx, out, &len), ENCODER_OK);
    len = sizeof(out);
    EXPECT_EQ(encoder_encode_frame(a.ctx, pcm, out, &len), ENCODER_E_NOT_CONFIGURED);  // finished
}

TEST(Config, NullArguments) {
    Instance a;
    ASSERT_EQ(encoder_create(cfg(44100, 0, 3, 128000), &a.ctx), ENCODER_OK);
    ASSERT_EQ(encoder_init(cfg(44100, 0, 3, 128000), a.ctx), ENCODER_OK);
    int16_t pcm[2304];
    // Halving would turn -3 into -1, so a rejected call that changed the caller's samples in place
    // would be noticed below.
    for (int i = 0; i < 2304; ++i) pcm[i] = -3;
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    int32_t len = sizeof(out);
    EXPECT_EQ(encoder_encode_frame(nullptr, pcm, out, &len), ENCODER_E_NULL);
    EXPECT_EQ(encoder_encode_frame(a.ctx, nullptr, out, &len), ENCODER_E_NULL);
    EXPECT_EQ(encoder_encode_frame(a.ctx, pcm, nullptr, &len), ENCODER_E_NULL);
    EXPECT_EQ(encoder_encode_frame(a.ctx, pcm, out, nullptr), ENCODER_E_NULL);
    EXPECT_EQ(pcm[0], -3);
    EXPECT_EQ(encoder_finish(nullptr, out, &len), ENCODER_E_NULL);
    EXPECT_EQ(encoder_finish(a.ctx, nullptr, &len), ENCODER_E_NULL);
    EXPECT_EQ(encoder_finish(a.ctx, out, nullptr), ENCODER_E_NULL);
    encoder_free(nullptr);  // ignored
}

// Division by two drops the fraction toward zero: -3 becomes -1 and -1 becomes 0. An arithmetic
// right shift would give -2 and -1 instead, so the two are not interchangeable here.
TEST(Config, InputHalvedTowardZeroIntoHistory) {
    Instance a;
    ASSERT_EQ(encoder_create(cfg(44100, 0, 3, 128000), &a.ctx), ENCODER_OK);
    ASSERT_EQ(encoder_init(cfg(44100, 0, 3, 128000), a.ctx), ENCODER_OK);
    int16_t pcm[2304] = {};
    const int16_t in[5] = {-32768, 32767, -1, -3, 1};
    const int16_t want[5] = {-16384, 16383, 0, -1, 0};
    // The input is interleaved: sample n of the left channel is at 2 * n and of the right at 2 * n
    // + 1. Granule 1 starts at n = 576.
    for (int i = 0; i < 5; ++i) pcm[2 * (576 + i)] = in[i];  // granule 1, left
    pcm[2 * 576 + 1] = 101;                                     // granule 1, right
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    int32_t len = sizeof(out);
    ASSERT_EQ(encoder_encode_frame(a.ctx, pcm, out, &len), ENCODER_OK);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.ctx->chan_work[0].pcm_history[576 + i], want[i]);
    EXPECT_EQ(a.ctx->chan_work[1].pcm_history[576], 50);
    EXPECT_EQ(pcm[2 * 576], -32768);  // the caller's samples are left alone
}

}  // namespace
