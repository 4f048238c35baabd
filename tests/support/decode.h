// Decoding of our streams with real decoders, for the tests: libmpg123 in
// process (native builds) and the ffmpeg program.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct DecodedFrameInfo {
    int bitrate_kbps;
    int rate;
    int mode;  // 0 stereo, 1 joint, 2 dual, 3 mono
};

struct DecodeResult {
    bool ok = false;                  // decoded to the end without any error
    std::string messages;             // everything the decoder reported (errors, warnings)
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> pcm;         // interleaved
    std::vector<DecodedFrameInfo> frames;
};

// True when the decoder can be used here (libmpg123 is linked natively only).
bool have_mpg123();
bool have_ffmpeg();

DecodeResult decode_mpg123(const std::vector<uint8_t>& stream);
// ffmpeg -v error -xerror on a file written from `stream`; pcm as s16le.
DecodeResult decode_ffmpeg(const std::vector<uint8_t>& stream, int channels);

// Writes bytes to a fresh temporary file and returns its path.
std::string write_temp_file(const std::vector<uint8_t>& bytes, const char* suffix);
