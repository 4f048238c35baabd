// Encodes a 16-bit PCM WAV through the core interface at a given quality
// level and bitrate mode, for the quality and speed scripts of bench/.
//   psy_encode [-q LEVEL] [-b KBPS] [-m s|j|d|m] [-V N | --abr N] IN.wav OUT.mp3
// Prints nothing on success unless -v is given; then one line: frames,
// bytes, the share of main-data bits that was stuffing, the frames that
// stuffed while a band was above its allowed noise (constant bitrate), and
// the share of the Huffman bits the table choice over all tables saves
// against 13 and 16..23 only (the reference's), on the values as coded.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "coding/huffman.h"
#include "coding/tables.h"
#include "frame/context.h"
#include "frame/encoder.h"

namespace {

// A 16-bit PCM WAV read as it is encoded, a frame at a time (as an encoder
// reads its input; loading the whole file first would time the loading).
struct Wav {
    FILE* f = nullptr;
    uint32_t rate = 0;
    int channels = 0;
    size_t samples = 0;  // per channel: the data chunk's whole sample frames within the file
    size_t read = 0;     // sample frames read so far
};

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Opens the file and reads its chunks up to the data; false when it is not
// a 16-bit PCM WAV of one or two channels.
bool open_wav(const char* name, Wav* w) {
    FILE* f = fopen(name, "rb");
    if (!f) return false;
    w->f = f;
    if (fseek(f, 0, SEEK_END) != 0) return false;
    const long size = ftell(f);
    if (size < 12 || fseek(f, 0, SEEK_SET) != 0) return false;
    uint8_t h[12];
    if (fread(h, 1, 12, f) != 12 || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVE", 4)) return false;
    size_t pos = 12;
    int bits = 0;
    while (pos + 8 <= (size_t)size) {
        uint8_t c[8];
        if (fseek(f, (long)pos, SEEK_SET) != 0 || fread(c, 1, 8, f) != 8) return false;
        const uint32_t len = le32(c + 4);
        if (!memcmp(c, "fmt ", 4) && len >= 16) {
            uint8_t body[16];
            if (pos + 8 + 16 > (size_t)size || fread(body, 1, 16, f) != 16) return false;
            w->channels = le16(body + 2);
            w->rate = le32(body + 4);
            bits = le16(body + 14);
        } else if (!memcmp(c, "data", 4)) {
            size_t avail = (size_t)size - pos - 8;
            if (len < avail) avail = len;
            if (bits != 16 || (w->channels != 1 && w->channels != 2)) return false;
            w->samples = avail / 2 / (size_t)w->channels;
            return true;
        }
        pos += 8 + len + (len & 1);
    }
    return false;
}

// The next `count` sample frames, interleaved as the file holds them;
// zeros past the data.
void read_frames(Wav* w, int16_t* pcm, size_t count) {
    uint8_t raw[ENCODER_FRAME_SAMPLES * 2 * 2];
    size_t n = w->samples - w->read < count ? w->samples - w->read : count;
    const size_t values = (size_t)w->channels;
    const size_t got = n ? fread(raw, 2 * values, n, w->f) : 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(pcm, raw, got * values * 2);  // the file's order is the machine's
#else
    for (size_t i = 0; i < got * values; ++i) pcm[i] = (int16_t)le16(raw + 2 * i);
#endif
    for (size_t i = got * values; i < count * values; ++i) pcm[i] = 0;
    w->read += got;
    if (got < n) w->read = w->samples;  // the file ended early: the rest is silence
}

}  // namespace

// Adds the Huffman bits of the frame just coded with its own tables to *all
// and with the reference's table choice to *ref.
void count_table_choice(const EncoderContext* enc, long long* all, long long* ref) {
    for (int ch = 0; ch < enc->channels; ++ch)
        for (int gr = 0; gr < 2; ++gr) {
            mp3::GranuleInfo gi = enc->granules[ch][gr];
            mp3::GranuleBlock blk = mp3::granule_block(&enc->chan_state[ch], gr, mp3::sfb_long_table[enc->sampling_frequency]);
            blk.all_tables = 1;
            const int32_t big_all = mp3::count_bigvalue_bits(&gi, blk);
            blk.all_tables = 0;
            const int32_t big_ref = mp3::count_bigvalue_bits(&gi, blk);
            *all += gi.huff_bits;
            *ref += gi.huff_bits - big_all + big_ref;
        }
}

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
    if (!open_wav(argv[i], &w)) {
        fprintf(stderr, "psy_encode: %s: not a 16-bit PCM WAV of one or two channels\n", argv[i]);
        if (w.f) fclose(w.f);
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
        fclose(w.f);
        return 1;
    }
    FILE* out = fopen(argv[i + 1], "wb");
    if (!out) {
        fprintf(stderr, "psy_encode: cannot write %s\n", argv[i + 1]);
        encoder_free(enc);
        fclose(w.f);
        return 1;
    }
    const int nch = mode == 3 ? 1 : 2;
    const size_t samples = w.samples;
    const size_t frames = (samples + ENCODER_FRAME_SAMPLES - 1) / ENCODER_FRAME_SAMPLES;
    const size_t total = frames + (size_t)encoder_flush_frames((int32_t)(frames * ENCODER_FRAME_SAMPLES - samples));
    int16_t in[ENCODER_FRAME_SAMPLES * 2];
    int16_t pcm[ENCODER_FRAME_SAMPLES * 2];
    uint8_t buf[ENCODER_MAX_OUTPUT_BYTES];
    long long bytes = 0, stuffing = 0, main_bits = 0, huff_all = 0, huff_ref = 0;
    for (size_t f = 0; f < total; ++f) {
        // The file's channels as the encoder takes them: a mono file's one
        // channel into both of a stereo mode, the first of a stereo file
        // into a mono mode.
        read_frames(&w, nch == w.channels ? pcm : in, ENCODER_FRAME_SAMPLES);
        if (nch != w.channels)
            for (int k = 0; k < ENCODER_FRAME_SAMPLES; ++k)
                for (int c = 0; c < nch; ++c) pcm[k * nch + c] = in[k * w.channels + (c < w.channels ? c : 0)];
        int32_t len = sizeof(buf);
        rc = encoder_encode_frame(enc, pcm, buf, &len);
        if (rc != ENCODER_OK) break;
        fwrite(buf, 1, (size_t)len, out);
        bytes += len;
        if (verbose) count_table_choice(enc, &huff_all, &huff_ref);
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
    fclose(w.f);
    encoder_free(enc);
    if (rc != ENCODER_OK) {
        fprintf(stderr, "psy_encode: encoding failed (code %d)\n", (int)rc);
        return 1;
    }
    if (verbose)
        printf("frames %zu bytes %lld stuffing %.2f%% stuffed-over %lld huffman-saved %.3f%%\n", total, bytes,
               main_bits ? 100.0 * (double)stuffing / (double)main_bits : 0.0, stuffed_over,
               huff_ref ? 100.0 * (double)(huff_ref - huff_all) / (double)huff_ref : 0.0);
    return 0;
}
