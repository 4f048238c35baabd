// libFuzzer target of the encoder core's public interface.  The input is a
// small program: a configuration, then calls chosen by the bytes that follow
// (encode a frame, finish, configure anew, set the quality level, the
// bitrate mode or the frame options), each with its capacity and, for frames, its samples.  Beside
// the sanitizers' own checks it asserts the interface's contracts: known
// result codes, written lengths within the capacity, the caller's samples
// left unchanged, and a call refused for its capacity writing nothing,
// reporting the bytes needed and leaving the instance as it was: a twin
// instance that gets the same calls, always with room enough, writes the
// same stream.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "frame/encoder.h"

namespace {

bool known_result(int32_t rc) { return rc <= 0 && rc >= ENCODER_E_NOT_CONFIGURED; }

EncoderConfig read_config(Bytes& in) {
    static const uint32_t kRates[] = {44100, 48000, 32000, 22050};
    static const uint32_t kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0, 129};
    EncoderConfig c;
    memset(&c, 0, sizeof c);
    const uint8_t a = in.u8(), b = in.u8();
    c.sample_rate = kRates[a & 3];
    c.mode = (uint8_t)((a >> 2) % 5);  // 4 is invalid
    c.layer = (a & 0x60) == 0x60 ? 2 : 3;  // mostly valid
    c.bitrate = kBitrates[b & 15] * 1000;
    c.vbr = (uint8_t)((b >> 4) & 1);
    c.variant = (uint8_t)((b >> 5) == 7 ? 1 : 0);
    return c;
}

// Fills a frame of samples: a pattern the next byte picks (silence, full
// scale, alternating signs, noise, a slow square wave), overlaid with raw
// fuzzer bytes.
void read_samples(Bytes& in, int16_t* s, int count, uint32_t* seed) {
    const uint8_t kind = in.u8();
    for (int i = 0; i < count; ++i) {
        *seed = *seed * 1664525u + 1013904223u;
        int16_t v = 0;
        switch (kind & 7) {
            case 0: v = 0; break;
            case 1: v = 32767; break;
            case 2: v = -32768; break;
            case 3: v = (i & 1) ? 32767 : -32768; break;
            case 4: v = (int16_t)(*seed >> 16); break;
            case 5: v = (int16_t)(((*seed >> 16) & 0xff) - 128); break;
            case 6: v = (i / (1 + (kind >> 3))) & 1 ? 30000 : -30000; break;
            default: v = (int16_t)(i * 97); break;
        }
        s[i] = v;
    }
    const int raw = in.u8() % 64;
    for (int i = 0; i < raw && !in.empty(); ++i) s[(size_t)in.u8() * count / 256] = (int16_t)in.u16();
}

