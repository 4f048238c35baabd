/*
 * Runs PCM through the encoder and takes the resulting bytes apart again. Both encoding functions
 * create and initialise an instance, feed it fixed-size frames of input followed by frames of
 * zeros, append each output to one byte vector, and free the instance on every path; a failed
 * set-up gives an empty stream. The parser goes the other way: it reads header and side
 * information through a bit reader and uses the frame length computed from the header to find the
 * next one.
 */
#include "support/stream.h"

#include <string.h>

#include "frame/driver.h"

// The tests drive the core's internal stages.
using mp3::CPU_ALL;
using mp3::driver_set_cpu_flags;

EncoderConfig make_config(uint32_t rate, uint8_t mode, uint32_t bitrate, uint8_t vbr) {
    EncoderConfig c;
    // Fields not assigned below must be zero rather than leftover stack contents.
    memset(&c, 0, sizeof(c));
    c.sample_rate = rate;
    c.mode = mode;
    c.layer = 3;
    c.bitrate = bitrate;
    c.vbr = vbr;
    return c;
}

std::vector<uint8_t> encode_with(const EncoderConfig& cfg, const EncodeOptions& opt, const std::vector<int16_t>& pcm,
                                 int frames) {
    std::vector<uint8_t> s;
    EncoderContext* enc = nullptr;
    if (encoder_create(cfg, &enc) != ENCODER_OK) return s;
    // Level and rate mode have to be set before encoder_init. The chain stops at the first
    // failure, and the instance is freed in each case.
    if (encoder_set_quality(enc, opt.level) != ENCODER_OK ||
        encoder_set_rate_mode(enc, opt.rate_mode, opt.rate_value) != ENCODER_OK || encoder_init(cfg, enc) != ENCODER_OK) {
        encoder_free(enc);
        return s;
    }
    const size_t per = (size_t)ENCODER_FRAME_SAMPLES * (cfg.mode == 3 ? 1 : 2);
    std::vector<int16_t> buf(per);
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    const int total = frames + encoder_flush_frames(0);
    for (int f = 0; f < total; ++f) {
        // A false return also skips the remaining frames of zeros, but before_finish and
        // encoder_finish still run.
        if (opt.before_frame && !opt.before_frame(enc, f)) break;
        for (size_t i = 0; i < per; ++i) {
            const size_t at = (size_t)f * per + i;
            buf[i] = f < frames && at < pcm.size() ? pcm[at] : 0;
        }
        // Holds the buffer's capacity on entry and the bytes written on return, so it is set again
        // for each call.
        int32_t len = sizeof(out);
        if (encoder_encode_frame(enc, buf.data(), out, &len) != ENCODER_OK) break;
        s.insert(s.end(), out, out + len);
    }
    if (opt.before_finish) opt.before_finish(enc);
    int32_t len = sizeof(out);
    if (opt.finish && encoder_finish(enc, out, &len) == ENCODER_OK) s.insert(s.end(), out, out + len);
    encoder_free(enc);
    return s;
}

std::vector<uint8_t> encode_pcm(const EncoderConfig& cfg, const std::vector<int16_t>& pcm, int frames, bool flush) {
    return encode_pcm(cfg, pcm, frames, flush, CPU_ALL);
}

std::vector<uint8_t> encode_pcm(const EncoderConfig& cfg, const std::vector<int16_t>& pcm, int frames, bool flush,
                                uint32_t cpu_flags) {
    std::vector<uint8_t> s;
    EncoderContext* enc = nullptr;
    if (encoder_create(cfg, &enc) != ENCODER_OK) return s;
    if (encoder_init(cfg, enc) != ENCODER_OK) {
        encoder_free(enc);
        return s;
    }
    driver_set_cpu_flags(enc, cpu_flags);
    const int nch = cfg.mode == 3 ? 1 : 2;
    const size_t per = (size_t)ENCODER_FRAME_SAMPLES * nch;
    std::vector<int16_t> buf(per);
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    // Samples per channel really supplied, capped at the frames asked for. With 1152-sample
    // frames, 2 frames and 2000 samples, the tail is 2304 - 2000 = 304 padding zeros; the
    // remainder drops whole frames of padding, so 1000 samples give 1304 % 1152 = 152.
    const size_t have = pcm.size() / nch < (size_t)frames * ENCODER_FRAME_SAMPLES ? pcm.size() / nch
                                                                                 : (size_t)frames * ENCODER_FRAME_SAMPLES;
    const int32_t tail = (int32_t)((size_t)frames * ENCODER_FRAME_SAMPLES - have) % ENCODER_FRAME_SAMPLES;
    const int total = frames + (flush ? encoder_flush_frames(tail) : 0);
    for (int f = 0; f < total; ++f) {
        for (size_t i = 0; i < per; ++i) {
            const size_t at = (size_t)f * per + i;
            buf[i] = (f < frames && at < pcm.size()) ? pcm[at] : 0;
        }
        int32_t len = sizeof(out);
        if (encoder_encode_frame(enc, buf.data(), out, &len) != ENCODER_OK) break;
        s.insert(s.end(), out, out + len);
    }
    int32_t len = sizeof(out);
    if (encoder_finish(enc, out, &len) == ENCODER_OK) s.insert(s.end(), out, out + len);
    encoder_free(enc);
    return s;
}

