// Encodes a few seconds of a built-in test signal with the core and prints
// the path of the MP3 file written.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/encoder.h"

static const double kPi = 3.14159265358979323846;

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "demo.mp3";
    // Integer division drops a partial frame, so the tone ends up to one frame short of the full
    // three seconds.
    const int rate = 44100, seconds = 3, frames = rate * seconds / ENCODER_FRAME_SAMPLES;
    EncoderConfig cfg = {};
    cfg.sample_rate = rate;
    cfg.mode = 1;
    cfg.layer = 3;
    cfg.bitrate = 128000;
    EncoderContext* enc = nullptr;
    if (encoder_create(cfg, &enc) != ENCODER_OK || encoder_init(cfg, enc) != ENCODER_OK) {
        fprintf(stderr, "demo: cannot configure the encoder\n");
        return 1;
    }
    FILE* f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "demo: cannot write %s\n", path);
        encoder_free(enc);
        return 1;
    }
    std::vector<int16_t> pcm(2 * ENCODER_FRAME_SAMPLES);
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    long n = 0;
    for (int fr = 0; fr <= frames; ++fr) {  // one extra frame flushes the analysis delay
        // The sample counter n runs on across frames, so the sines keep their phase at frame
        // borders.
        for (int i = 0; i < ENCODER_FRAME_SAMPLES; ++i, ++n) {
            const double t = (double)n / rate;
            double v = 0.0;
            if (fr < frames) {
                // A two-second swell: 0.5 at the start, 1 at 0.5 s, silent at 1.5 s.
                const double env = 0.5 + 0.5 * sin(2 * kPi * 0.5 * t);
                v = env * (0.3 * sin(2 * kPi * 440.0 * t) + 0.15 * sin(2 * kPi * 660.0 * t) +
                           0.08 * sin(2 * kPi * 1320.0 * t));
            }
            // The three amplitudes add up to at most 0.53, about 17367 after scaling, so the cast
            // cannot overflow.
            pcm[2 * i] = (int16_t)lrint(v * 32767.0);
            pcm[2 * i + 1] = (int16_t)lrint(0.8 * v * 32767.0);
        }
        // Goes in as the buffer's size and comes back as the bytes to write, so it is set again
        // for each frame.
        int32_t len = sizeof(out);
        if (encoder_encode_frame(enc, pcm.data(), out, &len) != ENCODER_OK) {
            fprintf(stderr, "demo: encoding failed\n");
            return 1;
        }
        fwrite(out, 1, (size_t)len, f);
    }
    int32_t len = sizeof(out);
    encoder_finish(enc, out, &len);
    fwrite(out, 1, (size_t)len, f);
    encoder_free(enc);
    // Buffered bytes may reach the disk only here, so a full disk can first show as a failed
    // close.
    if (fclose(f) != 0) {
        fprintf(stderr, "demo: write error on %s\n", path);
        return 1;
    }
    printf("%s\n", path);
    return 0;
}
