// The stream interface: its result codes, output independent of how the
// input is cut, whole frames per write, the header frame rewritten or
// supplied, and gapless streams (libmpg123 returns exactly the input).
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "stream/infotag.h"
#include "stream/stream.h"
#include "support/decode.h"
#include "support/stream.h"

namespace {

// An in-memory target for the stream, handed to mp3enc_open as the user pointer. sink_write
// appends and records each length, and sink_rewrite patches bytes already stored. encode() runs a
// stream from open to close on one of these and returns its bytes, so most tests compare two byte
// vectors. Tests that need a call between push and finish drive the stream themselves, with a Sink
// of their own.
struct Sink {
    std::vector<uint8_t> bytes;
    std::vector<size_t> writes;  // length of every write
    int fail_after = -1;         // writes that succeed before one fails, -1 never
    int rewrites = 0;
};

int32_t sink_write(void* user, const uint8_t* data, size_t len) {
    Sink* k = static_cast<Sink*>(user);
    // The countdown stops at 0 and stays there, so later writes fail as well. With 2, two writes
    // are stored and the third returns 1 without storing anything. A negative value passes both
    // tests and is left alone.
    if (k->fail_after == 0) return 1;
    if (k->fail_after > 0) --k->fail_after;
    k->bytes.insert(k->bytes.end(), data, data + len);
    k->writes.push_back(len);
    return 0;
}

int32_t sink_rewrite(void* user, uint64_t offset, const uint8_t* data, size_t len) {
    Sink* k = static_cast<Sink*>(user);
    // memcpy does not grow the vector, so a patch reaching past the bytes written so far is
    // refused before it touches anything, and it is not counted in rewrites.
    if (offset + len > k->bytes.size()) return 1;
    memcpy(k->bytes.data() + offset, data, len);
    ++k->rewrites;
    return 0;
}

// The library's init runs first, so fields not set here (level, rate mode, VBR quality, header
// frame) hold its defaults and tests change just what they are about.
Mp3EncSettings settings(int rate = 44100, int channels = 2, int mode = MP3ENC_MODE_AUTO, int kbps = 128) {
    Mp3EncSettings s;
    mp3enc_settings_init(&s);
    s.sample_rate = rate;
    s.channels = channels;
    s.mode = mode;
    s.bitrate_kbps = kbps;
    return s;
}

// A chord with an onset, `frames` samples per channel, interleaved.
std::vector<int16_t> music(size_t frames, int channels, int rate = 44100) {
    std::vector<int16_t> pcm(frames * (size_t)channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = (double)i / rate;
        // The envelope rises linearly over the first 300 samples, about 7 ms at 44100 Hz, then
        // decays with time.
        const double env = i < 300 ? (double)i / 300 : exp(-2.0 * t);
        for (int c = 0; c < channels; ++c) {
            // The first tone depends on the channel, 261.6 Hz in one and 331.6 Hz in the other, so
            // a stereo signal is not two equal channels. The amplitudes add up to at most 0.5,
            // about 16384 after scaling, so the cast to 16 bits cannot overflow.
            const double v = env * (0.3 * sin(2 * 3.14159265 * (261.6 + 70 * c) * t) + 0.2 * sin(2 * 3.14159265 * 392 * t));
            pcm[i * (size_t)channels + (size_t)c] = (int16_t)lrint(v * 32767);
        }
    }
    return pcm;
}

// Encodes `pcm` in pieces of `chunk` samples per channel (0: all at once).
std::vector<uint8_t> encode(const Mp3EncSettings& st, const std::vector<int16_t>& pcm, size_t chunk = 0,
                            bool rewrite = true, Sink* sink_out = nullptr) {
    Sink sink;
    Mp3EncStream* s = nullptr;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function returning void.
    // The null test below ends the function instead.
    EXPECT_EQ(mp3enc_open(&st, sink_write, rewrite ? sink_rewrite : nullptr, &sink, &s), MP3ENC_OK);
    if (!s) return {};
    const size_t frames = pcm.size() / (size_t)st.channels;
    // A step of 0 would not advance the loop, so 0 becomes the whole length. Empty input gets a
    // step of 1, pushes nothing and goes straight to finish.
    if (chunk == 0) chunk = frames ? frames : 1;
    for (size_t at = 0; at < frames; at += chunk) {
        // The last piece is what remains: 3956 samples in pieces of 1152 are three full pushes and
        // one of 500.
        const size_t n = std::min(chunk, frames - at);
        EXPECT_EQ(mp3enc_push_s16(s, pcm.data() + at * (size_t)st.channels, n), MP3ENC_OK);
    }
    EXPECT_EQ(mp3enc_finish(s), MP3ENC_OK);
    mp3enc_close(s);
    // Copied after finish and close, so the caller's copy has the last frames, the rewritten
    // header and the complete list of writes.
    if (sink_out) *sink_out = sink;
    return sink.bytes;
}

// Each case changes a fresh settings() and opens a stream with it, so a row has to set only what
// differs from 44100 Hz stereo at 128 kbit/s. Rows come in near pairs, where one field decides
// between acceptance and a particular error. After the table come null arguments and calls made in
// the wrong order.
TEST(StreamApi, ResultCodes) {
    struct Case {
        const char* what;
        std::function<void(Mp3EncSettings&)> change;
        int32_t expected;
    };
    const Case cases[] = {
        {"defaults", [](Mp3EncSettings&) {}, MP3ENC_OK},
        {"ABR at the default level", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_ABR; }, MP3ENC_OK},
        {"22050 Hz", [](Mp3EncSettings& s) { s.sample_rate = 22050; }, MP3ENC_OK},
        {"22050 Hz at level 9",
         [](Mp3EncSettings& s) {
             // The row before takes the same rate at the default level, so it is level 9 that
             // makes this rate an error.
             s.sample_rate = 22050;
             s.quality = 9;
         },
         MP3ENC_E_SAMPLE_RATE},
        {"20000 Hz", [](Mp3EncSettings& s) { s.sample_rate = 20000; }, MP3ENC_E_SAMPLE_RATE},
        {"8000 Hz at 128 kbit/s", [](Mp3EncSettings& s) { s.sample_rate = 8000; }, MP3ENC_E_BITRATE},
        {"8000 Hz at 64 kbit/s",
         [](Mp3EncSettings& s) {
             // The bitrate must come down too: the row before shows that 8000 Hz refuses the 128
             // that settings() gives.
             s.sample_rate = 8000;
             s.bitrate_kbps = 64;
         },
         MP3ENC_OK},
        {"22050 Hz stereo at 8 kbit/s",
         [](Mp3EncSettings& s) {
             s.sample_rate = 22050;
             s.bitrate_kbps = 8;
         },
         MP3ENC_OK},
        {"8000 Hz, VBR at the default level",
         [](Mp3EncSettings& s) {
             // The bitrate is still 128, which the constant-bitrate row at 8000 Hz refuses.
             // Acceptance here shows that it is not held against VBR at this level.
             s.sample_rate = 8000;
             s.rate_mode = MP3ENC_VBR;
         },
         MP3ENC_OK},
        {"0 Hz", [](Mp3EncSettings& s) { s.sample_rate = 0; }, MP3ENC_E_SAMPLE_RATE},
        {"no channels", [](Mp3EncSettings& s) { s.channels = 0; }, MP3ENC_E_CHANNELS},
        {"three channels", [](Mp3EncSettings& s) { s.channels = 3; }, MP3ENC_E_CHANNELS},
        {"mode 4", [](Mp3EncSettings& s) { s.mode = 4; }, MP3ENC_E_MODE},
        {"mode -2", [](Mp3EncSettings& s) { s.mode = -2; }, MP3ENC_E_MODE},
        {"130 kbit/s", [](Mp3EncSettings& s) { s.bitrate_kbps = 130; }, MP3ENC_E_BITRATE},
        {"bit/s for kbit/s", [](Mp3EncSettings& s) { s.bitrate_kbps = 128000; }, MP3ENC_E_BITRATE},
        {"384 kbit/s", [](Mp3EncSettings& s) { s.bitrate_kbps = 384; }, MP3ENC_E_BITRATE},
        {"VBR around 130", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_VBR; s.quality = 9; s.bitrate_kbps = 130; }, MP3ENC_E_BITRATE},
        {"VBR at the reference level", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_VBR; s.quality = 9; }, MP3ENC_OK},
        {"VBR quality 10 at level 9 (not read)", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_VBR; s.quality = 9; s.vbr_quality = 10; }, MP3ENC_OK},
        {"VBR quality 10", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_VBR; s.quality = 2; s.vbr_quality = 10; }, MP3ENC_E_RATE_MODE},
        {"VBR quality 3 at level 2", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_VBR; s.quality = 2; s.vbr_quality = 3; }, MP3ENC_OK},
        {"VBR at level 3, bitrate 100 (not read)", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_VBR; s.quality = 3; s.bitrate_kbps = 100; }, MP3ENC_OK},
        {"VBR at level 8, bitrate 0 (not read)", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_VBR; s.quality = 8; s.bitrate_kbps = 0; }, MP3ENC_OK},
        {"ABR at the reference level", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_ABR; s.quality = 9; }, MP3ENC_E_RATE_MODE},
        {"ABR 150 at level 5", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_ABR; s.quality = 5; s.bitrate_kbps = 150; }, MP3ENC_OK},
        {"ABR 20 at level 5", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_ABR; s.quality = 5; s.bitrate_kbps = 20; }, MP3ENC_E_BITRATE},
        {"ABR 321 at level 5", [](Mp3EncSettings& s) { s.rate_mode = MP3ENC_ABR; s.quality = 5; s.bitrate_kbps = 321; }, MP3ENC_E_BITRATE},
        {"rate mode 3", [](Mp3EncSettings& s) { s.rate_mode = 3; }, MP3ENC_E_RATE_MODE},
        {"quality 10", [](Mp3EncSettings& s) { s.quality = 10; }, MP3ENC_E_QUALITY},
        {"quality -1", [](Mp3EncSettings& s) { s.quality = -1; }, MP3ENC_E_QUALITY},
        {"mono input, stereo stream", [](Mp3EncSettings& s) { s.channels = 1; s.mode = MP3ENC_MODE_STEREO; }, MP3ENC_OK},
    };
    // Shared by all the cases, since none of them pushes or finishes. The check after the loop
    // therefore covers closing an unfinished stream as well as opening one.
    Sink sink;
    for (const Case& c : cases) {
        Mp3EncSettings st = settings();
        c.change(st);
        Mp3EncStream* s = reinterpret_cast<Mp3EncStream*>(&sink);  // must be overwritten
        EXPECT_EQ(mp3enc_open(&st, sink_write, nullptr, &sink, &s), c.expected) << c.what;
        if (c.expected != MP3ENC_OK) {
            EXPECT_EQ(s, nullptr) << c.what;
        }
        // For a refused case this passes the null that open stored, so close has to accept null.
        mp3enc_close(s);
        EXPECT_STRNE(mp3enc_strerror(c.expected), "unknown result code") << c.what;
    }
    // This has to come before the streams further down that are finished, because they write to
    // the same sink.
    EXPECT_TRUE(sink.bytes.empty()) << "opening writes nothing";
    Mp3EncSettings defaults;
    mp3enc_settings_init(&defaults);
    EXPECT_EQ(defaults.quality, ENCODER_QUALITY_DEFAULT) << "the perceptual encoder by default";
    unsigned major, minor, patch;
    char more;
    // The trailing %c makes a suffix visible: "1.2.3" converts three fields, "1.2.3x" four and
    // "1.2" two, so only a plain three-part version passes.
    EXPECT_EQ(sscanf(mp3enc_version(), "%u.%u.%u%c", &major, &minor, &patch, &more), 3) << mp3enc_version();

    // VBR by quality target: the bitrate does not change a byte.
    Mp3EncSettings vbr = settings();
    vbr.rate_mode = MP3ENC_VBR;
    vbr.quality = 3;
    const std::vector<int16_t> pcm = music(2 * 1152, 2);
    // The reference is encoded at the bitrate settings() gives, 128. The second run uses 100,
    // which is not in the bitrate table, so it must be accepted as well as ignored.
    const std::vector<uint8_t> nominal = encode(vbr, pcm);
    vbr.bitrate_kbps = 100;
    EXPECT_EQ(encode(vbr, pcm), nominal) << "VBR at level 3 with bitrate 100";

    // Null arguments.
    const Mp3EncSettings st = settings();
    Mp3EncStream* s = nullptr;
    EXPECT_EQ(mp3enc_open(nullptr, sink_write, nullptr, &sink, &s), MP3ENC_E_NULL);
    EXPECT_EQ(mp3enc_open(&st, nullptr, nullptr, &sink, &s), MP3ENC_E_NULL);
    EXPECT_EQ(mp3enc_open(&st, sink_write, nullptr, &sink, nullptr), MP3ENC_E_NULL);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(mp3enc_push_s16(nullptr, nullptr, 0), MP3ENC_E_NULL);
    EXPECT_EQ(mp3enc_push_float(nullptr, nullptr, 0), MP3ENC_E_NULL);
    EXPECT_EQ(mp3enc_finish(nullptr), MP3ENC_E_NULL);
    EXPECT_EQ(mp3enc_header_size(nullptr), 0u);
    Mp3EncInfo info;
    EXPECT_EQ(mp3enc_info(nullptr, &info), MP3ENC_E_NULL);
    mp3enc_close(nullptr);

    ASSERT_EQ(mp3enc_open(&st, sink_write, nullptr, &sink, &s), MP3ENC_OK);
    // The count decides whether the pointer matters: null with 0 samples is accepted, null with 5
    // is an error. The error leaves the stream usable, as the calls below rely on.
    EXPECT_EQ(mp3enc_push_s16(s, nullptr, 0), MP3ENC_OK) << "nothing to push";
    EXPECT_EQ(mp3enc_push_s16(s, nullptr, 5), MP3ENC_E_NULL);
    EXPECT_EQ(mp3enc_info(s, nullptr), MP3ENC_E_NULL);
    size_t len = 0;
    uint8_t buf[2000];
    EXPECT_EQ(mp3enc_header_frame(s, buf, sizeof buf, &len), MP3ENC_E_STATE) << "before finish";
    // The stream is not finished here either, yet the answer is the null error, so the arguments
    // are checked before the state.
    EXPECT_EQ(mp3enc_header_frame(s, buf, sizeof buf, nullptr), MP3ENC_E_NULL);
    EXPECT_EQ(mp3enc_finish(s), MP3ENC_OK);
    EXPECT_EQ(mp3enc_finish(s), MP3ENC_E_STATE);
    const int16_t one[2] = {1, 2};
    EXPECT_EQ(mp3enc_push_s16(s, one, 1), MP3ENC_E_STATE);
    // Too small a buffer still reports the size needed in len, so a caller can allocate that much
    // and ask again. The failed request does not end the stream.
    EXPECT_EQ(mp3enc_header_frame(s, buf, 10, &len), MP3ENC_E_SPACE);
    EXPECT_EQ(len, mp3enc_header_size(s));
    EXPECT_EQ(mp3enc_header_frame(s, nullptr, sizeof buf, &len), MP3ENC_E_NULL);
    mp3enc_close(s);

    // Without a header frame there is none to take.
    Mp3EncSettings none = settings();
    none.header_frame = 0;
    ASSERT_EQ(mp3enc_open(&none, sink_write, nullptr, &sink, &s), MP3ENC_OK);
    EXPECT_EQ(mp3enc_header_size(s), 0u);
    EXPECT_EQ(mp3enc_finish(s), MP3ENC_OK);
    EXPECT_EQ(mp3enc_header_frame(s, buf, sizeof buf, &len), MP3ENC_E_STATE);
    mp3enc_close(s);
}

