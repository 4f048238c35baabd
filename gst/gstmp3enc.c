/* The GStreamer element mp3enc: a GstAudioEncoder on the library's stream
 * interface, in place of lamemp3enc: the same properties with the same
 * meanings (target, bitrate, cbr, quality as the VBR quality,
 * encoding-engine-quality, mono), its own under their own names (mode,
 * algorithm-level).  Input: interleaved S16LE or F32LE, one or two channels,
 * 8000 to 48000 Hz.  Output: audio/mpeg Layer III (MPEG-1 at 32000, 44100
 * and 48000 Hz; MPEG-2 and 2.5 below, as mpegaudioversion 2 and 3), one
 * buffer per frame.  When downstream can seek in bytes, the stream opens with
 * the Info/Xing header frame (as a header buffer), which the element rewrites
 * at the end of the stream (a byte segment from 0, then the finished frame):
 * the file has frame and byte counts, the seek table, the encoder delay and
 * the end padding.  (Elsewhere xingmux can add a Xing frame.)
 *
 * Timing: every output frame stands for 1152 input samples (576 at the
 * MPEG-2 and 2.5 rates), so frame k has the timestamp of its first input
 * sample, as a decoder's output has it; the
 * frames of the final flush share the input samples still unaccounted (the
 * base class accepts no more).  The encoder delay and the end padding are
 * reported as audio clipping metadata on the first and the last buffer (what
 * a decoder drops for gapless output), and the delay of two frames until an
 * output frame is complete as the element's latency.  (The base class's
 * lookahead would shift the timestamps by the delay instead and leave the
 * first frame without one, which muxers such as qtmux refuse.) */
#include <gst/audio/gstaudioencoder.h>
#include <gst/base/gstbaseparse.h>
#include <gst/gst.h>
#include <math.h>
#include <mp3enc/stream.h>
#include <string.h>

/* GST_PLUGIN_DEFINE uses PACKAGE by itself as the plugin's source name, so the macro must exist
   under this name. */
#define PACKAGE "mp3enc"
#define VERSION MP3ENC_VERSION

GST_DEBUG_CATEGORY_STATIC(mp3enc_debug);
/* The category for logging macros that name none. plugin_init sets it up before the element is
   registered. */
#define GST_CAT_DEFAULT mp3enc_debug

#define GST_TYPE_MP3ENC (gst_mp3enc_get_type())
G_DECLARE_FINAL_TYPE(GstMp3Enc, gst_mp3enc, GST, MP3ENC, GstAudioEncoder)

struct _GstMp3Enc {
    GstAudioEncoder parent;
    /* properties, read when a stream opens */
    gint target, bitrate, engine_quality, mode, level;
    gboolean cbr, mono;
    gfloat quality;
    /* the open stream */
    Mp3EncStream* stream;
    gboolean header;        /* the stream's first write is the header frame's placeholder */
    gboolean header_sent;   /* since start: the header frame's offset 0 is taken */
    GstBuffer* header_final; /* the finished header frame, from the rewrite */
    gboolean is_float;
    gint channels;
    gboolean draining;      /* frames of the final flush go into `tail` */
    GstBuffer* tail;
    gboolean tail_first;    /* `tail` holds the first frame */
    guint64 frames_out;     /* frames written by the stream */
    gint frame_samples;     /* input samples per channel an output frame holds */
    /* The write callback can only return a number to the stream, so the exact flow result travels
       to gst_mp3enc_handle_frame through this field. */
    GstFlowReturn flow;     /* of the last finish_frame */
};

enum {
    PROP_0, PROP_TARGET, PROP_BITRATE, PROP_CBR, PROP_QUALITY, PROP_ENGINE_QUALITY, PROP_MONO, PROP_MODE,
    PROP_LEVEL
};

