/*
 * The stream interface as the web package's module sees it: one encoder
 * handle whose write function gathers the encoded bytes in a buffer that the
 * JavaScript side drains after each call, and settings passed by name with a
 * sentinel for "the stream interface's default", so that the JavaScript side
 * never lays out the settings record itself.
 */
#include <emscripten/emscripten.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "frame/encoder.h"
#include "stream/stream.h"

/* A setting left at the stream interface's default. */
#define WEB_DEFAULT INT32_MIN

typedef struct WebEncoder {
    Mp3EncStream* stream;
    uint8_t* out;     /* encoded bytes not yet taken */
    size_t length;
    size_t capacity;
    int32_t channels;
    int32_t failed;   /* the output buffer could not grow */
} WebEncoder;

static int32_t web_write(void* user, const uint8_t* data, size_t length) {
    WebEncoder* w = (WebEncoder*)user;
    if (w->length + length > w->capacity) {
        size_t cap = w->capacity ? w->capacity : 16384;
        while (cap < w->length + length) cap *= 2;
        uint8_t* grown = (uint8_t*)realloc(w->out, cap);
        if (!grown) {
            w->failed = 1;
            return 1;
        }
        w->out = grown;
        w->capacity = cap;
    }
    memcpy(w->out + w->length, data, length);
    w->length += length;
    return 0;
}

static void set_if_given(int32_t* field, int32_t value) {
    if (value != WEB_DEFAULT) *field = value;
}

/* Opens an encoder; returns the handle, or null with *result set to the
   stream interface's error code. */
EMSCRIPTEN_KEEPALIVE WebEncoder* web_open(int32_t sample_rate, int32_t channels, int32_t mode, int32_t rate_mode,
                                          int32_t bitrate_kbps, int32_t vbr_quality, int32_t quality,
                                          int32_t header_frame, int32_t* result) {
    Mp3EncSettings st;
    mp3enc_settings_init(&st);
    set_if_given(&st.sample_rate, sample_rate);
    set_if_given(&st.channels, channels);
    set_if_given(&st.mode, mode);
    set_if_given(&st.rate_mode, rate_mode);
    set_if_given(&st.bitrate_kbps, bitrate_kbps);
    set_if_given(&st.vbr_quality, vbr_quality);
    set_if_given(&st.quality, quality);
    set_if_given(&st.header_frame, header_frame);
    WebEncoder* w = (WebEncoder*)calloc(1, sizeof(WebEncoder));
    if (!w) {
        *result = MP3ENC_E_ALLOC;
        return NULL;
    }
    w->channels = st.channels;
    *result = mp3enc_open(&st, web_write, NULL, w, &w->stream);
    if (*result != MP3ENC_OK) {
        free(w);
        return NULL;
    }
    return w;
}

/* Encodes `frames` interleaved samples per channel; the bytes produced wait
   in the handle's buffer (web_output, web_output_length, web_take). */
EMSCRIPTEN_KEEPALIVE int32_t web_push_s16(WebEncoder* w, const int16_t* samples, int32_t frames) {
    const int32_t r = mp3enc_push_s16(w->stream, samples, (size_t)frames);
    return w->failed ? MP3ENC_E_ALLOC : r;
}

EMSCRIPTEN_KEEPALIVE int32_t web_push_float(WebEncoder* w, const float* samples, int32_t frames) {
    const int32_t r = mp3enc_push_float(w->stream, samples, (size_t)frames);
    return w->failed ? MP3ENC_E_ALLOC : r;
}

EMSCRIPTEN_KEEPALIVE int32_t web_finish(WebEncoder* w) {
    const int32_t r = mp3enc_finish(w->stream);
    return w->failed ? MP3ENC_E_ALLOC : r;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* web_output(const WebEncoder* w) { return w->out; }
EMSCRIPTEN_KEEPALIVE int32_t web_output_length(const WebEncoder* w) { return (int32_t)w->length; }
/* The bytes of web_output have been copied out: the buffer starts again. */
EMSCRIPTEN_KEEPALIVE void web_take(WebEncoder* w) { w->length = 0; }

EMSCRIPTEN_KEEPALIVE int32_t web_header_size(const WebEncoder* w) { return (int32_t)mp3enc_header_size(w->stream); }

/* Copies the finished header frame to `out` (capacity bytes); returns its
   length, or the stream interface's (negative) error code. */
EMSCRIPTEN_KEEPALIVE int32_t web_header_frame(const WebEncoder* w, uint8_t* out, int32_t capacity) {
    size_t length = 0;
    const int32_t r = mp3enc_header_frame(w->stream, out, (size_t)capacity, &length);
    return r == MP3ENC_OK ? (int32_t)length : r;
}

/* Delay and padding of the finished stream, in samples per channel. */
EMSCRIPTEN_KEEPALIVE int32_t web_delay(const WebEncoder* w) {
    Mp3EncInfo info;
    return mp3enc_info(w->stream, &info) == MP3ENC_OK ? info.delay : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t web_padding(const WebEncoder* w) {
    Mp3EncInfo info;
    return mp3enc_info(w->stream, &info) == MP3ENC_OK ? info.padding : 0;
}

/* The perceptual level the command line uses when none is asked for. */
EMSCRIPTEN_KEEPALIVE int32_t web_default_quality(void) { return ENCODER_QUALITY_DEFAULT; }

EMSCRIPTEN_KEEPALIVE const char* web_strerror(int32_t code) { return mp3enc_strerror(code); }

EMSCRIPTEN_KEEPALIVE void web_close(WebEncoder* w) {
    if (!w) return;
    mp3enc_close(w->stream);
    free(w->out);
    free(w);
}
