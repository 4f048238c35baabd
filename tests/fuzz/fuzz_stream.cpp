// libFuzzer target of the stream interface (stream.h).  The input is a small
// program: the settings (valid or not), how the write and rewrite functions
// behave (present or absent, failing after some calls, storing only part of
// a frame before failing), then calls chosen by the bytes that follow (push
// 16-bit or float samples in any count, float specials among them, push a
// null pointer, set the frame options, finish, ask for the header frame,
// query the counts).
// Beside the sanitizers' own checks it asserts the header's contracts: the
// result of mp3enc_open from the settings alone; after a failure or a finish
// every push and finish refused with MP3ENC_E_STATE; MP3ENC_E_WRITE only
// when a write or rewrite reported failure; each write one whole frame (or
// the header frame's placeholder); and each finished stream walked frame by
// frame to its end, with the counts mp3enc_info reports and a header frame
// that counts them.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "stream/stream.h"

namespace {

// The frame walker: the length of the frame whose header starts at h (MPEG-1,
// 2 or 2.5 Layer III), 0 when h is no such header.
size_t frame_length(const uint8_t* h, size_t avail, int* rate_out = nullptr) {
    if (avail < 4 || h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return 0;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    if (version == 1 || ((h[1] >> 1) & 3) != 1) return 0;
    const int bi = h[2] >> 4, ri = (h[2] >> 2) & 3;
    if (bi == 0 || bi == 15 || ri == 3) return 0;
    static const int kV1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kV2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRate[3] = {44100, 48000, 32000};
    const int rate = kRate[ri] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    if (rate_out) *rate_out = rate;
    const int kbps = version == 3 ? kV1[bi] : kV2[bi];
    const int slot = version == 3 ? 144 : 72;
    return (size_t)(slot * kbps * 1000 / rate + ((h[2] >> 1) & 1));
}

struct Output {
    std::vector<uint8_t> bytes;
    int write_budget = -1;     // writes that succeed before one fails, -1 never
    bool short_failure = false; // the failing write stores part of its data first
    bool rewrite_fails = false;
    bool write_failed = false;  // a write or rewrite reported failure
    size_t placeholder = 0;     // header frame size when a placeholder comes first
    int writes = 0;
    int rewrites = 0;
};

int32_t out_write(void* user, const uint8_t* data, size_t len) {
    Output* o = static_cast<Output*>(user);
    CHECK(data != nullptr && len > 0);
    if (o->writes++ == 0 && o->placeholder) {
        CHECK(len == o->placeholder);
    } else {
        CHECK(frame_length(data, len) == len);  // one whole frame
    }
    if (o->write_budget == 0) {
        if (o->short_failure) o->bytes.insert(o->bytes.end(), data, data + len / 2);
        o->write_failed = true;
        return 1;
    }
    if (o->write_budget > 0) --o->write_budget;
    o->bytes.insert(o->bytes.end(), data, data + len);
    return 0;
}

int32_t out_rewrite(void* user, uint64_t offset, const uint8_t* data, size_t len) {
    Output* o = static_cast<Output*>(user);
    CHECK(offset == 0 && len == o->placeholder && o->placeholder != 0);
    CHECK(offset + len <= o->bytes.size());
    CHECK(frame_length(data, len) == len);
    ++o->rewrites;
    if (o->rewrite_fails) {
        o->write_failed = true;
        return 1;
    }
    memcpy(o->bytes.data() + offset, data, len);
    return 0;
}

// The header's words on what mp3enc_open accepts: 0 for valid settings,
// else whether `rc` is one of the codes the settings deserve.
bool open_result_allowed(const Mp3EncSettings& st, int32_t rc) {
    const int r = st.sample_rate;
    const bool mpeg1 = r == 32000 || r == 44100 || r == 48000;
    // The low rates: MPEG-2 (16000..24000 Hz) and 2.5 (8000..12000 Hz, up to
    // 64 kbit/s), at the perceptual levels only.
    const bool low = r == 16000 || r == 22050 || r == 24000 || r == 8000 || r == 11025 || r == 12000;
    static const int kTable[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kLowTable[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const int* t = mpeg1 ? kTable : kLowTable;
    const int top = mpeg1 ? 320 : r >= 16000 ? 160 : 64;
    bool table = false;
    for (int i = 0; i < 14; ++i) table = table || (t[i] == st.bitrate_kbps && t[i] <= top);
    const bool reference = st.quality == 9;
    std::vector<int32_t> deserved;
    if (!mpeg1 && !low) deserved.push_back(MP3ENC_E_SAMPLE_RATE);
    if (low && reference) deserved.push_back(MP3ENC_E_SAMPLE_RATE);
    if (st.channels != 1 && st.channels != 2) deserved.push_back(MP3ENC_E_CHANNELS);
    if (st.mode < MP3ENC_MODE_AUTO || st.mode > MP3ENC_MODE_MONO) deserved.push_back(MP3ENC_E_MODE);
    if (st.quality < 0 || st.quality > 9) {
        deserved.push_back(MP3ENC_E_QUALITY);
        // The rate mode's rules depend on the level: either code may come.
        deserved.push_back(MP3ENC_E_BITRATE);
        deserved.push_back(MP3ENC_E_RATE_MODE);
    } else {
        switch (st.rate_mode) {
            case MP3ENC_CBR:
                if (!table) deserved.push_back(MP3ENC_E_BITRATE);
                break;
            case MP3ENC_VBR:
                if (reference && !table) deserved.push_back(MP3ENC_E_BITRATE);
                if (!reference && (st.vbr_quality < 0 || st.vbr_quality > 9)) deserved.push_back(MP3ENC_E_RATE_MODE);
                break;
            case MP3ENC_ABR:
                if (reference) deserved.push_back(MP3ENC_E_RATE_MODE);
                if (st.bitrate_kbps < t[0] || st.bitrate_kbps > top) deserved.push_back(MP3ENC_E_BITRATE);
                break;
            default:
                deserved.push_back(MP3ENC_E_RATE_MODE);
        }
    }
    if (deserved.empty()) return rc == MP3ENC_OK;
    for (int32_t d : deserved)
        if (rc == d) return true;
    return false;
}

Mp3EncSettings read_settings(Bytes& in) {
    static const int32_t kRates[8] = {44100, 48000, 32000, 44100, 22050, 0, 48000, 96000};
    static const int32_t kBitrates[16] = {32, 64, 96, 128, 160, 192, 256, 320, 100, 0, 321, 31, 130, -1, 128000, 40};
    Mp3EncSettings st;
    mp3enc_settings_init(&st);
    const uint8_t a = in.u8(), b = in.u8(), c = in.u8();
    st.sample_rate = kRates[a & 7];
    st.channels = (a & 0x18) == 0x18 ? ((a >> 5) & 1 ? 0 : 3) : 1 + ((a >> 3) & 1);
    st.mode = (int32_t)((a >> 5) % 7) - 2;  // -2..4, valid -1..3
    st.rate_mode = b & 3;                   // 3 unknown
    st.bitrate_kbps = kBitrates[(b >> 2) & 15];
    if ((b >> 6) == 3) st.bitrate_kbps = 32 + (int32_t)in.u16() % 300;  // ABR targets
    st.quality = (int32_t)(c % 12) - 1;           // -1..10
    st.vbr_quality = (int32_t)((c / 12) % 12) - 1;  // -1..10
    st.header_frame = (c & 0x80) ? 0 : 1;
    return st;
}

// A sample pattern the next byte picks, float specials among them.
float float_sample(uint8_t kind, size_t i, uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    const float noise = (float)(int32_t)*seed / 2147483648.0f;
    switch (kind % 10) {
        case 0: return 0.0f;
        case 1: return noise * 0.5f;
        case 2: return (i & 1) ? 1.0f : -1.0f;
        case 3: return NAN;
        case 4: return (i & 1) ? INFINITY : -INFINITY;
        case 5: return noise * 1e30f;
        case 6: return (i % 7 == 0) ? NAN : noise;
        case 7: return noise * 1.0001f;  // just over full scale
        case 8: return (i & 1) ? 1e-40f : -0.0f;  // denormal, negative zero
        default: return (i % 3 == 0) ? -INFINITY : (i % 3 == 1 ? 3.4e38f : noise);
    }
}

int16_t s16_sample(uint8_t kind, size_t i, uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    switch (kind % 5) {
        case 0: return 0;
        case 1: return (int16_t)(*seed >> 16);
        case 2: return (i & 1) ? 32767 : -32768;
        case 3: return (int16_t)((i / 50) & 1 ? 20000 : -20000);
        default: return (int16_t)(i * 97);
    }
}

// A push size: mostly short, sometimes around a frame, sometimes several.
size_t read_count(Bytes& in) {
    const uint8_t c = in.u8();
    if (c < 100) return c;
    if (c < 200) return 1152 + (size_t)c - 150;
    return (size_t)in.u16() % 6000;
}

// Walks a finished stream: whole frames of one sample rate to the end, and
// when there is a header frame, its frame and byte counts.
void check_finished(Mp3EncStream* s, const Mp3EncSettings& st, const Output& o, bool rewrite) {
    Mp3EncInfo info;
    CHECK(mp3enc_info(s, &info) == MP3ENC_OK);
    CHECK(info.finished == 1);
    CHECK(info.bytes == o.bytes.size());
    CHECK(info.delay == MP3ENC_DELAY_SAMPLES);
    // Every input sample reaches a decoder's output (whose synthesis lags by
    // 529 samples more), with less than a frame of silence beyond.
    const int32_t kDecoderDelay = 529;
    // Frames of 1152 samples, 576 at the low rates (two to a core frame).
    const uint64_t per_frame = st.sample_rate < 32000 ? MP3ENC_FRAME_SAMPLES / 2 : MP3ENC_FRAME_SAMPLES;
    CHECK(info.frames * per_frame == info.samples + (uint64_t)info.delay + (uint64_t)info.padding);
    CHECK(info.padding >= kDecoderDelay && info.padding < kDecoderDelay + MP3ENC_FRAME_SAMPLES);

    std::vector<uint8_t> stream;
    const size_t hsize = mp3enc_header_size(s);
    CHECK((hsize != 0) == (st.header_frame != 0));
    if (hsize && !rewrite) {
        std::vector<uint8_t> h(hsize);
        size_t len = 0;
        CHECK(mp3enc_header_frame(s, h.data(), h.size(), &len) == MP3ENC_OK && len == hsize);
        stream = h;
    }
    stream.insert(stream.end(), o.bytes.begin(), o.bytes.end());
    uint64_t frames = 0;
    size_t at = 0;
    while (at < stream.size()) {
        int rate = 0;
        const size_t len = frame_length(stream.data() + at, stream.size() - at, &rate);
        CHECK(len != 0 && at + len <= stream.size());
        CHECK(rate == st.sample_rate);
        at += len;
        ++frames;
    }
    CHECK(frames == info.frames + (hsize ? 1 : 0));
    if (!hsize) return;
    // The header frame: "Xing" (variable) or "Info" (constant), its frame
    // count and the byte count of the whole stream.
    const uint8_t* h = stream.data();
    const bool mono = (h[3] >> 6) == 3;
    const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
    const uint8_t* tag = h + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    CHECK(memcmp(tag, st.rate_mode == MP3ENC_CBR ? "Info" : "Xing", 4) == 0);
    const uint32_t flags = (uint32_t)tag[4] << 24 | tag[5] << 16 | tag[6] << 8 | tag[7];
    CHECK((flags & 3) == 3);
    const uint32_t tframes = (uint32_t)tag[8] << 24 | tag[9] << 16 | tag[10] << 8 | tag[11];
    const uint32_t tbytes = (uint32_t)tag[12] << 24 | tag[13] << 16 | tag[14] << 8 | tag[15];
    CHECK(tframes == info.frames);
    CHECK(tbytes == stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const Mp3EncSettings st = read_settings(in);
    const uint8_t w = in.u8();
    const bool rewrite = (w & 1) != 0;
    Output o;
    o.write_budget = (w & 0x0e) ? -1 : (int)(w >> 4) * 2;  // one in eight fails
    o.short_failure = (w & 0x10) != 0;
    o.rewrite_fails = (w & 0xe0) == 0xe0;

    Mp3EncStream* s = reinterpret_cast<Mp3EncStream*>(&o);  // must be overwritten
    int32_t rc = mp3enc_open(&st, out_write, rewrite ? out_rewrite : nullptr, &o, &s);
    CHECK(open_result_allowed(st, rc));
    CHECK(mp3enc_strerror(rc) != nullptr && strcmp(mp3enc_strerror(rc), "unknown result code") != 0);
    if (rc != MP3ENC_OK) {
        CHECK(s == nullptr && o.writes == 0);
        return 0;
    }
    CHECK(s != nullptr);
    if (st.header_frame && rewrite) o.placeholder = mp3enc_header_size(s);

    const int ch = st.channels;
    std::vector<int16_t> s16;
    std::vector<float> f32;
    uint32_t seed = 1;
    bool finished = false, failed = false;
    size_t pushed = 0;
    // Bounded calls and samples keep each run short.
    for (int call = 0; call < 64 && !in.empty() && pushed < 1152 * 24; ++call) {
        const uint8_t op = in.u8();
        const bool done = finished || failed;
        switch (op % 8) {
            default: {  // push 16-bit or float samples
                const bool as_float = op & 8;
                const size_t n = read_count(in);
                const uint8_t kind = in.u8();
                if (as_float) {
                    f32.resize(n * (size_t)ch);
                    for (size_t i = 0; i < f32.size(); ++i) f32[i] = float_sample(kind, i, &seed);
                } else {
                    s16.resize(n * (size_t)ch);
                    for (size_t i = 0; i < s16.size(); ++i) s16[i] = s16_sample(kind, i, &seed);
                }
                const std::vector<float> f32_copy = f32;
                const std::vector<int16_t> s16_copy = s16;
                const bool failed_before = o.write_failed;
                const int writes_before = o.writes;
                rc = as_float ? mp3enc_push_float(s, f32.data(), n) : mp3enc_push_s16(s, s16.data(), n);
                pushed += n;
                // The caller's samples are not modified (NaN compared bitwise).
                CHECK(f32.empty() || memcmp(f32.data(), f32_copy.data(), f32.size() * sizeof(float)) == 0);
                CHECK(s16 == s16_copy);
                if (done) {
                    CHECK(rc == MP3ENC_E_STATE && o.writes == writes_before);
                } else if (o.write_failed && !failed_before) {
                    CHECK(rc == MP3ENC_E_WRITE);
                    failed = true;
                } else {
                    CHECK(rc == MP3ENC_OK);
                }
                break;
            }
            case 4: {  // a null pointer: refused unless there is nothing to push
                if (op & 16) {  // or the frame options (some out of range): before the first sample only
                    const uint8_t b = in.u8(), k = in.u8();
                    static const int32_t kKbps[8] = {0, 32, 64, 128, 160, 256, 320, 100};
                    const Mp3EncFrameOptions fo = {b & 1, (b >> 1) & 3, (b >> 3) & 15, kKbps[k & 7], kKbps[(k >> 3) & 7],
                                                   b >> 7};
                    rc = mp3enc_set_frame_options(s, &fo);
                    if (done || pushed > 0) CHECK(rc == MP3ENC_E_STATE);
                    else CHECK(rc == MP3ENC_OK || rc == MP3ENC_E_OPTION);
                    break;
                }
                const size_t n = in.u8() % 3;
                rc = (op & 8) ? mp3enc_push_float(s, nullptr, n) : mp3enc_push_s16(s, nullptr, n);
                CHECK(rc == (done ? MP3ENC_E_STATE : n ? MP3ENC_E_NULL : MP3ENC_OK));
                break;
            }
            case 5: {  // finish
                const bool failed_before = o.write_failed;
                const int writes_before = o.writes, rewrites_before = o.rewrites;
                rc = mp3enc_finish(s);
                if (done) {
                    CHECK(rc == MP3ENC_E_STATE && o.writes == writes_before && o.rewrites == rewrites_before);
                } else if (o.write_failed && !failed_before) {
                    CHECK(rc == MP3ENC_E_WRITE);
                    failed = true;
                } else {
                    CHECK(rc == MP3ENC_OK);
                    finished = true;
                    check_finished(s, st, o, rewrite);
                }
                break;
            }
            case 6: {  // the header frame, with a capacity too small or enough
                const size_t cap = in.u8() < 128 ? 2000 : in.u8();
                std::vector<uint8_t> buf(cap + 1);
                size_t len = 12345;
                rc = mp3enc_header_frame(s, buf.data(), cap, &len);
                if (!finished || !st.header_frame) {
                    CHECK(rc == MP3ENC_E_STATE);
                } else {
                    CHECK(len == mp3enc_header_size(s));
                    CHECK(rc == (cap < len ? MP3ENC_E_SPACE : MP3ENC_OK));
                }
                break;
            }
            case 7: {  // the counts so far
                Mp3EncInfo info;
                CHECK(mp3enc_info(s, &info) == MP3ENC_OK);
                CHECK(info.finished == (finished ? 1 : 0));
                CHECK(info.bytes == o.bytes.size() || o.short_failure);
                break;
            }
        }
    }
    mp3enc_close(s);
    return 0;
}