// The bytes do not depend on how the input is cut; every write is one whole
// frame; without a header frame the stream is the frame interface's own
// stream with its delay flushed.
// The output rate: the input's where a stream takes it, lowered from 32 kHz
// up at low bitrates (the measured switch points), never raised.
TEST(StreamApi, OutputRate) {
    // `value` is the VBR quality when rate_mode is VBR and the bitrate in kbit/s otherwise; the
    // loop stores it in the matching field. `want` is the expected rate in Hz.
    struct Case {
        int32_t rate, channels, mode, rate_mode, value, quality, want;
    };
    const int32_t A = MP3ENC_MODE_AUTO, M = MP3ENC_MODE_MONO, C = MP3ENC_CBR, V = MP3ENC_VBR, R = MP3ENC_ABR;
    // With 44100 Hz stereo at constant bitrate and level 3, the rate is kept at 96 kbit/s and
    // drops to 24000 at 64, 16000 at 40 and 12000 at 32. One channel still keeps 44100 at 64.
    // Inputs a stream cannot take move to a rate it can, which may be higher: 6000 Hz becomes
    // 8000, and 22050 Hz at level 9 becomes 32000. A rate of 0 gives 0.
    const Case cases[] = {
        {44100, 2, A, C, 128, 3, 44100}, {44100, 1, A, C, 64, 3, 44100},  {44100, 2, A, C, 32, 3, 12000},
        {44100, 2, A, C, 8, 3, 12000},   {48000, 2, A, R, 48, 3, 16000},  {44100, 2, A, C, 64, 3, 24000},
        {44100, 2, A, C, 80, 0, 32000},  {44100, 2, A, C, 96, 3, 44100},  {44100, 1, A, C, 8, 3, 11025},
        {44100, 2, M, C, 40, 3, 24000},
        {44100, 2, A, C, 40, 3, 16000},  {44100, 2, A, V, 7, 3, 32000},   {44100, 2, A, V, 9, 3, 32000},
        {44100, 2, A, V, 2, 3, 44100},   {22050, 2, A, C, 32, 3, 22050},  {22050, 2, A, C, 8, 3, 12000},
        {11025, 2, A, C, 8, 3, 11025},   {44100, 1, A, V, 9, 3, 22050},   {20000, 1, A, C, 64, 3, 16000},
        {6000, 1, A, C, 8, 3, 8000},     {96000, 2, A, C, 128, 3, 48000}, {22050, 2, A, C, 32, 9, 32000},
        {32000, 2, A, C, 32, 9, 32000},  {0, 2, A, C, 128, 3, 0},
    };
    for (const Case& c : cases) {
        Mp3EncSettings st;
        mp3enc_settings_init(&st);
        st.sample_rate = c.rate;
        st.channels = c.channels;
        st.mode = c.mode;
        st.rate_mode = c.rate_mode;
        (c.rate_mode == MP3ENC_VBR ? st.vbr_quality : st.bitrate_kbps) = c.value;
        st.quality = c.quality;
        EXPECT_EQ(mp3enc_output_rate(&st), c.want) << c.rate << " Hz, " << c.channels << " channels, mode " << c.mode
                                                   << ", rate mode " << c.rate_mode << " " << c.value << ", q" << c.quality;
    }
    EXPECT_EQ(mp3enc_output_rate(nullptr), 0);
}