// A capacity: mostly enough, sometimes too small, sometimes zero.
int32_t read_capacity(Bytes& in) {
    const uint8_t c = in.u8();
    if (c < 160) return ENCODER_MAX_OUTPUT_BYTES;
    if (c < 200) return 0;
    return (int32_t)(in.u16() % (ENCODER_MAX_OUTPUT_BYTES + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const EncoderConfig cfg0 = read_config(in);
    EncoderContext* ctx = nullptr;
    int32_t rc = encoder_create(cfg0, &ctx);
    CHECK(known_result(rc));
    if (rc != ENCODER_OK) {
        CHECK(ctx == nullptr);
        return 0;
    }
    CHECK(ctx != nullptr);
    EncoderContext* twin = nullptr;
    CHECK(encoder_create(cfg0, &twin) == ENCODER_OK);
    const int created_channels = cfg0.mode == 3 ? 1 : 2;
    rc = encoder_init(cfg0, ctx);
    CHECK(known_result(rc));
    CHECK(encoder_init(cfg0, twin) == rc);
    int channels = cfg0.mode == 3 ? 1 : 2;

    std::vector<int16_t> samples((size_t)ENCODER_FRAME_SAMPLES * 2), copy(samples.size());
    std::vector<uint8_t> out(ENCODER_MAX_OUTPUT_BYTES + 16), twin_out(out.size());
    std::vector<uint8_t> stream, twin_stream;
    // The twin's call with a full capacity; its result must be `want`.
    auto twin_encode = [&](int32_t want) {
        int32_t len = ENCODER_MAX_OUTPUT_BYTES;
        CHECK(encoder_encode_frame(twin, samples.data(), twin_out.data(), &len) == want);
        if (want == ENCODER_OK) twin_stream.insert(twin_stream.end(), twin_out.begin(), twin_out.begin() + len);
    };
    auto twin_finish = [&](int32_t want) {
        int32_t len = ENCODER_MAX_OUTPUT_BYTES;
        CHECK(encoder_finish(twin, twin_out.data(), &len) == want);
        if (want == ENCODER_OK) twin_stream.insert(twin_stream.end(), twin_out.begin(), twin_out.begin() + len);
    };
    // A refused call leaves the caller's buffer as it was.
    auto unwritten = [&]() {
        for (uint8_t b : out)
            if (b != 0xa5) return false;
        return true;
    };
    uint32_t seed = 12345;
    // A bounded number of calls keeps each run short.
    for (int call = 0; call < 96 && !in.empty(); ++call) {
        const uint8_t op = in.u8();
        switch (op % 8) {
            default: {  // encode a frame (the common case)
                read_samples(in, samples.data(), ENCODER_FRAME_SAMPLES * channels, &seed);
                copy = samples;
                const int32_t cap = read_capacity(in);
                int32_t len = cap;
                std::fill(out.begin(), out.end(), 0xa5);
                rc = encoder_encode_frame(ctx, samples.data(), out.data(), &len);
                CHECK(known_result(rc));
                CHECK(samples == copy);
                if (rc == ENCODER_E_OUTPUT_SPACE) {
                    // The frame was not consumed: with the bytes asked for, it is.
                    CHECK(len > cap && len <= ENCODER_MAX_OUTPUT_BYTES);
                    CHECK(unwritten());
                    const int32_t need = len;
                    rc = encoder_encode_frame(ctx, samples.data(), out.data(), &len);
                    CHECK(rc == ENCODER_OK && len <= need);
                } else if (rc == ENCODER_OK) {
                    CHECK(len >= 0 && len <= cap);
                }
                if (rc == ENCODER_OK) stream.insert(stream.end(), out.begin(), out.begin() + len);
                twin_encode(rc);
                break;
            }
            case 5: {  // finish the stream
                const int32_t cap = read_capacity(in);
                int32_t len = cap;
                std::fill(out.begin(), out.end(), 0xa5);
                rc = encoder_finish(ctx, out.data(), &len);
                CHECK(known_result(rc));
                if (rc == ENCODER_E_OUTPUT_SPACE) {
                    CHECK(len > cap && len <= ENCODER_MAX_OUTPUT_BYTES);
                    CHECK(unwritten());
                    rc = encoder_finish(ctx, out.data(), &len);
                    CHECK(rc == ENCODER_OK);
                } else if (rc == ENCODER_OK) {
                    CHECK(len >= 0 && len <= cap);
                }
                if (rc == ENCODER_OK) stream.insert(stream.end(), out.begin(), out.begin() + len);
                twin_finish(rc);
                break;
            }
            case 6: {  // configure anew
                const EncoderConfig c = read_config(in);
                rc = encoder_init(c, ctx);
                CHECK(known_result(rc));
                CHECK(encoder_init(c, twin) == rc);
                if (rc == ENCODER_OK) {
                    channels = c.mode == 3 ? 1 : 2;
                    CHECK(channels <= created_channels);
                }
                break;
            }
            case 7: {  // quality level (0..8 perceptual, 9 reference), bitrate mode or frame options
                const uint8_t v = in.u8();
                if (v & 8) {
                    // Some values out of range: reservoir choice 3, emphasis
                    // 2, 100 kbit/s.
                    static const uint16_t kKbps[8] = {0, 32, 64, 128, 160, 256, 320, 100};
                    const uint8_t b = in.u8(), k = in.u8();
                    EncoderFrameOptions o;
                    o.crc = b & 1;
                    o.reservoir = (uint8_t)((b >> 1) & 3);
                    o.header_flags = (uint8_t)((b >> 3) & 15);
                    o.floor_in_silence = (uint8_t)(b >> 7);
                    o.min_kbps = kKbps[k & 7];
                    o.max_kbps = kKbps[(k >> 3) & 7];
                    rc = encoder_set_frame_options(ctx, &o);
                    CHECK(known_result(rc));
                    CHECK(encoder_set_frame_options(twin, &o) == rc);
                } else if (v & 1) {
                    const int32_t level = (int32_t)(v >> 1) % 12 - 1;  // -1..10
                    rc = encoder_set_quality(ctx, level);
                    CHECK(known_result(rc));
                    CHECK(encoder_set_quality(twin, level) == rc);
                    CHECK((rc == ENCODER_OK) == (level >= 0 && level <= 9));
                } else {
                    const int32_t mode = (v >> 1) & 3;  // 3 is unknown
                    const int32_t value = (int32_t)in.u16() % 400 - 20;
                    rc = encoder_set_rate_mode(ctx, mode, value);
                    CHECK(known_result(rc));
                    CHECK(encoder_set_rate_mode(twin, mode, value) == rc);
                }
                break;
            }
        }
    }
    // The null-pointer contracts.
    int32_t len = ENCODER_MAX_OUTPUT_BYTES;
    CHECK(encoder_encode_frame(ctx, nullptr, out.data(), &len) == ENCODER_E_NULL);
    CHECK(encoder_finish(nullptr, out.data(), &len) == ENCODER_E_NULL);
    CHECK(stream == twin_stream);
    encoder_free(twin);
    encoder_free(ctx);
    return 0;
}