/* lamemp3enc's values and defaults. */
enum { TARGET_QUALITY, TARGET_BITRATE };
enum { ENGINE_FAST, ENGINE_STANDARD, ENGINE_HIGH };
#define DEFAULT_TARGET TARGET_QUALITY
#define DEFAULT_BITRATE 128
#define DEFAULT_QUALITY 4.0f
#define DEFAULT_ENGINE_QUALITY ENGINE_STANDARD
#define DEFAULT_MODE MP3ENC_MODE_AUTO
#define LEVEL_FROM_ENGINE (-1)

/* encoding-engine-quality on our algorithm levels: standard is the level a
   program uses by default, fast and high one step either side of it in
   speed as lame's are. */
static gint engine_level(gint engine) {
    return engine == ENGINE_FAST ? 7 : engine == ENGINE_HIGH ? 1 : MP3ENC_QUALITY_DEFAULT;
}

static GType gst_mp3enc_target_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {TARGET_QUALITY, "Quality", "quality"}, {TARGET_BITRATE, "Bitrate", "bitrate"}, {0, NULL, NULL}};
    if (!type) type = g_enum_register_static("GstMp3EncTarget", values);
    return type;
}

static GType gst_mp3enc_engine_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {{ENGINE_FAST, "Fast", "fast"},
                                        {ENGINE_STANDARD, "Standard", "standard"},
                                        {ENGINE_HIGH, "High", "high"},
                                        {0, NULL, NULL}};
    if (!type) type = g_enum_register_static("GstMp3EncEncodingEngineQuality", values);
    return type;
}

static GType gst_mp3enc_mode_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {MP3ENC_MODE_AUTO, "Joint stereo for two channels, mono for one", "auto"},
        {MP3ENC_MODE_STEREO, "Stereo", "stereo"},
        {MP3ENC_MODE_JOINT, "Joint stereo (frame-by-frame mid/side)", "joint"},
        {MP3ENC_MODE_DUAL, "Dual channel", "dual"},
        {MP3ENC_MODE_MONO, "Mono (two channels mixed down)", "mono"},
        {0, NULL, NULL}};
    if (!type) type = g_enum_register_static("GstMp3EncMode", values);
    return type;
}

#define RATES "(int) { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }"
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, layout = (string) interleaved, "
                    "rate = " RATES ", channels = (int) [ 1, 2 ]"));
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) 3, rate = " RATES
                    ", channels = (int) [ 1, 2 ], parsed = (boolean) true"));

/* The preset interface without an init function gets its default implementation, which stores and
   loads the values of the element's properties. */
G_DEFINE_TYPE_WITH_CODE(GstMp3Enc, gst_mp3enc, GST_TYPE_AUDIO_ENCODER, G_IMPLEMENT_INTERFACE(GST_TYPE_PRESET, NULL))

static void mp3enc_close_stream(GstMp3Enc* self) {
    mp3enc_close(self->stream);
    self->stream = NULL;
    gst_clear_buffer(&self->tail);
    gst_clear_buffer(&self->header_final);
    self->header = FALSE;
    self->draining = FALSE;
    self->tail_first = FALSE;
    self->frames_out = 0;
}

/* Receives one whole frame from the stream (or, first, the header frame's
   placeholder). */
static int32_t mp3enc_write_frame(void* user, const uint8_t* data, size_t len) {
    GstMp3Enc* self = user;
    GstAudioEncoder* enc = GST_AUDIO_ENCODER(self);
    GstBuffer* buf = gst_audio_encoder_allocate_output_buffer(enc, len);
    if (!buf) return 1;
    gst_buffer_fill(buf, 0, data, len);
    if (self->header) {
        /* Pushed by the base class ahead of the first frame. */
        self->header = FALSE;
        GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_HEADER);
        gst_audio_encoder_set_headers(enc, g_list_append(NULL, buf));
        return 0;
    }
    const gboolean first = self->frames_out++ == 0;
    if (self->draining) {
        if (first) self->tail_first = TRUE;
        self->tail = self->tail ? gst_buffer_append(self->tail, buf) : buf;
        return 0;
    }
    if (first) gst_buffer_add_audio_clipping_meta(buf, GST_FORMAT_DEFAULT, MP3ENC_DELAY_SAMPLES, 0);
    /* A frame is complete only after the next one began, so the frames
       written while input arrives never outrun the input. */
    self->flow = gst_audio_encoder_finish_frame(enc, buf, self->frame_samples);
    return self->flow == GST_FLOW_OK ? 0 : 1;
}

