// Minimal WAV-to-MP3 encoder over the core, for timing comparisons when the
// mp3enc application is not built: reads 16-bit PCM WAV (mono or stereo,
// 32000/44100/48000 Hz) and writes joint stereo (or mono) at the bitrate
// given in kbit/s.  Usage: wav_encode IN.wav OUT.mp3 [KBPS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/encoder.h"

// The top byte is widened to unsigned before its shift, because a value of 128 or more shifted by
// 24 would overflow a signed int. Bytes 44 AC 00 00 (hex) give 44100 on a host of either byte
// order.
static uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
static uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: wav_encode IN.wav OUT.mp3 [KBPS]\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "wav_encode: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file;
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), in)) > 0) file.insert(file.end(), buf, buf + got);
    fclose(in);
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) || memcmp(file.data() + 8, "WAVE", 4)) {
        fprintf(stderr, "wav_encode: %s is not a WAV file\n", argv[1]);
        return 1;
    }
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t data_bytes = 0;
    // Walks the RIFF chunks from the end of the 12-byte header. The condition keeps each 8-byte
    // chunk header inside the file, so the subtraction for avail cannot wrap. The walk stops at
    // the first data chunk, so a fmt chunk counts only if it comes before.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = le32(&file[at + 4]);
        const uint8_t* body = &file[at + 8];
        const size_t avail = file.size() - at - 8;
        if (!memcmp(&file[at], "fmt ", 4) && size >= 16 && avail >= 16) {
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
        } else if (!memcmp(&file[at], "data", 4)) {
            data = body;
            // A declared size beyond the end of the file is cut to the bytes present.
            data_bytes = size < avail ? size : avail;
            break;
        }
        // Chunks are padded to even length: a size of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + (size_t)size + (size & 1);
    }
    if (!data || bits != 16 || (channels != 1 && channels != 2)) {
        fprintf(stderr, "wav_encode: %s: need 16-bit PCM, one or two channels\n", argv[1]);
        return 1;
    }
    EncoderConfig cfg = {};
    cfg.sample_rate = rate;
    // Mode numbers follow the MPEG audio header: 3 is mono, 1 joint stereo.
    cfg.mode = channels == 1 ? 3 : 1;
    cfg.layer = 3;
    cfg.bitrate = (uint32_t)(argc > 3 ? atoi(argv[3]) : 128) * 1000u;
    EncoderContext* enc = nullptr;
    if (encoder_create(cfg, &enc) != ENCODER_OK || encoder_init(cfg, enc) != ENCODER_OK) {
        fprintf(stderr, "wav_encode: the encoder refuses %u Hz at %u bit/s\n", rate, cfg.bitrate);
        encoder_free(enc);
        return 1;
    }
    // Opened only once the encoder has accepted the settings, so a refusal leaves an existing
    // output file untouched.
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        fprintf(stderr, "wav_encode: cannot write %s\n", argv[2]);
        encoder_free(enc);
        return 1;
    }
    // Counts interleaved values, so a stereo frame holds twice ENCODER_FRAME_SAMPLES.
    const size_t per = (size_t)ENCODER_FRAME_SAMPLES * channels;
    const size_t samples = data_bytes / 2;
    std::vector<int16_t> frame(per);
    uint8_t mp3[ENCODER_MAX_OUTPUT_BYTES];
    // Whole frames of input, then one frame of zeros for the analysis delay.
    for (size_t at = 0; at < samples + per; at += per) {
        // A partial last frame is filled up with zeros: input of 2.5 frames makes four passes, the
        // third half padded and the fourth all zeros.
        for (size_t i = 0; i < per; ++i) frame[i] = at + i < samples ? (int16_t)le16(data + 2 * (at + i)) : 0;
        // Reset on each pass, since the call replaces the buffer's capacity with the number of
        // bytes produced.
        int32_t len = sizeof(mp3);
        if (encoder_encode_frame(enc, frame.data(), mp3, &len) != ENCODER_OK) {
            fprintf(stderr, "wav_encode: encoding failed\n");
            return 1;
        }
        fwrite(mp3, 1, (size_t)len, out);
    }
    int32_t len = sizeof(mp3);
    // Must come before encoder_free, and its bytes must follow those of the last frame.
    if (encoder_finish(enc, mp3, &len) == ENCODER_OK) fwrite(mp3, 1, (size_t)len, out);
    encoder_free(enc);
    if (fclose(out) != 0) {
        fprintf(stderr, "wav_encode: write error on %s\n", argv[2]);
        return 1;
    }
    return 0;
}