namespace {
// Reads bits from the highest of each byte down. For the bytes FF FB, get(11) gives 0x7FF, the
// next get(2) gives 3 and the one after gives 1. Beyond the end it returns zeros, so a cut-off
// header never reads outside the buffer.
struct BitReader {
    const uint8_t* p;
    size_t n, pos = 0;
    uint32_t get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++pos) {
            const size_t byte = pos >> 3;
            const uint32_t bit = byte < n ? (p[byte] >> (7 - (pos & 7))) & 1u : 0u;
            v = (v << 1) | bit;
        }
        return v;
    }
};
const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int kRates[3] = {44100, 48000, 32000};
}  // namespace

std::vector<ParsedFrame> parse_frames(const std::vector<uint8_t>& s, std::string* error) {
    std::vector<ParsedFrame> frames;
    if (error) error->clear();
    size_t at = 0;
    while (at < s.size()) {
        if (at + 4 > s.size()) {
            if (error) *error = "truncated header at " + std::to_string(at);
            break;
        }
        BitReader br{s.data() + at, s.size() - at};
        ParsedFrame f{};
        f.offset = at;
        const bool sync = br.get(11) == 0x7FF;
        f.version = (int)br.get(2);
        // Version 1 is reserved and layer bits of 1 mean Layer III. The get in this condition also
        // moves the reader on, so the fields after it depend on it.
        if (!sync || f.version == 1 || br.get(2) != 1) {
            if (error) *error = "no Layer III header at " + std::to_string(at);
            break;
        }
        const bool low = f.version != 3;
        br.get(1);  // protection
        f.bitrate_index = (int)br.get(4);
        f.sampling_frequency = (int)br.get(2);
        const int padding = (int)br.get(1);
        br.get(1);
        f.mode = (int)br.get(2);
        f.mode_extension = (int)br.get(2);
        br.get(4);
        // Must come before the table lookups: index 3 is outside the rate tables and index 15
        // outside the low bitrate table.
        if (f.bitrate_index == 0 || f.bitrate_index == 15 || f.sampling_frequency == 3) {
            if (error) *error = "bad header fields at " + std::to_string(at);
            break;
        }
        static const int kLowBitrates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        static const int kLowRates[2][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}};
        f.rate = low ? kLowRates[f.version >> 1][f.sampling_frequency] : kRates[f.sampling_frequency];
        const int kbps = low ? kLowBitrates[f.bitrate_index] : kBitrates[f.bitrate_index];
        // Integer division rounds down: 128 kbit/s at 44100 Hz gives 18432000 / 44100 = 417 bytes,
        // or 418 with padding.
        f.frame_bytes = (low ? 72 : 144) * kbps * 1000 / f.rate + padding;
        f.granules = low ? 1 : 2;
        const int nch = f.mode == 3 ? 1 : 2;
        f.header_bytes = 4 + (low ? (nch == 1 ? 9 : 17) : (nch == 1 ? 17 : 32));
        f.main_data_begin = (int)br.get(low ? 8 : 9);
        // Skips the private bits and, for MPEG-1, the four scalefactor sharing bits per channel.
        if (low) br.get(nch);
        else br.get(nch == 1 ? 5 : 3), br.get(4 * nch);
        for (int gr = 0; gr < f.granules; ++gr) {
            for (int ch = 0; ch < nch; ++ch) {
                ParsedGranule& g = f.gr[gr][ch];
                g.part2_3_length = (int)br.get(12);
                g.big_values = (int)br.get(9);
                g.global_gain = (int)br.get(8);
                g.scalefac_compress = (int)br.get(low ? 9 : 4);
                g.window_switching_flag = (int)br.get(1);
                if (g.window_switching_flag) {
                    g.block_type = (int)br.get(2);
                    // Both branches use up 22 bits after the flag, which keeps the next granule
                    // aligned. An MPEG-1 granule is 59 bits per channel, so stereo takes 9 + 3 + 8
                    // + 4 * 59 = 256 bits, the 32 bytes counted in header_bytes.
                    br.get(1 + 10 + 9);
                } else {
                    g.block_type = 0;
                    br.get(15 + 7);
                }
                br.get(low ? 2 : 3);
            }
        }
        // A frame cut short is reported and not added to the list, as its fields may hold the
        // reader's zeros.
        if (at + (size_t)f.frame_bytes > s.size()) {
            if (error) *error = "truncated frame at " + std::to_string(at);
            break;
        }
        frames.push_back(f);
        at += (size_t)f.frame_bytes;
    }
    return frames;
}

uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}