/* Receives the finished header frame at mp3enc_finish; pushed after the
   last frame. */
static int32_t mp3enc_rewrite_header(void* user, uint64_t offset, const uint8_t* data, size_t len) {
    GstMp3Enc* self = user;
    if (offset != 0) return 1;
    gst_clear_buffer(&self->header_final);
    self->header_final = gst_buffer_new_memdup(data, len);
    return 0;
}

/* Whether a parser follows on the way downstream (through bins and
   elements with one source pad): it frames the stream anew, and a byte
   segment back to the start would not reach the file's start. */
static gboolean mp3enc_parser_downstream(GstPad* src) {
    gboolean parser = FALSE;
    GstPad* pad = gst_object_ref(src);
    for (int step = 0; step < 32 && pad && !parser; ++step) {
        GstPad* peer = gst_pad_get_peer(pad);
        gst_object_unref(pad);
        pad = NULL;
        if (!peer) break;
        if (GST_IS_PROXY_PAD(peer)) {
            /* Into a bin (a ghost sink pad) or out of one (a ghost source
               pad's inner side): go on from the other side. */
            pad = GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(peer)));
        } else {
            GstElement* next = gst_pad_get_parent_element(peer);
            if (next) {
                parser = GST_IS_BASE_PARSE(next);
                GST_OBJECT_LOCK(next);
                if (next->numsrcpads == 1) pad = gst_object_ref(GST_PAD(next->srcpads->data));
                GST_OBJECT_UNLOCK(next);
                gst_object_unref(next);
            }
        }
        gst_object_unref(peer);
    }
    if (pad) gst_object_unref(pad);
    return parser;
}

/* Whether downstream takes a byte segment that goes back to the start. */
static gboolean mp3enc_downstream_seekable(GstMp3Enc* self) {
    GstPad* src = GST_AUDIO_ENCODER_SRC_PAD(self);
    GstQuery* q = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    if (gst_pad_peer_query(src, q)) gst_query_parse_seeking(q, NULL, &seekable, NULL, NULL);
    gst_query_unref(q);
    if (seekable && mp3enc_parser_downstream(src)) seekable = FALSE;
    GST_INFO_OBJECT(self, "downstream %s seek in bytes: %s header frame", seekable ? "can" : "cannot",
                    seekable ? "with a" : "no");
    return seekable;
}

static gboolean gst_mp3enc_start(GstAudioEncoder* enc) {
    GstMp3Enc* self = GST_MP3ENC(enc);
    self->flow = GST_FLOW_OK;
    self->header_sent = FALSE;
    return TRUE;
}

static gboolean gst_mp3enc_stop(GstAudioEncoder* enc) {
    mp3enc_close_stream(GST_MP3ENC(enc));
    return TRUE;
}

/* The stream settings the properties mean, lamemp3enc's way: target quality
   is VBR at the quality's whole part; target bitrate is CBR at the first
   table bitrate from `bitrate` up with cbr, else ABR.  At algorithm level 9
   (the reference encoder, which has no quality target and no ABR) both
   variable targets are its VBR around that table bitrate. */
