// Encodes a 16-bit PCM WAV through the core interface at a given quality
// level and bitrate mode, for the quality and speed scripts of bench/.
//   psy_encode [-q LEVEL] [-b KBPS] [-m s|j|d|m] [-V N | --abr N] IN.wav OUT.mp3
// Prints nothing on success unless -v is given; then one line: frames,
// bytes, the share of main-data bits that was stuffing, and the frames that
// stuffed while a band was above its allowed noise (constant bitrate).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/context.h"
#include "core/encoder.h"

namespace {

struct Wav {
    uint32_t rate = 0;
    int channels = 0;
    std::vector<int16_t> pcm;  // interleaved
};

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool read_wav(const char* name, Wav* w) {
    FILE* f = fopen(name, "rb");
    if (!f) return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) d.insert(d.end(), buf, buf + n);
    fclose(f);
    if (d.size() < 12 || memcmp(d.data(), "RIFF", 4) || memcmp(d.data() + 8, "WAVE", 4)) return false;
    size_t pos = 12;
    int bits = 0;
    while (pos + 8 <= d.size()) {
        const uint32_t len = le32(&d[pos + 4]);
        const uint8_t* body = &d[pos + 8];
        if (!memcmp(&d[pos], "fmt ", 4) && len >= 16) {
            w->channels = le16(body + 2);
            w->rate = le32(body + 4);
            bits = le16(body + 14);
        } else if (!memcmp(&d[pos], "data", 4)) {
            size_t avail = d.size() - pos - 8;
            if (len < avail) avail = len;
            if (bits != 16) return false;
            w->pcm.resize(avail / 2);
            for (size_t i = 0; i < w->pcm.size(); ++i) w->pcm[i] = (int16_t)le16(body + 2 * i);
            return w->channels == 1 || w->channels == 2;
        }
        pos += 8 + len + (len & 1);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int level = ENCODER_QUALITY_DEFAULT, kbps = 128, mode = -1, rate_mode = ENCODER_RATE_CONFIG, rate_value = 0;
    bool verbose = false;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; ++i) {
        if (!strcmp(argv[i], "-q")) level = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-b")) kbps = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-V")) rate_mode = ENCODER_RATE_VBR, rate_value = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--abr")) rate_mode = ENCODER_RATE_ABR, rate_value = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-v")) verbose = true;
        else if (!strcmp(argv[i], "-m")) {
            const char c = argv[++i][0];
            mode = c == 's' ? 0 : c == 'j' ? 1 : c == 'd' ? 2 : 3;
        } else {
            fprintf(stderr, "psy_encode: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (argc - i != 2) {
        fprintf(stderr, "usage: psy_encode [-q LEVEL] [-b KBPS] [-m s|j|d|m] [-V N|--abr N] [-v] IN.wav OUT.mp3\n");
        return 2;
    }
    Wav w;
    if (!read_wav(argv[i], &w)) {
        fprintf(stderr, "psy_encode: %s: not a 16-bit PCM WAV of one or two channels\n", argv[i]);
        return 1;
    }
    if (mode < 0) mode = w.channels == 1 ? 3 : 1;
    EncoderConfig cfg = {};
    cfg.sample_rate = w.rate;
    cfg.mode = (uint8_t)mode;
    cfg.layer = 3;
    cfg.bitrate = (uint32_t)kbps * 1000u;
    EncoderContext* enc = nullptr;
    int32_t rc = encoder_create(cfg, &enc);
    if (rc == ENCODER_OK) rc = encoder_set_quality(enc, level);
    if (rc == ENCODER_OK) rc = encoder_set_rate_mode(enc, rate_mode, rate_value);
    if (rc == ENCODER_OK) rc = encoder_init(cfg, enc);
    if (rc != ENCODER_OK) {
        fprintf(stderr, "psy_encode: configuration refused (code %d)\n", (int)rc);
        encoder_free(enc);
        return 1;
    }
    FILE* out = fopen(argv[i + 1], "wb");
    if (!out) {
        fprintf(stderr, "psy_encode: cannot write %s\n", argv[i + 1]);
        encoder_free(enc);
        return 1;
    }
    const int nch = mode == 3 ? 1 : 2;
    const size_t samples = w.pcm.size() / (size_t)w.channels;
    const size_t frames = (samples + ENCODER_FRAME_SAMPLES - 1) / ENCODER_FRAME_SAMPLES;
    const size_t total = frames + (size_t)encoder_flush_frames((int32_t)(frames * ENCODER_FRAME_SAMPLES - samples));
    int16_t pcm[ENCODER_FRAME_SAMPLES * 2];
    uint8_t buf[ENCODER_MAX_OUTPUT_BYTES];
    long long bytes = 0, stuffing = 0, main_bits = 0;
    for (size_t f = 0; f < total; ++f) {
        for (int k = 0; k < ENCODER_FRAME_SAMPLES; ++k) {
            const size_t s = f * ENCODER_FRAME_SAMPLES + (size_t)k;
            for (int c = 0; c < nch; ++c) {
                int16_t v = 0;
                if (s < samples) v = w.pcm[s * (size_t)w.channels + (size_t)(c < w.channels ? c : 0)];
                pcm[k * nch + c] = v;
            }
        }
        int32_t len = sizeof(buf);
        rc = encoder_encode_frame(enc, pcm, buf, &len);
        if (rc != ENCODER_OK) break;
        fwrite(buf, 1, (size_t)len, out);
        bytes += len;
    }
    stuffing = enc->stuffed_bits_total;
    const long long stuffed_over = (long long)enc->stuffed_over_frames;
    main_bits = (long long)enc->main_avail_total * 8;
    if (rc == ENCODER_OK) {
        int32_t len = sizeof(buf);
        rc = encoder_finish(enc, buf, &len);
        if (rc == ENCODER_OK) fwrite(buf, 1, (size_t)len, out), bytes += len;
    }
    fclose(out);
    encoder_free(enc);
    if (rc != ENCODER_OK) {
        fprintf(stderr, "psy_encode: encoding failed (code %d)\n", (int)rc);
        return 1;
    }
    if (verbose)
        printf("frames %zu bytes %lld stuffing %.2f%% stuffed-over %lld\n", total, bytes,
               main_bits ? 100.0 * (double)stuffing / (double)main_bits : 0.0, stuffed_over);
    return 0;
}
