// The core's own encode loop over a WAV file, for whole-process speed
// comparisons: reads 16-bit PCM (mono or stereo, 32/44.1/48 kHz), encodes
// frame by frame with the public interface, writes the MP3.
//   encode_wav IN.wav OUT.mp3 [KBITS]   (default 128; stereo as joint stereo)
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// Little-endian hosts that map files read the samples in place.
#if (defined(__unix__) || defined(__APPLE__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <sys/mman.h>
#include <sys/stat.h>
#define ENCODE_WAV_MMAP 1
#endif

#include "frame/encoder.h"

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

int fail(const char* what) {
    fprintf(stderr, "encode_wav: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: encode_wav IN.wav OUT.mp3 [KBITS]");
    FILE* in = fopen(argv[1], "rb");
    if (!in) return fail("cannot open the input");
    // A read of one frame's samples is larger than stdio's default buffer,
    // so each would be a system call of its own: 256 KiB reads instead.
    static char in_buffer[1 << 18];
    setvbuf(in, in_buffer, _IOFBF, sizeof(in_buffer));
    // The chunks up to the sample data; the samples then go to the encoder
    // frame by frame, as an encoder reading a stream takes them.
    uint8_t head[12];
    if (fread(head, 1, 12, in) != 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    uint32_t rate = 0;
    int channels = 0, bits = 0;
    uint32_t data_bytes = 0;
    for (;;) {
        uint8_t ch[8];
        if (fread(ch, 1, 8, in) != 8) return fail("no data chunk");
        const uint32_t size = le32(ch + 4);
        if (memcmp(ch, "data", 4) == 0) {
            data_bytes = size;
            break;
        }
        std::vector<uint8_t> body(size + (size & 1));
        if (fread(body.data(), 1, body.size(), in) != body.size()) return fail("truncated chunk");
        if (memcmp(ch, "fmt ", 4) == 0 && size >= 16) {
            if (le16(&body[0]) != 1) return fail("not PCM");
            channels = le16(&body[2]);
            rate = le32(&body[4]);
            bits = le16(&body[14]);
        }
    }
    if (bits != 16 || (channels != 1 && channels != 2)) return fail("need 16-bit mono or stereo PCM");

    EncoderConfig cfg;
    memset(&cfg, 0, sizeof(cfg));
    cfg.sample_rate = rate;
    cfg.mode = channels == 1 ? 3 : 1;
    cfg.layer = 3;
    cfg.bitrate = (uint32_t)(argc > 3 ? atoi(argv[3]) : 128) * 1000u;
    EncoderContext* enc = nullptr;
    if (encoder_create(cfg, &enc) != ENCODER_OK || encoder_init(cfg, enc) != ENCODER_OK)
        return fail("the encoder refuses this format");
    FILE* out = fopen(argv[2], "wb");
    if (!out) return fail("cannot open the output");

    const size_t per_frame = (size_t)ENCODER_FRAME_SAMPLES * channels;
    const size_t samples = data_bytes / 2;
    const size_t input_frames = (samples + per_frame - 1) / per_frame;
    const int32_t tail = (int32_t)((input_frames * per_frame - samples) / channels);  // zero padding of the last frame
    const size_t frames = input_frames + encoder_flush_frames(tail);
    std::vector<uint8_t> raw(per_frame * 2);
    std::vector<int16_t> frame(per_frame);
    uint8_t mp3[ENCODER_MAX_OUTPUT_BYTES];
    size_t left = samples;
    // Where the system maps files, the sample data is read in place: the
    // whole frames go to the encoder straight from the mapping (no copy by
    // the kernel into a buffer, nor from it into a frame); the last partial
    // frame and the flush frames go through `frame` with their zero padding.
    // The chunk start is even (chunks are padded to even sizes), so the
    // samples are aligned for int16_t; the encoder only reads them.
    const int16_t* mapped = nullptr;
#if defined(ENCODE_WAV_MMAP)
    void* map = MAP_FAILED;
    size_t map_bytes = 0;
    {
        const long start = ftell(in);
        struct stat st;
        if (start > 0 && (start & 1) == 0 && fstat(fileno(in), &st) == 0) {
            if ((uint64_t)start + samples * 2 > (uint64_t)st.st_size) return fail("truncated sample data");
            map_bytes = (size_t)start + samples * 2;
            int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
            flags |= MAP_POPULATE;  // the pages mapped in one call, not one fault each
#endif
            map = map_bytes > 0 ? mmap(nullptr, map_bytes, PROT_READ, flags, fileno(in), 0) : MAP_FAILED;
            if (map != MAP_FAILED) mapped = (const int16_t*)((const uint8_t*)map + start);
        }
    }
#endif
    for (size_t f = 0; f < frames; ++f) {
        const size_t want = left < per_frame ? left : per_frame;
        const int16_t* pcm = frame.data();
        if (mapped && want == per_frame) {
            pcm = mapped + (samples - left);
        } else {
            // The samples, then the zero padding of the last frame; on a
            // little-endian host (every mapping one) the file's byte order
            // is the memory's.
            if (mapped) {
                memcpy(frame.data(), mapped + (samples - left), want * 2);
            } else {
                if (want > 0 && fread(raw.data(), 2, want, in) != want) return fail("truncated sample data");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                memcpy(frame.data(), raw.data(), want * 2);
#else
                for (size_t i = 0; i < want; ++i) frame[i] = (int16_t)le16(&raw[2 * i]);
#endif
            }
            for (size_t i = want; i < per_frame; ++i) frame[i] = 0;
        }
        left -= want;
        int32_t len = sizeof(mp3);
        if (encoder_encode_frame(enc, const_cast<int16_t*>(pcm), mp3, &len) != ENCODER_OK) return fail("encoding failed");
        fwrite(mp3, 1, (size_t)len, out);
    }
#if defined(ENCODE_WAV_MMAP)
    if (map != MAP_FAILED) munmap(map, map_bytes);
#endif
    fclose(in);
    int32_t len = sizeof(mp3);
    if (encoder_finish(enc, mp3, &len) != ENCODER_OK) return fail("finishing failed");
    fwrite(mp3, 1, (size_t)len, out);
    encoder_free(enc);
    return fclose(out) == 0 ? 0 : fail("writing failed");
}
