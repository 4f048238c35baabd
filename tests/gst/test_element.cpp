// The element mp3enc under misuse: caps it must refuse, property values out
// of range, end of stream without data, state cycles, flushing seeks, input
// buffers of every size with gaps in their timestamps.  Its output never goes
// back in time, every buffer is timestamped, and the frames it gives decode.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mp3enc/stream.h>

#include <string>
#include <vector>

extern "C" void gst_plugin_mp3enc_register(void);

namespace {

const char* kCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2";

struct Gst : ::testing::Environment {
    void SetUp() override {
        gst_init(nullptr, nullptr);
        gst_plugin_mp3enc_register();
    }
    void TearDown() override { gst_deinit(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Gst);

// `frames` stereo samples of a tone, as one buffer timestamped at sample
// `offset` of the stream.
GstBuffer* tone(size_t frames, size_t offset = 0) {
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = (int16_t)(8000 * ((i + offset) / 50 % 2 ? 1 : -1));
    GstBuffer* b = frames ? gst_buffer_new_memdup(pcm.data(), pcm.size() * sizeof(int16_t)) : gst_buffer_new();
    GST_BUFFER_PTS(b) = gst_util_uint64_scale(offset, GST_SECOND, 44100);
    GST_BUFFER_DURATION(b) = gst_util_uint64_scale(frames, GST_SECOND, 44100);
    return b;
}

// Takes every buffer the harness holds: each timestamped, none before the
// one before it; returns their count.
int drain_output(GstHarness* h, GstClockTime* last, GstClockTime not_before = 0) {
    int n = 0;
    while (GstBuffer* b = gst_harness_try_pull(h)) {
        EXPECT_TRUE(GST_BUFFER_PTS_IS_VALID(b)) << "buffer " << n;
        if (GST_BUFFER_PTS_IS_VALID(b)) {
            EXPECT_GE(GST_BUFFER_PTS(b), not_before) << "buffer " << n;
            if (GST_CLOCK_TIME_IS_VALID(*last)) {
                EXPECT_GE(GST_BUFFER_PTS(b), *last) << "buffer " << n << " at " << GST_BUFFER_PTS(b);
            }
            *last = GST_BUFFER_PTS(b);
        }
        gst_buffer_unref(b);
        ++n;
    }
    return n;
}

TEST(GstElement, RefusesCapsItCannotEncode) {
    GstHarness* h = gst_harness_new("mp3enc");
    GstPad* sink = gst_element_get_static_pad(h->element, "sink");
    for (const char* caps : {
             "audio/x-raw,format=S16LE,layout=interleaved,rate=96000,channels=2",
             "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=3",
             "audio/x-raw,format=S24LE,layout=interleaved,rate=44100,channels=2",
             "audio/x-raw,format=S16BE,layout=interleaved,rate=44100,channels=2",
             "audio/x-raw,format=F32LE,layout=non-interleaved,rate=44100,channels=2",
             "audio/mpeg,mpegversion=1,layer=3,rate=44100,channels=2",
         }) {
        GstCaps* c = gst_caps_from_string(caps);
        EXPECT_FALSE(gst_pad_query_accept_caps(sink, c)) << caps;
        gst_caps_unref(c);
    }
    GstCaps* ok = gst_caps_from_string(kCaps);
    EXPECT_TRUE(gst_pad_query_accept_caps(sink, ok));
    gst_caps_unref(ok);
    // Data after refused caps is refused, not encoded.
    gst_harness_set_src_caps_str(h, "audio/x-raw,format=S16LE,layout=interleaved,rate=96000,channels=2");
    EXPECT_NE(gst_harness_push(h, tone(4096)), GST_FLOW_OK);
    EXPECT_EQ(gst_harness_buffers_received(h), 0u);
    gst_object_unref(sink);
    gst_harness_teardown(h);
}

TEST(GstElement, RefusesPropertyValuesOutOfRange) {
    // GLib refuses the value with a warning and keeps the one before.
    const guint handler = g_log_set_handler("GLib-GObject", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags,
                                                                                    const gchar*, gpointer) {}, nullptr);
    GstElement* e = gst_element_factory_make("mp3enc", nullptr);
    ASSERT_NE(e, nullptr);
    struct Case {
        const char* name;
        const char* bad;
    };
    for (const Case& c : {Case{"bitrate", "7"}, Case{"bitrate", "321"}, Case{"quality", "-0.5"},
                          Case{"quality", "10"}, Case{"algorithm-level", "10"}, Case{"algorithm-level", "-2"},
                          Case{"target", "loudness"}, Case{"encoding-engine-quality", "7"}, Case{"mode", "surround"}}) {
        GValue before = G_VALUE_INIT, after = G_VALUE_INIT;
        GParamSpec* ps = g_object_class_find_property(G_OBJECT_GET_CLASS(e), c.name);
        ASSERT_NE(ps, nullptr) << c.name;
        g_value_init(&before, ps->value_type);
        g_value_init(&after, ps->value_type);
        g_object_get_property(G_OBJECT(e), c.name, &before);
        gst_util_set_object_arg(G_OBJECT(e), c.name, c.bad);
        g_object_get_property(G_OBJECT(e), c.name, &after);
        EXPECT_EQ(g_param_values_cmp(ps, &before, &after), 0) << c.name << "=" << c.bad << " was taken";
        g_value_unset(&before);
        g_value_unset(&after);
    }
    gst_object_unref(e);
    g_log_remove_handler("GLib-GObject", handler);
}

// Every combination of the rate properties negotiates (fault: VBR at a
// perceptual level with a bitrate outside the table failed there).
TEST(GstElement, EveryPropertyCombinationNegotiates) {
    for (const char* props : {"target=quality quality=3 bitrate=100", "target=bitrate bitrate=100",
                              "target=bitrate cbr=true bitrate=100", "target=bitrate bitrate=8",
                              "algorithm-level=9 target=quality bitrate=100", "algorithm-level=9 target=bitrate bitrate=8",
                              "mono=true quality=9.999", "encoding-engine-quality=fast mode=dual"}) {
        GstHarness* h = gst_harness_new_parse((std::string("mp3enc ") + props).c_str());
        gst_harness_set_src_caps_str(h, kCaps);
        EXPECT_EQ(gst_harness_push(h, tone(44100 / 4)), GST_FLOW_OK) << props;
        EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_eos())) << props;
        GstClockTime last = GST_CLOCK_TIME_NONE;
        EXPECT_GT(drain_output(h, &last), 0) << props;
        gst_harness_teardown(h);
    }
}