TEST(StreamApi, OutputIndependentOfPushSizes) {
    for (int channels : {1, 2}) {
        // 3956 samples, not a multiple of 1152, so the input ends inside a frame and finish has to
        // complete it.
        const std::vector<int16_t> pcm = music(3 * 1152 + 500, channels);
        Mp3EncSettings st = settings(44100, channels);
        st.header_frame = 0;
        st.quality = ENCODER_QUALITY_REFERENCE;  // the frame interface's own default
        Sink sink;
        const std::vector<uint8_t> whole = encode(st, pcm, 0, false, &sink);
        // The sizes lie on both sides of a frame's 1152 samples. 4000 is more than the input has,
        // so it comes down to a single push.
        for (size_t chunk : {1, 7, 1151, 1152, 1153, 4000})
            EXPECT_EQ(encode(st, pcm, chunk, false), whole) << channels << " channels, pieces of " << chunk;

        // `at` is where each write begins in the joined output. Adding up the recorded lengths
        // must land on a frame header each time and finish exactly at the end.
        size_t at = 0;
        for (size_t len : sink.writes) {
            ASSERT_LE(at + 4, whole.size());
            const uint8_t* h = whole.data() + at;
            ASSERT_EQ(h[0], 0xff) << "a write begins with a frame header";
            const int br[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
            // The MPEG-1 Layer III frame length, computed from the header's own bitrate index and
            // padding bit. Index 9 is 128 kbit/s: 144 * 128000 / 44100 is 417 after integer
            // division, or 418 with padding.
            EXPECT_EQ(len, (size_t)(144 * br[h[2] >> 4] * 1000 / 44100 + ((h[2] >> 1) & 1)));
            at += len;
        }
        EXPECT_EQ(at, whole.size());

        // The bitrate is in bit/s here, while settings() takes kbit/s, so both sides encode at 128
        // kbit/s.
        const EncoderConfig cfg = make_config(44100, channels == 2 ? 1 : 3, 128000);
        EXPECT_EQ(whole, encode_pcm(cfg, pcm, 4, true)) << channels << " channels";
    }
}

// The header frame rewritten in place equals the one supplied after finish,
// placed in front; Info for constant, Xing for variable bitrate.
TEST(StreamApi, HeaderFrameRewrittenOrSupplied) {
    for (int rate_mode : {MP3ENC_CBR, MP3ENC_VBR}) {
        const std::vector<int16_t> pcm = music(5000, 2);
        Mp3EncSettings st = settings();
        st.rate_mode = rate_mode;
        Sink rewritten;
        // Pushed in pieces of 333, while the second stream gets everything at once. The comparison
        // below thus also needs the output to be independent of push sizes.
        encode(st, pcm, 333, true, &rewritten);
        EXPECT_EQ(rewritten.rewrites, 1);

        Sink plain;
        Mp3EncStream* s = nullptr;
        // Without a rewrite callback the stream writes audio frames only and leaves the header
        // frame to the caller. The joined comparison would fail if a placeholder were written here
        // too.
        ASSERT_EQ(mp3enc_open(&st, sink_write, nullptr, &plain, &s), MP3ENC_OK);
        const size_t size = mp3enc_header_size(s);
        EXPECT_GT(size, 0u);
        ASSERT_EQ(mp3enc_push_s16(s, pcm.data(), pcm.size() / 2), MP3ENC_OK);
        ASSERT_EQ(mp3enc_finish(s), MP3ENC_OK);
        std::vector<uint8_t> header(size);
        size_t len = 0;
        // The header must be fetched after finish and before close: before finish the call is
        // refused, and after close there is no stream to ask.
        ASSERT_EQ(mp3enc_header_frame(s, header.data(), header.size(), &len), MP3ENC_OK);
        EXPECT_EQ(len, size);
        Mp3EncInfo info;
        ASSERT_EQ(mp3enc_info(s, &info), MP3ENC_OK);
        mp3enc_close(s);

        std::vector<uint8_t> joined = header;
        joined.insert(joined.end(), plain.bytes.begin(), plain.bytes.end());
        EXPECT_EQ(joined, rewritten.bytes);
        EXPECT_EQ(rewritten.writes[0], size) << "the placeholder is written first";
        const char* tag = rate_mode == MP3ENC_CBR ? "Info" : "Xing";
        // The tag follows the 4 header bytes and the 32 bytes of side information of an MPEG-1
        // frame with two channels, hence 36.
        EXPECT_EQ(memcmp(header.data() + 36, tag, 4), 0);

        EXPECT_EQ(info.samples, 5000u);
        EXPECT_EQ(info.frames, 6u) << "ceil((5000 + 1633) / 1152)";
        // The header frame is left out of both counts: bytes equals the audio written to the plain
        // sink, and frames is the 6 audio frames.
        EXPECT_EQ(info.bytes, plain.bytes.size());
        EXPECT_EQ(info.delay, MP3ENC_DELAY_SAMPLES);
        // Six frames hold 6912 samples. Taking off 1104 and the 5000 pushed leaves 808 at the end.
        EXPECT_EQ(info.padding, 6 * 1152 - 1104 - 5000);
        EXPECT_EQ(info.finished, 1);
    }
}

// The LAME-style extension of the header frame: where it starts (after the
// Xing fields, the seek table when the flags give one, the quality field).
size_t extension_offset(const std::vector<uint8_t>& f) {
    // The top two bits of the fourth header byte are the channel mode, and 3 is mono. MPEG-1 side
    // information takes 17 bytes in mono and 32 otherwise, so the tag starts at 21 or 36.
    // Lower-rate streams have shorter side information and would need other numbers.
    const size_t xing = 4 + (((f[3] >> 6) == 3) ? 17 : 32);
    // The 16 bytes are the tag, the flags and the frame and byte counts, all taken to be present.
    // Flag bit 4 announces the 100-byte seek table, and the last 4 bytes are the quality field. A
    // stereo frame with the table gives 36 + 16 + 100 + 4 = 156.
    return xing + 16 + ((f[xing + 7] & 4) ? 100 : 0) + 4;
}

// The rate control method and bitrate byte for each rate mode, and the
// ReplayGain fields as given (clamped to 51.1 dB), or zero when not given.
TEST(StreamApi, HeaderFrameMethodAndReplayGain) {
    const std::vector<int16_t> pcm = music(20000, 2);
    struct Case {
        int rate_mode, kbps, vbr_quality;
        Mp3EncReplayGain gain;
        int method;
        uint8_t track[2], album[2], peak[4];
    };
    // Gains are in tenths of a dB. The low nine bits of a field hold the size and the bit above
    // them the sign: -84 ends in 0x54 with the sign bit set, and 25 ends in 0x19 with it clear.
    // 600 and -600 are both cut to 511, so their low nine bits are all ones. The peak is stored
    // with its high byte first.
    const Case cases[] = {
        {MP3ENC_CBR, 192, 0, {MP3ENC_GAIN_NONE, MP3ENC_GAIN_NONE, 0}, 1, {0, 0}, {0, 0}, {0, 0, 0, 0}},
        {MP3ENC_ABR, 160, 0, {-84, 25, 0x3d0510}, 2, {0x2e, 0x54}, {0x4c, 0x19}, {0, 0x3d, 0x05, 0x10}},
        {MP3ENC_VBR, 128, 2, {600, -600, 0x1000000}, 4, {0x2d, 0xff}, {0x4f, 0xff}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Mp3EncSettings st = settings(44100, 2, MP3ENC_MODE_AUTO, c.kbps);
        st.rate_mode = c.rate_mode;
        // A perceptual level for all three rows, since average bitrate is refused at level 9.
        st.quality = 3;
        st.vbr_quality = c.vbr_quality;
        Sink sink;
        Mp3EncStream* s = nullptr;
        ASSERT_EQ(mp3enc_open(&st, sink_write, sink_rewrite, &sink, &s), MP3ENC_OK);
        EXPECT_EQ(mp3enc_set_replaygain(s, nullptr), MP3ENC_E_NULL);
        ASSERT_EQ(mp3enc_push_s16(s, pcm.data(), 20000), MP3ENC_OK);
        // Set after the last sample and still accepted, so a caller can measure the gain while
        // encoding. Finish writes it to the header, and from then on the call is refused.
        ASSERT_EQ(mp3enc_set_replaygain(s, &c.gain), MP3ENC_OK);
        ASSERT_EQ(mp3enc_finish(s), MP3ENC_OK);
        EXPECT_EQ(mp3enc_set_replaygain(s, &c.gain), MP3ENC_E_STATE);
        const size_t size = mp3enc_header_size(s);
        mp3enc_close(s);

        const std::vector<uint8_t>& f = sink.bytes;
        // The sink begins with the header frame, rewritten in place during finish, so the
        // extension is found from the start of the stream.
        const uint8_t* e = f.data() + extension_offset(f);
        EXPECT_EQ(e[9], c.method);
        EXPECT_EQ(std::vector<uint8_t>(e + 15, e + 17), std::vector<uint8_t>(c.track, c.track + 2));
        EXPECT_EQ(std::vector<uint8_t>(e + 17, e + 19), std::vector<uint8_t>(c.album, c.album + 2));
        EXPECT_EQ(std::vector<uint8_t>(e + 11, e + 15), std::vector<uint8_t>(c.peak, c.peak + 4));
        // Constant and average: the bitrate given; variable: the stream's smallest.
        static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        // Larger than any bitrate in the table, so the first audio frame replaces it.
        int smallest = 999;
        // The walk begins after the header frame, whose own bitrate must not count towards the
        // smallest.
        for (size_t at = size; at + 4 <= f.size();) {
            const int len = mp3::mp3_frame_length(&f[at]);
            // This also guards the loop: a length of 0 would keep `at` where it is for good.
            ASSERT_GT(len, 0);
            smallest = std::min(smallest, kKbps[f[at + 2] >> 4]);
            at += (size_t)len;
        }
        EXPECT_EQ(e[20], c.rate_mode == MP3ENC_VBR ? smallest : c.kbps);
    }
}

// Float input: full scale at 1.0, rounded to nearest with ties to even (as
// the command line rounds), clipped, NaN as 0; the same stream as the 16-bit
// samples it rounds to.
TEST(StreamApi, FloatInput) {
    const std::vector<int16_t> pcm = music(2500, 2);
    std::vector<float> f(pcm.size());
    // A 16-bit value divided by a power of two is exact in a float, so samples not replaced below
    // convert back to themselves.
    for (size_t i = 0; i < pcm.size(); ++i) f[i] = (float)pcm[i] / 32768.0f;
    // Values that round or clip to the same 16-bit samples.
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {2.0f, 32767},          {-2.0f, -32768},          {NAN, 0},
        {0.4f / 32768, 0},      {-0.6f / 32768, -1},      {1.0f, 32767},
        {0.5f / 32768, 0},      {1.5f / 32768, 2},        {-2.5f / 32768, -2},
        {-3.5f / 32768, -4},    {32766.5f / 32768, 32766}, {-32767.5f / 32768, -32768},
    };
    std::vector<int16_t> expect = pcm;
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        // The twelve special values go to positions 10 to 21, clear of the run of half steps that
        // starts at 100.
        f[10 + k] = cases[k].in;
        expect[10 + k] = cases[k].out;
    }
    // A run of half steps, p + 1/2 to the even one of p and p + 1.
    for (size_t i = 100; i < 2100; ++i) {
        // The cap keeps p + 1 within 16 bits: a sample of 32767 becomes 32766.5, which goes to the
        // even 32766.
        const int p = pcm[i] < 32767 ? pcm[i] : 32766;
        f[i] = ((float)p + 0.5f) / 32768.0f;
        // For example 4.5 goes to 4 and 5.5 to 6. For odd negative p the remainder is -1, not 0,
        // so p + 1 is taken there too: -2.5 goes to -2.
        expect[i] = (int16_t)(p % 2 == 0 ? p : p + 1);
    }

    // At a perceptual level, whose analysis takes the input at full scale.
    Mp3EncSettings st = settings();
    st.quality = 3;
    Sink sink;
    Mp3EncStream* s = nullptr;
    ASSERT_EQ(mp3enc_open(&st, sink_write, sink_rewrite, &sink, &s), MP3ENC_OK);
    ASSERT_EQ(mp3enc_push_float(s, f.data(), 1000), MP3ENC_OK);
    // The count is in samples per channel but the pointer moves in floats: 1000 stereo samples are
    // 2000 floats. The two pushes cover all 2500 samples.
    ASSERT_EQ(mp3enc_push_float(s, f.data() + 2000, 1500), MP3ENC_OK);
    ASSERT_EQ(mp3enc_finish(s), MP3ENC_OK);
    mp3enc_close(s);
    EXPECT_EQ(sink.bytes, encode(st, expect));
}