static void mp3enc_settings_from_properties(GstMp3Enc* self, Mp3EncSettings* st) {
    /* The Layer III bitrates of MPEG-1 and of the lower rates (MPEG-2 and
       2.5, which end at the rate's largest). */
    static const gint mpeg1[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const gint mpeg2[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const gint* table = st->sample_rate >= 32000 ? mpeg1 : mpeg2;
    const gint top = mp3enc_max_bitrate_kbps(st->sample_rate);
    GST_OBJECT_LOCK(self);
    st->quality = self->level == LEVEL_FROM_ENGINE ? engine_level(self->engine_quality) : self->level;
    st->mode = self->mono ? MP3ENC_MODE_MONO : self->mode;
    /* As lame rounds a constant bitrate: up to the next in the table, and
       down to the rate's largest. */
    gint table_kbps = top;
    for (int i = 13; i >= 0 && table[i] >= self->bitrate; --i)
        if (table[i] <= top) table_kbps = table[i];
    const gboolean reference = st->quality == MP3ENC_QUALITY_REFERENCE;
    if (self->target == TARGET_BITRATE && self->cbr) {
        st->rate_mode = MP3ENC_CBR;
        st->bitrate_kbps = table_kbps;
    } else if (reference) {
        st->rate_mode = MP3ENC_VBR;
        st->bitrate_kbps = table_kbps;
    } else if (self->target == TARGET_BITRATE) {
        st->rate_mode = MP3ENC_ABR;
        st->bitrate_kbps = self->bitrate < table[0] ? table[0] : self->bitrate > top ? top : self->bitrate;
    } else {
        st->rate_mode = MP3ENC_VBR;
        st->vbr_quality = (int32_t)floorf(self->quality);
    }
    if (st->bitrate_kbps != self->bitrate && (self->target == TARGET_BITRATE || reference))
        GST_WARNING_OBJECT(self, "bitrate %d kbit/s: encoding at %d", self->bitrate, st->bitrate_kbps);
    GST_OBJECT_UNLOCK(self);
}

static gboolean gst_mp3enc_set_format(GstAudioEncoder* enc, GstAudioInfo* info) {
    GstMp3Enc* self = GST_MP3ENC(enc);
    mp3enc_close_stream(self);
    Mp3EncSettings st;
    mp3enc_settings_init(&st);
    st.sample_rate = GST_AUDIO_INFO_RATE(info);
    st.channels = GST_AUDIO_INFO_CHANNELS(info);
    mp3enc_settings_from_properties(self, &st);
    /* Only the first stream since start opens the output (a stream after a
       change of format follows the first in the same file). */
    st.header_frame = !self->header_sent && mp3enc_downstream_seekable(self);
    self->header_sent = self->header_sent || st.header_frame;
    const int32_t rc = mp3enc_open(&st, mp3enc_write_frame, mp3enc_rewrite_header, self, &self->stream);
    if (rc != MP3ENC_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("The encoder refused the settings: %s", mp3enc_strerror(rc)),
                          ("rate %d, channels %d, bitrate %d, mode %d, rate mode %d, level %d", st.sample_rate,
                           st.channels, st.bitrate_kbps, st.mode, st.rate_mode, st.quality));
        return FALSE;
    }
    self->header = st.header_frame;
    self->is_float = GST_AUDIO_INFO_FORMAT(info) == GST_AUDIO_FORMAT_F32LE;
    self->channels = st.channels;
    const int mode = st.mode == MP3ENC_MODE_AUTO ? (st.channels == 2 ? MP3ENC_MODE_JOINT : MP3ENC_MODE_MONO) : st.mode;
    const char* channel_mode = mode == MP3ENC_MODE_MONO ? "mono" : mode == MP3ENC_MODE_JOINT ? "joint"
                               : mode == MP3ENC_MODE_DUAL ? "dual" : "stereo";
    /* MPEG-1, MPEG-2 and the 2.5 extension by the rate, and the frame's
       samples (one granule below 32000 Hz). */
    const gint version = st.sample_rate >= 32000 ? 1 : st.sample_rate >= 16000 ? 2 : 3;
    self->frame_samples = version == 1 ? MP3ENC_FRAME_SAMPLES : MP3ENC_FRAME_SAMPLES / 2;
    GstCaps* caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "mpegaudioversion", G_TYPE_INT,
                                        version, "layer", G_TYPE_INT, 3, "rate", G_TYPE_INT, st.sample_rate,
                                        "channels", G_TYPE_INT,
                                        mode == MP3ENC_MODE_MONO ? 1 : 2, "parsed", G_TYPE_BOOLEAN, TRUE,
                                        "channel-mode", G_TYPE_STRING, channel_mode, NULL);
    const gboolean ok = gst_audio_encoder_set_output_format(enc, caps);
    gst_caps_unref(caps);
    if (!ok) return FALSE;

    /* An output frame is complete once the next input frame is encoded. */
    const GstClockTime frame = gst_util_uint64_scale_int(MP3ENC_FRAME_SAMPLES, GST_SECOND, st.sample_rate);
    gst_audio_encoder_set_latency(enc, 2 * frame, 2 * frame);

    GstTagList* tags = gst_tag_list_new(GST_TAG_ENCODER, "mp3enc", NULL);
    if (st.rate_mode == MP3ENC_CBR)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, (guint)st.bitrate_kbps * 1000, NULL);
    if (st.rate_mode != MP3ENC_VBR || st.quality == MP3ENC_QUALITY_REFERENCE)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_NOMINAL_BITRATE, (guint)st.bitrate_kbps * 1000, NULL);
    gst_audio_encoder_merge_tags(enc, tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(tags);
    return TRUE;
}

