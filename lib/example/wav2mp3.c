/* wav2mp3: a 16-bit PCM WAV file in, a gapless MP3 file out, through the
   mp3enc stream interface.  Build: cc wav2mp3.c $(pkg-config --cflags --libs mp3enc)
   Usage: wav2mp3 IN.wav OUT.mp3 [KBPS] */
#include <mp3enc/stream.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int32_t put(void* f, const uint8_t* data, size_t n) { return fwrite(data, 1, n, f) == n ? 0 : 1; }
/* The header frame is rewritten at the start once the stream is complete. */
static int32_t rewrite(void* f, uint64_t at, const uint8_t* data, size_t n) {
    if (fseek(f, (long)at, SEEK_SET) != 0 || fwrite(data, 1, n, f) != n) return 1;
    return fseek(f, 0, SEEK_END) != 0;
}
static uint32_t le(const uint8_t* p, int n) { uint32_t v = 0; while (n--) v = v << 8 | p[n]; return v; }

int main(int argc, char** argv) {
    FILE *in = argc > 2 ? fopen(argv[1], "rb") : NULL, *out = NULL;
    uint8_t h[12], fmt[16] = {0};
    uint32_t left = 0;
    if (!in || fread(h, 1, 12, in) != 12 || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVE", 4))
        return fprintf(stderr, "usage: wav2mp3 IN.wav OUT.mp3 [KBPS] (IN a WAV file)\n"), 2;
    while (fread(h, 1, 8, in) == 8) {  /* chunks up to "data" */
        uint32_t size = le(h + 4, 4);
        if (!memcmp(h, "data", 4)) { left = size; break; }
        if (!memcmp(h, "fmt ", 4) && size >= 16 && fread(fmt, 1, 16, in) == 16) size -= 16;
        if (fseek(in, (long)(size + (size & 1)), SEEK_CUR) != 0) break;
    }
    Mp3EncSettings st;
    mp3enc_settings_init(&st);
    st.sample_rate = (int32_t)le(fmt + 4, 4);
    st.channels = (int32_t)le(fmt + 2, 2);
    if (argc > 3) st.bitrate_kbps = atoi(argv[3]);
    if (le(fmt, 2) != 1 || le(fmt + 14, 2) != 16 || !left)
        return fprintf(stderr, "wav2mp3: %s is not 16-bit PCM\n", argv[1]), 1;
    Mp3EncStream* s = NULL;
    int32_t rc = (out = fopen(argv[2], "wb")) ? mp3enc_open(&st, put, rewrite, out, &s) : MP3ENC_E_WRITE;
    int16_t pcm[4096];
    size_t got, frame = (size_t)st.channels * 2;
    while (rc == MP3ENC_OK && left >= frame && (got = fread(pcm, frame, sizeof pcm / frame, in)) > 0) {
        if (got > left / frame) got = left / frame;
        left -= (uint32_t)(got * frame);
        rc = mp3enc_push_s16(s, pcm, got); /* little-endian host assumed */
    }
    if (rc == MP3ENC_OK) rc = mp3enc_finish(s);
    mp3enc_close(s);
    if (out && fclose(out) != 0 && rc == MP3ENC_OK) rc = MP3ENC_E_WRITE;
    if (rc != MP3ENC_OK) return fprintf(stderr, "wav2mp3: %s\n", mp3enc_strerror(rc)), 1;
    return 0;
}