// Channel conversion: two channels mixed down to mono are their mean rounded
// down; one channel goes to both channels of a stereo stream.
TEST(StreamApi, ChannelConversion) {
    const std::vector<int16_t> stereo = music(3000, 2);
    std::vector<int16_t> mean(3000), dup(6000);
    for (size_t i = 0; i < 3000; ++i) {
        // The sum is made in int, where two 16-bit samples cannot overflow. The shift rounds
        // towards minus infinity: a sum of -3 gives -2, where dividing by 2 would give -1.
        mean[i] = (int16_t)(((int)stereo[2 * i] + stereo[2 * i + 1]) >> 1);
        dup[2 * i] = dup[2 * i + 1] = mean[i];
    }
    // The right side leaves the mode on automatic, so this also requires one input channel to be
    // encoded as mono by default.
    EXPECT_EQ(encode(settings(44100, 2, MP3ENC_MODE_MONO), stereo), encode(settings(44100, 1, MP3ENC_MODE_AUTO), mean));
    EXPECT_EQ(encode(settings(44100, 1, MP3ENC_MODE_STEREO), mean), encode(settings(44100, 2, MP3ENC_MODE_STEREO), dup));
}

// A failing write fails the stream: nothing more is written.
TEST(StreamApi, WriteFailure) {
    const std::vector<int16_t> pcm = music(6000, 2);
    const Mp3EncSettings st = settings();
    Sink sink;
    // The header placeholder and one audio frame get through and the third write fails. 6000
    // samples are enough for that to happen during the push.
    sink.fail_after = 2;
    Mp3EncStream* s = nullptr;
    ASSERT_EQ(mp3enc_open(&st, sink_write, sink_rewrite, &sink, &s), MP3ENC_OK);
    EXPECT_EQ(mp3enc_push_s16(s, pcm.data(), 6000), MP3ENC_E_WRITE);
    // The write error is reported once, by the call that met it. After that the stream answers
    // with the state error, and closing it is still allowed.
    EXPECT_EQ(mp3enc_push_s16(s, pcm.data(), 10), MP3ENC_E_STATE);
    EXPECT_EQ(mp3enc_finish(s), MP3ENC_E_STATE);
    EXPECT_EQ(sink.writes.size(), 2u);
    mp3enc_close(s);

    // The rewrite failing fails finish.
    auto no_rewrite = [](void*, uint64_t, const uint8_t*, size_t) -> int32_t { return 1; };
    Sink other;
    ASSERT_EQ(mp3enc_open(&st, sink_write, no_rewrite, &other, &s), MP3ENC_OK);
    // 100 samples do not fill a frame and the writes succeed, so the push is fine and the failure
    // shows up in finish, when the header is rewritten.
    EXPECT_EQ(mp3enc_push_s16(s, pcm.data(), 100), MP3ENC_OK);
    EXPECT_EQ(mp3enc_finish(s), MP3ENC_E_WRITE);
    mp3enc_close(s);
}