/* The finished header frame over the placeholder: a byte segment from the
   start, then the frame (downstream said it can seek). */
static GstFlowReturn mp3enc_push_header(GstMp3Enc* self, GstBuffer* header) {
    GstPad* src = GST_AUDIO_ENCODER_SRC_PAD(self);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    if (!gst_pad_push_event(src, gst_event_new_segment(&segment))) {
        GST_WARNING_OBJECT(self, "downstream refused to go back: the header frame stays a placeholder");
        gst_buffer_unref(header);
        return GST_FLOW_OK;
    }
    GST_BUFFER_FLAG_SET(header, GST_BUFFER_FLAG_HEADER);
    return gst_pad_push(src, header);
}

/* The stream's end: the last frames, carrying the input not yet accounted,
   then the header frame. */
static GstFlowReturn mp3enc_drain(GstMp3Enc* self) {
    GstAudioEncoder* enc = GST_AUDIO_ENCODER(self);
    if (!self->stream) return GST_FLOW_OK;
    self->draining = TRUE;
    const int32_t rc = mp3enc_finish(self->stream);
    GstBuffer* tail = self->tail;
    GstBuffer* header = self->header_final;
    const gboolean tail_first = self->tail_first;
    self->tail = NULL;
    self->header_final = NULL;
    self->draining = FALSE;
    GstFlowReturn ret = GST_FLOW_OK;
    if (rc != MP3ENC_OK) {
        gst_clear_buffer(&tail);
        gst_clear_buffer(&header);
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, (NULL), ("finishing the stream failed: %s", mp3enc_strerror(rc)));
        ret = GST_FLOW_ERROR;
    } else if (tail) {
        Mp3EncInfo info;
        mp3enc_info(self->stream, &info);
        gst_buffer_add_audio_clipping_meta(tail, GST_FORMAT_DEFAULT, tail_first ? MP3ENC_DELAY_SAMPLES : 0,
                                           (guint64)info.padding);
        ret = gst_audio_encoder_finish_frame(enc, tail, -1);
    }
    if (header && ret == GST_FLOW_OK) ret = mp3enc_push_header(self, header);
    else gst_clear_buffer(&header);
    /* A new stream starts with the next input. */
    mp3enc_close_stream(self);
    return ret;
}

