// Encoding helpers for the tests and a reader of our own frame headers and
// side information (to check block types and layout; decoders judge validity).
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/encoder.h"

EncoderConfig make_config(uint32_t rate, uint8_t mode, uint32_t bitrate, uint8_t vbr = 0);

// Encodes `frames` frames of interleaved input (frames * 1152 * channels
// samples, zero-padded if shorter), then, when `flush` is set, the frames of
// zeros that carry the delayed end of the input (encoder_flush_frames), then
// encoder_finish.
std::vector<uint8_t> encode_pcm(const EncoderConfig& cfg, const std::vector<int16_t>& pcm, int frames, bool flush = true);
// The same with the instance's kernel table raised by `cpu_flags` only
// (CpuFlag bits; 0 for the plain kernels).
std::vector<uint8_t> encode_pcm(const EncoderConfig& cfg, const std::vector<int16_t>& pcm, int frames, bool flush,
                                uint32_t cpu_flags);

// What an encoding runs with beside its configuration: the algorithm level
// and bitrate mode (set before encoder_init), whether encoder_finish ends
// the stream, and hooks: before_frame runs before frame f is encoded (a
// setting asked for mid-stream; false ends the frames there), before_finish
// after the last frame (to read the instance's counters).
struct EncodeOptions {
    int32_t level = ENCODER_QUALITY_REFERENCE;
    int32_t rate_mode = ENCODER_RATE_CONFIG;
    int32_t rate_value = 0;
    bool finish = true;
    std::function<bool(EncoderContext*, int)> before_frame;
    std::function<void(EncoderContext*)> before_finish;
};
// Encodes `frames` frames of interleaved input (zero-padded if shorter), then
// encoder_flush_frames(0) frames of zeros, then (by default) encoder_finish.
// Empty when the instance cannot be set up.
std::vector<uint8_t> encode_with(const EncoderConfig& cfg, const EncodeOptions& opt, const std::vector<int16_t>& pcm,
                                 int frames);

struct ParsedGranule {
    int part2_3_length, big_values, global_gain, window_switching_flag, block_type;
    int scalefac_compress;
};
struct ParsedFrame {
    size_t offset;        // of the header in the stream
    int version;          // the header's version bits: 3 MPEG-1, 2 MPEG-2, 0 the 2.5 extension
    int bitrate_index, sampling_frequency, mode, mode_extension;
    int rate;             // Hz
    int granules;         // 2 (MPEG-1) or 1
    int header_bytes;     // header and side information
    int frame_bytes;
    int main_data_begin;
    ParsedGranule gr[2][2];  // [granule][channel]
};
// Walks the stream frame by frame from offset 0 (MPEG-1 and the low rates);
// stops at the first byte that is not a valid header. `error` tells why it
// stopped early, empty at the end.
std::vector<ParsedFrame> parse_frames(const std::vector<uint8_t>& s, std::string* error);

// 64-bit FNV-1a of a byte string, for golden checksums.
uint64_t fnv1a64(const std::vector<uint8_t>& bytes);