// libmpg123 (gapless trimming on) returns exactly the input's samples.
TEST(StreamApi, Gapless) {
    if (!have_mpg123()) GTEST_SKIP() << "libmpg123 is linked natively only";
    struct Case {
        int rate, channels, mode, kbps, rate_mode;
        size_t samples;
    };
    // The lengths sit around frame limits: a single sample, exactly one frame, one sample more
    // than a frame, and one less than two frames (2303).
    const Case cases[] = {
        {44100, 2, MP3ENC_MODE_AUTO, 128, MP3ENC_CBR, 1},
        {44100, 2, MP3ENC_MODE_STEREO, 192, MP3ENC_CBR, 1152},
        {48000, 1, MP3ENC_MODE_AUTO, 64, MP3ENC_CBR, 1153},
        {32000, 2, MP3ENC_MODE_DUAL, 96, MP3ENC_CBR, 4000},
        {44100, 2, MP3ENC_MODE_JOINT, 160, MP3ENC_VBR, 7777},
        {48000, 2, MP3ENC_MODE_MONO, 320, MP3ENC_CBR, 2303},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> pcm = music(c.samples, c.channels, c.rate);
        Mp3EncSettings st = settings(c.rate, c.channels, c.mode, c.kbps);
        st.rate_mode = c.rate_mode;
        // Encoded with the rewrite callback, so the header frame in front carries the delay and
        // padding the decoder needs for trimming.
        const DecodeResult d = decode_mpg123(encode(st, pcm, 1000));
        const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.samples) + " samples";
        EXPECT_TRUE(d.ok) << what << ": " << d.messages;
        // ASSERT, because the next line divides by the channel count. It is the decoder's count
        // that matters: the last case takes stereo in and gives mono out.
        ASSERT_GT(d.channels, 0) << what;
        EXPECT_EQ(d.pcm.size() / (size_t)d.channels, c.samples) << what;
    }
}