TEST(GstElement, EndOfStreamWithoutData) {
    for (bool caps : {false, true}) {
        GstHarness* h = gst_harness_new("mp3enc");
        if (caps) gst_harness_set_src_caps_str(h, kCaps);
        EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
        EXPECT_EQ(gst_harness_buffers_received(h), 0u) << "caps " << caps;
        bool eos = false;
        while (GstEvent* ev = gst_harness_try_pull_event(h)) {
            eos = eos || GST_EVENT_TYPE(ev) == GST_EVENT_EOS;
            gst_event_unref(ev);
        }
        EXPECT_TRUE(eos) << "caps " << caps;
        gst_harness_teardown(h);
    }
}

// Stopped and started mid-stream, again and again: each run encodes from
// fresh, nothing leaks or crashes.
TEST(GstElement, StateCycles) {
    GstHarness* h = gst_harness_new("mp3enc");
    bool reset = true;  // the element was stopped: its pads need the sticky events again
    size_t at = 0;
    GstClockTime last = GST_CLOCK_TIME_NONE;
    for (int cycle = 0; cycle < 9; ++cycle) {
        if (reset) {
            if (cycle) {
                EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_stream_start("again")));
            }
            gst_harness_set_src_caps_str(h, kCaps);
            at = 0;
            last = GST_CLOCK_TIME_NONE;
        }
        const size_t n = 3000 + (size_t)cycle * 777;
        EXPECT_EQ(gst_harness_push(h, tone(n, at)), GST_FLOW_OK);
        at += n;
        if (cycle % 2) {
            EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
        }
        drain_output(h, &last);
        const GstState to = cycle % 3 == 0 ? GST_STATE_NULL : cycle % 3 == 1 ? GST_STATE_READY : GST_STATE_PAUSED;
        EXPECT_NE(gst_element_set_state(h->element, to), GST_STATE_CHANGE_FAILURE);
        EXPECT_NE(gst_element_set_state(h->element, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        reset = to != GST_STATE_PAUSED || cycle % 2;
        while (GstEvent* ev = gst_harness_try_pull_event(h)) gst_event_unref(ev);
    }
    gst_harness_teardown(h);
}

