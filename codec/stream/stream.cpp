// The stream interface over the frame interface: input buffering and channel
// conversion, whole-frame output, delay flush and the header frame.
#include "stream.h"

#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "frame/encoder.h"
#include "frame_options.h"
#include "infotag.h"
#include "pcm.h"

static_assert(MP3ENC_DELAY_SAMPLES == ENCODER_DELAY_SAMPLES && MP3ENC_FRAME_SAMPLES == ENCODER_FRAME_SAMPLES,
              "the two interfaces' frame and delay");
static_assert(MP3ENC_QUALITY_BEST == ENCODER_QUALITY_BEST && MP3ENC_QUALITY_DEFAULT == ENCODER_QUALITY_DEFAULT &&
                  MP3ENC_QUALITY_FASTEST_PERCEPTUAL == ENCODER_QUALITY_FASTEST_PERCEPTUAL &&
                  MP3ENC_QUALITY_REFERENCE == ENCODER_QUALITY_REFERENCE,
              "the two interfaces' levels");

namespace mp3 {

namespace {

const int kDefaultKbps = 128;

// Bytes the core may hand over at once, plus a frame not yet complete.
const size_t kPendingBytes = 2 * ENCODER_MAX_OUTPUT_BYTES_LOW + 1441;

}  // namespace

}  // namespace mp3

// The stream behind the public handle, a C type of the global namespace.
struct Mp3EncStream {
    EncoderContext* enc = nullptr;
    EncoderConfig cfg;
    Mp3EncWriteFn write = nullptr;
    Mp3EncRewriteFn rewrite = nullptr;
    void* user = nullptr;
    int in_channels = 0, out_channels = 0;
    bool header = false;       // the stream has a header frame
    bool reserve = false;      // its placeholder is written first and rewritten
    bool started = false;      // the placeholder (if any) was written
    EncoderFrameOptions frame_opts = {};
    bool finished = false;
    bool failed = false;
    int bitrate_kbps = 0;      // for the header frame: the configured or mean bitrate
    int rate_mode = MP3ENC_CBR;
    Mp3EncReplayGain gain = {MP3ENC_GAIN_NONE, MP3ENC_GAIN_NONE, 0};
    uint8_t stream_header[4];  // the header the frames share apart from bitrate, padding, mode extension
    size_t header_size = 0;
    std::vector<uint8_t> header_frame;
    int16_t pcm[ENCODER_FRAME_SAMPLES * 2];
    int fill = 0;              // samples per channel in pcm
    uint64_t samples = 0;      // input samples per channel
    uint64_t frames = 0;       // input frames given to the core (flush frames included after finish)
    uint64_t bytes = 0;        // bytes written through `write`
    int32_t padding = 0;
    mp3::FrameIndex index;
    uint8_t pending[mp3::kPendingBytes];
    size_t pending_len = 0;
};