// The frame options: what each level and rate mode takes, only before the
// first sample; a refused set leaves the earlier one, and none at all is
// the stream without the call.
TEST(StreamApi, FrameOptions) {
    struct Case {
        const char* what;
        int quality, rate_mode;
        Mp3EncFrameOptions o;  // crc, reservoir, header_flags, min, max, floor_in_silence
        int32_t expected;
        int rate;
    };
    const Case cases[] = {
        {"none at level 9", 9, MP3ENC_CBR, {0, 0, 0, 0, 0, 0}, MP3ENC_OK, 44100},
        {"header bits at level 9", 9, MP3ENC_CBR, {0, 0, 0xB, 0, 0, 0}, MP3ENC_OK, 44100},
        {"CRC at level 9", 9, MP3ENC_CBR, {1, 0, 0, 0, 0, 0}, MP3ENC_E_OPTION, 44100},
        {"no reservoir at level 9", 9, MP3ENC_CBR, {0, 1, 0, 0, 0, 0}, MP3ENC_E_OPTION, 44100},
        {"CRC, ISO buffer", 3, MP3ENC_CBR, {1, 2, 0, 0, 0, 0}, MP3ENC_OK, 44100},
        {"reservoir choice 3", 3, MP3ENC_CBR, {0, 3, 0, 0, 0, 0}, MP3ENC_E_OPTION, 44100},
        {"emphasis 2 (reserved)", 3, MP3ENC_CBR, {0, 0, 2, 0, 0, 0}, MP3ENC_E_OPTION, 44100},
        {"a floor under CBR", 3, MP3ENC_CBR, {0, 0, 0, 128, 0, 0}, MP3ENC_E_OPTION, 44100},
        {"floor and ceiling under VBR", 3, MP3ENC_VBR, {0, 0, 0, 128, 256, 1}, MP3ENC_OK, 44100},
        {"a ceiling under ABR", 3, MP3ENC_ABR, {0, 0, 0, 0, 160, 0}, MP3ENC_OK, 44100},
        {"floor above ceiling", 3, MP3ENC_VBR, {0, 0, 0, 192, 128, 0}, MP3ENC_E_OPTION, 44100},
        {"floor not a bitrate", 3, MP3ENC_VBR, {0, 0, 0, 100, 0, 0}, MP3ENC_E_OPTION, 44100},
        {"ceiling beyond 320", 3, MP3ENC_VBR, {0, 0, 0, 0, 384, 0}, MP3ENC_E_OPTION, 44100},
        {"CRC and limits at 16 kHz", 3, MP3ENC_VBR, {1, 1, 0, 8, 144, 0}, MP3ENC_OK, 16000},
        {"a floor 16 kHz has not", 3, MP3ENC_VBR, {0, 0, 0, 192, 0, 0}, MP3ENC_E_OPTION, 16000},
    };
    const Mp3EncFrameOptions crc = {1, 0, 0, 0, 0, 0};
    const std::vector<int16_t> pcm = music(3000, 2);
    for (const Case& c : cases) {
        Mp3EncSettings st = settings(c.rate);
        st.quality = c.quality;
        st.rate_mode = c.rate_mode;
        Sink sink;
        Mp3EncStream* s = nullptr;
        ASSERT_EQ(mp3enc_open(&st, sink_write, sink_rewrite, &sink, &s), MP3ENC_OK) << c.what;
        // A stream that has a CRC where the level takes one keeps it when
        // the case's options are refused.
        const bool perceptual = c.quality < 9;
        if (perceptual) {
            // A CRC is set first so that a refused set has something to leave in place. Level 9
            // does not take the option, so this step is skipped there.
            EXPECT_EQ(mp3enc_set_frame_options(s, &crc), MP3ENC_OK) << c.what;
        }
        EXPECT_EQ(mp3enc_set_frame_options(s, &c.o), c.expected) << c.what;
        EXPECT_EQ(mp3enc_push_s16(s, pcm.data(), 10), MP3ENC_OK) << c.what;
        // Even options accepted a moment ago are refused once samples have been pushed.
        EXPECT_EQ(mp3enc_set_frame_options(s, &c.o), MP3ENC_E_STATE) << c.what;
        // Continues 10 samples per channel in, which is 20 values, so the stream gets all of pcm
        // once. The comparison with encode() at the end of the loop depends on that.
        EXPECT_EQ(mp3enc_push_s16(s, pcm.data() + 20, pcm.size() / 2 - 10), MP3ENC_OK) << c.what;
        EXPECT_EQ(mp3enc_finish(s), MP3ENC_OK) << c.what;
        mp3enc_close(s);
        // An accepted set replaces the earlier one as a whole, so a row with crc 0 turns the CRC
        // off again. A refused set leaves the CRC on at perceptual levels, while at level 9 there
        // was none.
        const bool want_crc = c.expected == MP3ENC_OK ? c.o.crc != 0 : perceptual;
        // After the header frame (unprotected).
        size_t at = (size_t)mp3::mp3_frame_length(sink.bytes.data());
        int frames = 0;
        while (at + 4 <= sink.bytes.size()) {
            // The low bit of the second header byte is 0 when a CRC follows the header, so the
            // sense is inverted.
            EXPECT_EQ((sink.bytes[at + 1] & 1) == 0, want_crc) << c.what;
            // After a refusal the flags are expected to be 0, because the set made before the
            // case's own had none.
            EXPECT_EQ(sink.bytes[at + 3] & 0x0F, c.expected == MP3ENC_OK ? c.o.header_flags : 0) << c.what;
            at += (size_t)mp3::mp3_frame_length(sink.bytes.data() + at);
            ++frames;
        }
        // Makes sure the walk checked some frames, since a loop that did not run would pass
        // without comparing anything.
        EXPECT_GT(frames, 2) << c.what;
        if (have_mpg123()) {
            EXPECT_TRUE(decode_mpg123(sink.bytes).ok) << c.what;
        }
        // Covers both the accepted empty set and the refused options at level 9: either way the
        // bytes must match a stream on which the call was not made.
        if (c.quality == 9 && c.o.header_flags == 0) {
            EXPECT_EQ(sink.bytes, encode(st, pcm)) << c.what;
        }
    }
}

}  // namespace