// A flushing seek mid-stream: what comes after starts at the new segment's
// time and goes forward from there.
TEST(GstElement, FlushingSeekAndTimestamps) {
    GstHarness* h = gst_harness_new("mp3enc");
    gst_harness_set_src_caps_str(h, kCaps);
    GstClockTime last = GST_CLOCK_TIME_NONE;
    size_t at = 0;
    // Buffers of odd sizes, one of them empty.
    for (size_t n : {1u, 1151u, 1152u, 0u, 4000u, 7u, 20000u, 3000u}) {
        EXPECT_EQ(gst_harness_push(h, tone(n, at)), GST_FLOW_OK);
        at += n;
    }
    const int before = drain_output(h, &last);
    EXPECT_GT(before, 10);

    EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
    EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    seg.start = seg.time = seg.position = 10 * GST_SECOND;
    EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&seg)));
    last = GST_CLOCK_TIME_NONE;
    for (int i = 0; i < 8; ++i) {
        GstBuffer* b = tone(2500, (size_t)i * 2500);
        // Timestamps with a jump forward in the middle.
        GST_BUFFER_PTS(b) = 10 * GST_SECOND + gst_util_uint64_scale(i * 2500 + (i >= 4 ? 44100 : 0), GST_SECOND, 44100);
        EXPECT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
    }
    EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    EXPECT_GT(drain_output(h, &last, 10 * GST_SECOND), 15);
    gst_harness_teardown(h);
}

// The low rates: MPEG-2 (16000-24000 Hz) and 2.5 (8000-12000 Hz) streams
// of one granule (576 samples) per frame, timestamped by it, with the
// version in the caps and in every frame header; a bitrate above the rate's
// largest is lowered to it.
TEST(GstElement, LowRates) {
    struct Case {
        int rate, version;
        const char* props;
    };
    for (const Case& c : {Case{8000, 3, "target=bitrate cbr=true bitrate=128"}, Case{11025, 3, ""},
                          Case{12000, 3, "target=bitrate bitrate=24"}, Case{16000, 2, "target=bitrate cbr=true bitrate=8 mono=true"},
                          Case{22050, 2, "quality=2"}, Case{24000, 2, "target=bitrate cbr=true bitrate=160"}}) {
        GstHarness* h = gst_harness_new_parse((std::string("mp3enc ") + c.props).c_str());
        gst_harness_set_src_caps_str(
            h, ("audio/x-raw,format=S16LE,layout=interleaved,channels=2,rate=" + std::to_string(c.rate)).c_str());
        GstBuffer* in = tone((size_t)c.rate);
        GST_BUFFER_PTS(in) = 0;
        GST_BUFFER_DURATION(in) = GST_SECOND;
        ASSERT_EQ(gst_harness_push(h, in), GST_FLOW_OK) << c.rate;
        ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        ASSERT_NE(caps, nullptr) << c.rate;
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        int version = 0, rate = 0;
        EXPECT_TRUE(gst_structure_get_int(st, "mpegaudioversion", &version));
        EXPECT_TRUE(gst_structure_get_int(st, "rate", &rate));
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(rate, c.rate);
        gst_caps_unref(caps);
        // The frames, walked by their headers: ID bits 10 for MPEG-2, 00 for
        // 2.5; 72 bytes per kbit/s over the rate in kHz, plus the padding byte.
        static const int kKbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        const int id_bits = c.version == 2 ? 2 : 0;
        std::vector<uint8_t> bytes;
        GstClockTime prev = GST_CLOCK_TIME_NONE;
        int buffers = 0;
        while (GstBuffer* b = gst_harness_try_pull(h)) {
            GstMapInfo m;
            ASSERT_TRUE(gst_buffer_map(b, &m, GST_MAP_READ));
            bytes.insert(bytes.end(), m.data, m.data + m.size);
            gst_buffer_unmap(b, &m);
            // Each buffer of the steady part is one frame of 576 samples.
            if (GST_CLOCK_TIME_IS_VALID(prev) && buffers < 5) {
                const GstClockTime step = gst_util_uint64_scale_int(576, GST_SECOND, c.rate);
                EXPECT_LE(GST_BUFFER_PTS(b) - prev, step + 1) << c.rate;
                EXPECT_GE(GST_BUFFER_PTS(b) - prev, step - 1) << c.rate;
            }
            prev = GST_BUFFER_PTS(b);
            gst_buffer_unref(b);
            ++buffers;
        }
        int frames = 0;
        for (size_t at = 0; at + 4 <= bytes.size(); ++frames) {
            ASSERT_EQ(bytes[at], 0xFF) << c.rate << " frame " << frames;
            ASSERT_EQ((bytes[at + 1] >> 3) & 3, id_bits) << c.rate << " frame " << frames;
            const int kbps = kKbps[bytes[at + 2] >> 4];
            ASSERT_GT(kbps, 0) << c.rate << " frame " << frames;
            at += (size_t)(72000 * kbps / c.rate + ((bytes[at + 2] >> 1) & 1));
        }
        // One second and the encoder delay, in frames of 576 samples.
        EXPECT_GE(frames * 576, c.rate + MP3ENC_DELAY_SAMPLES) << c.rate;
        EXPECT_LT(frames * 576, c.rate + MP3ENC_DELAY_SAMPLES + 4 * 576) << c.rate;
        gst_harness_teardown(h);
    }
}

}  // namespace