static GstFlowReturn gst_mp3enc_handle_frame(GstAudioEncoder* enc, GstBuffer* in) {
    GstMp3Enc* self = GST_MP3ENC(enc);
    /* The base class passes a null buffer to ask for the pending output, for example at the end of
       the stream. */
    if (!in) return mp3enc_drain(self);
    if (!self->stream) {
        /* After a drain: the same format again. */
        GstAudioInfo* info = gst_audio_encoder_get_audio_info(enc);
        /* Opening again also reads the properties anew. */
        if (!gst_mp3enc_set_format(enc, info)) return GST_FLOW_NOT_NEGOTIATED;
    }
    GstMapInfo map;
    if (!gst_buffer_map(in, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    const size_t bytes_per_frame = (size_t)self->channels * (self->is_float ? 4 : 2);
    /* A frame here is one sample per channel: 4096 bytes of stereo are 4096 / 4 = 1024 frames in
       S16LE and 4096 / 8 = 512 in F32LE. */
    const size_t frames = map.size / bytes_per_frame;
    /* Cleared before each push, so that another value found below stems from this push. */
    self->flow = GST_FLOW_OK;
    const int32_t rc = self->is_float ? mp3enc_push_float(self->stream, (const float*)map.data, frames)
                                      : mp3enc_push_s16(self->stream, (const int16_t*)map.data, frames);
    gst_buffer_unmap(in, &map);
    /* Downstream refused a buffer, for example while flushing or at the end of the stream. That is
       no encoder error, so the flow result is returned without an error message. The push was
       broken off midway, so the stream is closed and the next buffer opens a new one. */
    if (rc == MP3ENC_E_WRITE && self->flow != GST_FLOW_OK) {
        const GstFlowReturn flow = self->flow;
        mp3enc_close_stream(self);
        return flow;
    }
    if (rc != MP3ENC_OK) {
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, (NULL), ("encoding failed: %s", mp3enc_strerror(rc)));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

static void gst_mp3enc_flush(GstAudioEncoder* enc) {
    /* Pending input is dropped; the next buffer starts a new stream. */
    mp3enc_close_stream(GST_MP3ENC(enc));
}

static void gst_mp3enc_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstMp3Enc* self = GST_MP3ENC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_TARGET: self->target = g_value_get_enum(value); break;
        case PROP_BITRATE: self->bitrate = g_value_get_int(value); break;
        case PROP_CBR: self->cbr = g_value_get_boolean(value); break;
        case PROP_QUALITY: self->quality = g_value_get_float(value); break;
        case PROP_ENGINE_QUALITY: self->engine_quality = g_value_get_enum(value); break;
        case PROP_MONO: self->mono = g_value_get_boolean(value); break;
        case PROP_MODE: self->mode = g_value_get_enum(value); break;
        case PROP_LEVEL: self->level = g_value_get_int(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_mp3enc_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstMp3Enc* self = GST_MP3ENC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_TARGET: g_value_set_enum(value, self->target); break;
        case PROP_BITRATE: g_value_set_int(value, self->bitrate); break;
        case PROP_CBR: g_value_set_boolean(value, self->cbr); break;
        case PROP_QUALITY: g_value_set_float(value, self->quality); break;
        case PROP_ENGINE_QUALITY: g_value_set_enum(value, self->engine_quality); break;
        case PROP_MONO: g_value_set_boolean(value, self->mono); break;
        case PROP_MODE: g_value_set_enum(value, self->mode); break;
        case PROP_LEVEL: g_value_set_int(value, self->level); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_mp3enc_finalize(GObject* object) {
    /* Releases a stream that is still open. The parent's finalize comes last because the instance
       is gone after it. */
    mp3enc_close_stream(GST_MP3ENC(object));
    G_OBJECT_CLASS(gst_mp3enc_parent_class)->finalize(object);
}

static void gst_mp3enc_class_init(GstMp3EncClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstAudioEncoderClass* enc_class = GST_AUDIO_ENCODER_CLASS(klass);
    gobject_class->set_property = gst_mp3enc_set_property;
    gobject_class->get_property = gst_mp3enc_get_property;
    gobject_class->finalize = gst_mp3enc_finalize;
    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY;
    g_object_class_install_property(
        gobject_class, PROP_TARGET,
        g_param_spec_enum("target", "Target", "Optimize for quality or bitrate", gst_mp3enc_target_get_type(),
                          DEFAULT_TARGET, flags));
    g_object_class_install_property(
        gobject_class, PROP_BITRATE,
        g_param_spec_int("bitrate", "Bitrate (kb/s)",
                         "Bitrate in kbit/sec (Only valid if target is bitrate: with cbr rounded up to one of 32, 40, "
                         "48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320, else the average from 32 up)",
                         8, 320, DEFAULT_BITRATE, flags));
    g_object_class_install_property(
        gobject_class, PROP_CBR,
        g_param_spec_boolean("cbr", "CBR", "Enforce constant bitrate encoding (Only valid if target is bitrate)",
                             FALSE, flags));
    g_object_class_install_property(
        gobject_class, PROP_QUALITY,
        g_param_spec_float("quality", "Quality",
                           "VBR Quality from 0 to 10, 0 being the best (Only valid if target is quality; the "
                           "whole part counts)",
                           0.0f, 9.999f, DEFAULT_QUALITY, flags));
    g_object_class_install_property(
        gobject_class, PROP_ENGINE_QUALITY,
        g_param_spec_enum("encoding-engine-quality", "Encoding Engine Quality",
                          "Quality/speed of the encoding engine, this does not affect the bitrate! (algorithm levels: "
                          "fast 7, standard 3, high 1)",
                          gst_mp3enc_engine_get_type(), DEFAULT_ENGINE_QUALITY, flags));
    g_object_class_install_property(
        gobject_class, PROP_MONO,
        g_param_spec_boolean("mono", "Mono", "Enforce mono encoding", FALSE, flags));
    g_object_class_install_property(gobject_class, PROP_MODE,
                                    g_param_spec_enum("mode", "Channel mode",
                                                      "Channel mode of the stream (mono=true makes it mono)",
                                                      gst_mp3enc_mode_get_type(), DEFAULT_MODE, flags));
    g_object_class_install_property(
        gobject_class, PROP_LEVEL,
        g_param_spec_int("algorithm-level", "Algorithm level",
                         "-1: from encoding-engine-quality; 0 (best, slowest) to 8 (fastest) the perceptual encoder, "
                         "9 the reference encoder (constant bitrate or its VBR around the bitrate)",
                         LEVEL_FROM_ENGINE, MP3ENC_QUALITY_REFERENCE, LEVEL_FROM_ENGINE, flags));
    gst_type_mark_as_plugin_api(gst_mp3enc_mode_get_type(), 0);
    gst_type_mark_as_plugin_api(gst_mp3enc_target_get_type(), 0);
    gst_type_mark_as_plugin_api(gst_mp3enc_engine_get_type(), 0);

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "MP3 encoder (mp3enc)", "Codec/Encoder/Audio",
                                          "Encodes audio to MPEG-1 Layer III with the fixed-point mp3enc encoder",
                                          "mp3enc developers");
    enc_class->start = GST_DEBUG_FUNCPTR(gst_mp3enc_start);
    enc_class->stop = GST_DEBUG_FUNCPTR(gst_mp3enc_stop);
    enc_class->set_format = GST_DEBUG_FUNCPTR(gst_mp3enc_set_format);
    enc_class->handle_frame = GST_DEBUG_FUNCPTR(gst_mp3enc_handle_frame);
    enc_class->flush = GST_DEBUG_FUNCPTR(gst_mp3enc_flush);
}

static void gst_mp3enc_init(GstMp3Enc* self) {
    self->target = DEFAULT_TARGET;
    self->bitrate = DEFAULT_BITRATE;
    self->cbr = FALSE;
    self->quality = DEFAULT_QUALITY;
    self->engine_quality = DEFAULT_ENGINE_QUALITY;
    self->mono = FALSE;
    self->mode = DEFAULT_MODE;
    self->level = LEVEL_FROM_ENGINE;
    self->flow = GST_FLOW_OK;
    /* Input of any length: the stream buffers partial frames itself. */
    gst_audio_encoder_set_drainable(GST_AUDIO_ENCODER(self), TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_ENCODER_SINK_PAD(self));
}

/* Ranked above lamemp3enc (primary), so that encodebin and other
   auto-plugging take this element when both are installed. */
static gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(mp3enc_debug, "mp3enc", 0, "mp3enc encoder");
    return gst_element_register(plugin, "mp3enc", GST_RANK_PRIMARY + 1, GST_TYPE_MP3ENC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, mp3enc, "MPEG-1 Layer III encoder (fixed point)",
                  plugin_init, VERSION, "LGPL", PACKAGE, PACKAGE)