namespace mp3 {

namespace {

int32_t stream_fail(Mp3EncStream* s, int32_t rc) {
    s->failed = true;
    return rc;
}

int32_t stream_write(Mp3EncStream* s, const uint8_t* data, size_t len) {
    if (s->write(s->user, data, len) != 0) return stream_fail(s, MP3ENC_E_WRITE);
    s->bytes += len;
    return MP3ENC_OK;
}

// The placeholder of the header frame, before the first byte of the frames.
int32_t stream_start(Mp3EncStream* s) {
    if (s->started) return MP3ENC_OK;
    s->started = true;
    if (!s->reserve) return MP3ENC_OK;
    static const uint8_t zeros[1441] = {0};  // no frame is longer
    return stream_write(s, zeros, s->header_size);
}

// Appends the core's output and writes every frame it completes, one frame
// per call of `write`.
int32_t stream_emit(Mp3EncStream* s, const uint8_t* data, size_t len) {
    if (s->pending_len + len > sizeof s->pending) return stream_fail(s, MP3ENC_E_INTERNAL);
    memcpy(s->pending + s->pending_len, data, len);
    s->pending_len += len;
    size_t at = 0;
    while (s->pending_len - at >= 4) {
        const int flen = mp3_frame_length(s->pending + at);
        if (flen == 0) return stream_fail(s, MP3ENC_E_INTERNAL);
        if (s->pending_len - at < (size_t)flen) break;
        try {
            s->index.feed(s->pending + at, (size_t)flen);
        } catch (const std::bad_alloc&) {
            return stream_fail(s, MP3ENC_E_ALLOC);
        }
        const int32_t rc = stream_write(s, s->pending + at, (size_t)flen);
        if (rc != MP3ENC_OK) return rc;
        at += (size_t)flen;
    }
    memmove(s->pending, s->pending + at, s->pending_len - at);
    s->pending_len -= at;
    return MP3ENC_OK;
}

// Encodes the frame in s->pcm (complete, out_channels interleaved).
int32_t stream_encode(Mp3EncStream* s) {
    int32_t rc = stream_start(s);
    if (rc != MP3ENC_OK) return rc;
    uint8_t buf[ENCODER_MAX_OUTPUT_BYTES_LOW];
    int32_t len = (int32_t)sizeof buf;
    if (encoder_encode_frame(s->enc, s->pcm, buf, &len) != ENCODER_OK) return stream_fail(s, MP3ENC_E_INTERNAL);
    ++s->frames;
    return stream_emit(s, buf, (size_t)len);
}

// Stores one input sample per channel (r == l for one input channel) at
// `p`, the frame's position of the sample.
inline void stream_put(int16_t* p, int out_channels, int16_t l, int16_t r) {
    if (out_channels == 1) {
        // Mix-down: the mean of the two channels, rounded down (l == r for
        // one input channel).
        p[0] = (int16_t)(((int)l + r) >> 1);
    } else {
        p[0] = l;
        p[1] = r;
    }
}

template <typename T, int16_t (*Convert)(T)>
int32_t stream_push(Mp3EncStream* s, const T* in, size_t frames) {
    if (!s) return MP3ENC_E_NULL;
    if (s->finished || s->failed) return MP3ENC_E_STATE;
    if (frames == 0) return MP3ENC_OK;
    if (!in) return MP3ENC_E_NULL;
    const int ch = s->in_channels, out = s->out_channels;
    // The samples up to the end of the frame in one run, its position in a
    // register (through s, every sample's store made the loop reload it).
    size_t i = 0;
    while (i < frames) {
        const size_t room = (size_t)(ENCODER_FRAME_SAMPLES - s->fill);
        const size_t n = frames - i < room ? frames - i : room;
        int16_t* p = s->pcm + (size_t)s->fill * (size_t)out;
        for (size_t k = i; k < i + n; ++k, p += out) {
            const int16_t l = Convert(in[k * (size_t)ch]);
            const int16_t r = ch == 2 ? Convert(in[k * (size_t)ch + 1]) : l;
            stream_put(p, out, l, r);
        }
        s->fill += (int32_t)n;
        s->samples += n;
        i += n;
        if (s->fill == ENCODER_FRAME_SAMPLES) {
            s->fill = 0;
            const int32_t rc = stream_encode(s);
            if (rc != MP3ENC_OK) return rc;
        }
    }
    return MP3ENC_OK;
}

int16_t sample_from_s16(int16_t x) { return x; }

int32_t check_settings(const Mp3EncSettings& st) {
    if (!layer3_rate_valid(st.sample_rate)) return MP3ENC_E_SAMPLE_RATE;
    if (st.channels != 1 && st.channels != 2) return MP3ENC_E_CHANNELS;
    if (st.mode < MP3ENC_MODE_AUTO || st.mode > MP3ENC_MODE_MONO) return MP3ENC_E_MODE;
    if (st.quality < 0 || st.quality > 9) return MP3ENC_E_QUALITY;
    const bool reference = st.quality == ENCODER_QUALITY_REFERENCE;
    // The low rates (8000 .. 24000 Hz) are the perceptual levels'.
    if (reference && st.sample_rate < 32000) return MP3ENC_E_SAMPLE_RATE;
    const int rate = st.sample_rate;
    switch (st.rate_mode) {
        case MP3ENC_CBR:
            if (!layer3_bitrate_index(rate, st.bitrate_kbps)) return MP3ENC_E_BITRATE;
            break;
        case MP3ENC_VBR:
            // At levels 0..8 the quality target steers the rate and the
            // bitrate is not read.
            if (reference && !layer3_bitrate_index(rate, st.bitrate_kbps)) return MP3ENC_E_BITRATE;
            if (!reference && (st.vbr_quality < 0 || st.vbr_quality > 9)) return MP3ENC_E_RATE_MODE;
            break;
        case MP3ENC_ABR:
            if (reference) return MP3ENC_E_RATE_MODE;
            if (st.bitrate_kbps < layer3_bitrate_kbps(rate, 1) || st.bitrate_kbps > layer3_max_kbps(rate))
                return MP3ENC_E_BITRATE;
            break;
        default:
            return MP3ENC_E_RATE_MODE;
    }
    return MP3ENC_OK;
}

// The -V levels from which two channels are encoded at 32 kHz (from 44.1 and
// 48 kHz): at lame's sizes the 2.5 and MPEG-2 rates of -V 8 and 9 graded
// lower on stereo music (docs/tuning.md); one channel keeps lame's rates.
constexpr int32_t kVbrStereo32kFrom = 7;

// The rate a low bitrate (kbit/s) lowers an input from 32000 Hz up to, 0
// when it keeps the rate: the rate that graded best there (PEAQ, basic and
// advanced, music from 44.1 kHz; docs/tuning.md).  The default bitrates (128
// for two channels, 64 for one) keep it.
int32_t low_bitrate_rate(int32_t kbps, bool mono) {
    struct Step {
        int32_t kbps, rate;
    };
    static const Step kStereo[] = {{32, 12000}, {48, 16000}, {64, 24000}, {80, 32000}};
    static const Step kMono[] = {{16, 11025}, {24, 12000}, {32, 16000}, {56, 24000}};
    const Step* t = mono ? kMono : kStereo;
    const size_t n = mono ? sizeof kMono / sizeof *kMono : sizeof kStereo / sizeof *kStereo;
    for (size_t i = 0; i < n; ++i)
        if (kbps > 0 && kbps <= t[i].kbps) return t[i].rate;
    return 0;
}

}  // namespace

// The public functions, defined in the namespace with C linkage.  A
// declaration in another namespace does not inherit the header's visibility
// (GCC), so each definition repeats MP3ENC_API.
extern "C" {

MP3ENC_API void mp3enc_settings_init(Mp3EncSettings* st) {
    if (!st) return;
    st->sample_rate = 44100;
    st->channels = 2;
    st->mode = MP3ENC_MODE_AUTO;
    st->rate_mode = MP3ENC_CBR;
    st->bitrate_kbps = mp3::kDefaultKbps;
    st->vbr_quality = 4;
    st->quality = ENCODER_QUALITY_DEFAULT;
    st->header_frame = 1;
}

MP3ENC_API int32_t mp3enc_open(const Mp3EncSettings* settings, Mp3EncWriteFn write, Mp3EncRewriteFn rewrite, void* user,
                    Mp3EncStream** stream) {
    if (!stream) return MP3ENC_E_NULL;
    *stream = nullptr;
    if (!settings || !write) return MP3ENC_E_NULL;
    Mp3EncSettings st = *settings;
    int32_t rc = check_settings(st);
    if (rc != MP3ENC_OK) return rc;
    const bool reference = st.quality == ENCODER_QUALITY_REFERENCE;
    // VBR by quality target: the bitrate given is not read; the core's
    // configuration and the header frame get the default one.
    if (st.rate_mode == MP3ENC_VBR && !reference)
        st.bitrate_kbps = kDefaultKbps < layer3_max_kbps(st.sample_rate) ? kDefaultKbps : layer3_max_kbps(st.sample_rate);

    Mp3EncStream* s = new (std::nothrow) Mp3EncStream;
    if (!s) return MP3ENC_E_ALLOC;
    const int mode = st.mode == MP3ENC_MODE_AUTO ? (st.channels == 2 ? MP3ENC_MODE_JOINT : MP3ENC_MODE_MONO) : st.mode;
    // The header's bitrate: the configured one, or for ABR the largest table
    // bitrate not above the target.
    int table_kbps = st.bitrate_kbps;
    if (st.rate_mode == MP3ENC_ABR) {
        for (int i = 1; layer3_bitrate_kbps(st.sample_rate, i) != 0; ++i) {
            if (layer3_bitrate_kbps(st.sample_rate, i) <= st.bitrate_kbps) table_kbps = layer3_bitrate_kbps(st.sample_rate, i);
        }
    }
    memset(&s->cfg, 0, sizeof s->cfg);
    s->cfg.sample_rate = (uint32_t)st.sample_rate;
    s->cfg.mode = (uint8_t)mode;
    s->cfg.layer = 3;
    s->cfg.bitrate = (uint32_t)table_kbps * 1000;
    s->cfg.vbr = st.rate_mode == MP3ENC_VBR && reference ? 1 : 0;
    s->write = write;
    s->rewrite = rewrite;
    s->user = user;
    s->in_channels = st.channels;
    s->out_channels = mode == MP3ENC_MODE_MONO ? 1 : 2;
    s->header = st.header_frame != 0;
    s->reserve = s->header && rewrite != nullptr;
    s->bitrate_kbps = st.bitrate_kbps;
    s->rate_mode = st.rate_mode;

    rc = encoder_create(s->cfg, &s->enc);
    if (rc == ENCODER_OK) rc = encoder_set_quality(s->enc, st.quality);
    if (rc == ENCODER_OK && st.rate_mode == MP3ENC_VBR && !reference)
        rc = encoder_set_rate_mode(s->enc, ENCODER_RATE_VBR, st.vbr_quality);
    if (rc == ENCODER_OK && st.rate_mode == MP3ENC_ABR)
        rc = encoder_set_rate_mode(s->enc, ENCODER_RATE_ABR, st.bitrate_kbps);
    if (rc == ENCODER_OK) rc = encoder_init(s->cfg, s->enc);
    if (rc != ENCODER_OK) {
        // Every setting was checked above: the core refusing one is not
        // expected.
        const int32_t out = rc == ENCODER_E_ALLOC ? MP3ENC_E_ALLOC : rc == ENCODER_E_CONFIG ? MP3ENC_E_BITRATE : MP3ENC_E_INTERNAL;
        mp3enc_close(s);
        return out;
    }

    layer3_header(st.sample_rate, layer3_bitrate_index(st.sample_rate, table_kbps), mode, s->stream_header);
    s->header_size = s->header ? (size_t)info_frame_size(s->stream_header, s->rate_mode != MP3ENC_CBR) : 0;
    *stream = s;
    return MP3ENC_OK;
}

MP3ENC_API int32_t mp3enc_set_frame_options(Mp3EncStream* s, const Mp3EncFrameOptions* options) {
    if (!s || !options) return MP3ENC_E_NULL;
    if (s->started || s->samples || s->failed || s->finished) return MP3ENC_E_STATE;
    EncoderFrameOptions f;
    if (!frame_options_to_core(*options, &f)) return MP3ENC_E_OPTION;
    // The core takes them at its next configuration: nothing was encoded.
    int32_t rc = encoder_set_frame_options(s->enc, &f);
    if (rc == ENCODER_OK) rc = encoder_init(s->cfg, s->enc);
    if (rc == ENCODER_OK) {
        s->frame_opts = f;
        return MP3ENC_OK;
    }
    if (encoder_set_frame_options(s->enc, &s->frame_opts) != ENCODER_OK || encoder_init(s->cfg, s->enc) != ENCODER_OK)
        return stream_fail(s, MP3ENC_E_INTERNAL);
    return MP3ENC_E_OPTION;
}

MP3ENC_API int32_t mp3enc_push_s16(Mp3EncStream* s, const int16_t* samples, size_t frames) {
    return stream_push<int16_t, sample_from_s16>(s, samples, frames);
}

MP3ENC_API int32_t mp3enc_push_float(Mp3EncStream* s, const float* samples, size_t frames) {
    return stream_push<float, pcm_from_float>(s, samples, frames);
}

MP3ENC_API int32_t mp3enc_finish(Mp3EncStream* s) {
    if (!s) return MP3ENC_E_NULL;
    if (s->finished || s->failed) return MP3ENC_E_STATE;
    int32_t rc = MP3ENC_OK;
    // The last frame is completed with silence.
    if (s->fill > 0) {
        memset(s->pcm + (size_t)s->fill * (size_t)s->out_channels, 0,
               (size_t)(ENCODER_FRAME_SAMPLES - s->fill) * (size_t)s->out_channels * sizeof(int16_t));
        s->fill = 0;
        rc = stream_encode(s);
        if (rc != MP3ENC_OK) return rc;
    }
    // Frames of silence until the decoded stream holds every input sample.
    const int32_t tail = (int32_t)(s->frames * ENCODER_FRAME_SAMPLES - s->samples);
    const int32_t flush = encoder_flush_frames(tail);
    memset(s->pcm, 0, sizeof s->pcm);
    for (int32_t i = 0; i < flush; ++i) {
        rc = stream_encode(s);
        if (rc != MP3ENC_OK) return rc;
        memset(s->pcm, 0, sizeof s->pcm);  // the core halves its input in place
    }
    uint8_t buf[ENCODER_MAX_OUTPUT_BYTES_LOW];
    int32_t len = (int32_t)sizeof buf;
    if (encoder_finish(s->enc, buf, &len) != ENCODER_OK) return stream_fail(s, MP3ENC_E_INTERNAL);
    rc = stream_emit(s, buf, (size_t)len);
    if (rc != MP3ENC_OK) return rc;
    // One stream frame per core frame, two at the low rates.
    const uint64_t per = s->cfg.sample_rate < 32000 ? 2 : 1;
    if (s->pending_len != 0 || s->index.broken() || (uint64_t)s->index.offsets().size() != s->frames * per)
        return stream_fail(s, MP3ENC_E_INTERNAL);
    s->padding = (int32_t)(s->frames * ENCODER_FRAME_SAMPLES - ENCODER_DELAY_SAMPLES - s->samples);

    if (s->header) {
        try {
            InfoFrameParams p;
            memcpy(p.stream_header, s->stream_header, 4);
            p.stream_header[3] = (uint8_t)((s->stream_header[3] & 0xc0) | (s->index.first_header()[3] & 0x0f));
            p.vbr = s->rate_mode != MP3ENC_CBR;
            p.method = s->rate_mode == MP3ENC_CBR ? kInfoCbr : s->rate_mode == MP3ENC_ABR ? kInfoAbr : kInfoVbr;
            p.bitrate_kbps = s->rate_mode == MP3ENC_VBR ? s->index.min_bitrate_kbps() : s->bitrate_kbps;
            auto gain = [](int32_t g) { return g == MP3ENC_GAIN_NONE ? kInfoGainNone : (int)g; };
            p.track_gain = gain(s->gain.track_gain);
            p.album_gain = gain(s->gain.album_gain);
            p.peak = s->gain.track_peak;
            p.delay = ENCODER_DELAY_SAMPLES;
            p.padding = s->padding;
            p.encoder = "mp3enc" + std::string(MP3ENC_VERSION).substr(0, 3);
            s->header_frame = build_info_frame(p, s->index);
        } catch (const std::bad_alloc&) {
            return stream_fail(s, MP3ENC_E_ALLOC);
        }
        // The placeholder was sized for exactly this frame.
        if (s->header_frame.size() != s->header_size) return stream_fail(s, MP3ENC_E_INTERNAL);
        if (s->reserve && s->rewrite(s->user, 0, s->header_frame.data(), s->header_frame.size()) != 0)
            return stream_fail(s, MP3ENC_E_WRITE);
    }
    s->finished = true;
    return MP3ENC_OK;
}

MP3ENC_API size_t mp3enc_header_size(const Mp3EncStream* s) { return s ? s->header_size : 0; }

MP3ENC_API int32_t mp3enc_header_frame(const Mp3EncStream* s, uint8_t* out, size_t capacity, size_t* length) {
    if (!s || !length) return MP3ENC_E_NULL;
    if (!s->finished || !s->header) return MP3ENC_E_STATE;
    *length = s->header_frame.size();
    if (capacity < s->header_frame.size()) return MP3ENC_E_SPACE;
    if (!out) return MP3ENC_E_NULL;
    memcpy(out, s->header_frame.data(), s->header_frame.size());
    return MP3ENC_OK;
}

MP3ENC_API int32_t mp3enc_set_replaygain(Mp3EncStream* s, const Mp3EncReplayGain* gain) {
    if (!s || !gain) return MP3ENC_E_NULL;
    if (s->finished || s->failed) return MP3ENC_E_STATE;
    s->gain = *gain;
    return MP3ENC_OK;
}

MP3ENC_API int32_t mp3enc_info(const Mp3EncStream* s, Mp3EncInfo* info) {
    if (!s || !info) return MP3ENC_E_NULL;
    info->samples = s->samples;
    info->frames = s->index.offsets().size();
    info->bytes = s->bytes;
    info->delay = ENCODER_DELAY_SAMPLES;
    info->padding = s->finished ? s->padding : 0;
    info->finished = s->finished ? 1 : 0;
    return MP3ENC_OK;
}

MP3ENC_API int32_t mp3enc_max_bitrate_kbps(int32_t sample_rate) { return layer3_max_kbps(sample_rate); }

MP3ENC_API int32_t mp3enc_output_rate(const Mp3EncSettings* st) {
    if (!st || st->sample_rate <= 0) return 0;
    const int32_t rate = st->sample_rate;
    int32_t best = 32000;
    for (int32_t r : {44100, 48000})
        if ((r > rate ? r - rate : rate - r) < (best > rate ? best - rate : rate - best)) best = r;
    if (st->quality == MP3ENC_QUALITY_REFERENCE) return best;
    const bool mono = st->mode == MP3ENC_MODE_MONO || (st->mode == MP3ENC_MODE_AUTO && st->channels == 1);
    int32_t cap = 0;
    if (rate < 32000) {
        best = 8000;
        for (int32_t r : {11025, 12000, 16000, 22050, 24000})
            if (r <= rate) best = r;
        // Lowering a low rate graded worse (a podcast at 22.05 kHz, speech
        // at 16 kHz), but for two channels at 8 kbit/s.
        if (!mono && st->rate_mode != MP3ENC_VBR && st->bitrate_kbps == 8) cap = 12000;
    } else if (st->rate_mode == MP3ENC_VBR) {
        cap = !mono ? (st->vbr_quality >= kVbrStereo32kFrom ? 32000 : 0)
                    : st->vbr_quality == 9 ? 22050 : st->vbr_quality == 8 ? 24000 : 0;
    } else {
        cap = low_bitrate_rate(st->bitrate_kbps, mono);
    }
    return cap > 0 && cap < best ? cap : best;
}

MP3ENC_API void mp3enc_close(Mp3EncStream* s) {
    if (!s) return;
    encoder_free(s->enc);
    delete s;
}

MP3ENC_API const char* mp3enc_strerror(int32_t code) {
    switch (code) {
        case MP3ENC_OK: return "success";
        case MP3ENC_E_NULL: return "a required argument is null";
        case MP3ENC_E_SAMPLE_RATE:
            return "the sample rate is not 32000, 44100, 48000 Hz or (at quality levels 0..8) 8000, 11025, 12000, 16000, "
                   "22050, 24000 Hz";
        case MP3ENC_E_CHANNELS: return "the channel count is not 1 or 2";
        case MP3ENC_E_MODE: return "unknown channel mode";
        case MP3ENC_E_BITRATE:
            return "the bitrate is not one of the rate's: 32 40 48 56 64 80 96 112 128 160 192 224 256 320 kbit/s at 32000 "
                   "Hz and above, 8 16 24 32 40 48 56 64 80 96 112 128 144 160 at 16000 to 24000 Hz, 8 .. 64 "
                   "below";
        case MP3ENC_E_RATE_MODE: return "unknown rate mode, VBR quality outside 0..9, or ABR at quality level 9";
        case MP3ENC_E_QUALITY: return "the quality level is not 0..9";
        case MP3ENC_E_ALLOC: return "out of memory";
        case MP3ENC_E_STATE: return "the stream is finished or failed, or has no finished header frame";
        case MP3ENC_E_WRITE: return "writing the output failed";
        case MP3ENC_E_SPACE: return "the buffer is too small";
        case MP3ENC_E_INTERNAL: return "internal encoder error";
        case MP3ENC_E_OPTION: return "a frame option is out of range or not taken at this quality level or rate mode";
        default: return "unknown result code";
    }
}

MP3ENC_API const char* mp3enc_version(void) { return MP3ENC_VERSION; }

}  // extern "C"

}  // namespace mp3