namespace {

// Low-rate VBR whose silent frames have main-data areas of a few bytes (one
// with CRCs): a reservoir of them leaves up to 255 frames waiting for their
// headers, all written by the next loud frame or by finish.  The stream
// used to fail there ("internal encoder error"), its core call needing more
// than ENCODER_MAX_OUTPUT_BYTES.
TEST(StreamApi, LowRateReservoirOfTinyFrames) {
    const int rate = 24000;
    // Thirteen seconds of stereo silence, with noise put in from second 5 to second 8. Silent
    // frames therefore pile up once before a loud frame and once before finish. Five seconds are
    // about 208 frames of 576 samples.
    std::vector<int16_t> pcm((size_t)rate * 13 * 2, 0);
    uint32_t x = 1;
    for (size_t i = (size_t)rate * 5 * 2; i < (size_t)rate * 8 * 2; ++i) {
        // A linear congruential generator that wraps in 32 bits from a fixed seed, so the noise is
        // the same on each run.
        x = x * 1664525u + 1013904223u;
        // The high 16 bits are shifted to the signed range and then halved, giving values from
        // -16384 to 16383.
        pcm[i] = (int16_t)((int32_t)(x >> 16) - 32768) / 2;
    }
    for (int crc : {0, 1})
        for (int vq : {0, 2, 5}) {
            SCOPED_TRACE("crc " + std::to_string(crc) + " -V " + std::to_string(vq));
            Mp3EncSettings st = settings(rate, 2);
            st.rate_mode = MP3ENC_VBR;
            st.vbr_quality = vq;
            Sink sink;
            Mp3EncStream* s = nullptr;
            ASSERT_EQ(mp3enc_open(&st, sink_write, sink_rewrite, &sink, &s), MP3ENC_OK);
            // Zeroed first, so the CRC is the one option that differs between the two outer
            // rounds.
            Mp3EncFrameOptions o = {};
            o.crc = crc;
            ASSERT_EQ(mp3enc_set_frame_options(s, &o), MP3ENC_OK);
            ASSERT_EQ(mp3enc_push_s16(s, pcm.data(), pcm.size() / 2), MP3ENC_OK);
            ASSERT_EQ(mp3enc_finish(s), MP3ENC_OK);
            mp3enc_close(s);
            // Without the decoder, the result codes of push and finish are what this test checks.
            if (have_mpg123()) {
                const DecodeResult d = decode_mpg123(sink.bytes);
                EXPECT_TRUE(d.ok) << d.messages;
            }
        }
}

}  // namespace
