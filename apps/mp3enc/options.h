// Command line of mp3enc.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "tags.h"

// The six strings libsndfile reads from an input (Input::metadata): the
// fallback where TagLib finds none of them.
struct TagFields {
    std::string title, artist, album, year, track, comment;
};

// The algorithm level when -q is not given (encoder_set_quality): the
// reference encoder.
#ifdef ENCODER_QUALITY_DEFAULT
const int kDefaultQuality = ENCODER_QUALITY_DEFAULT;
#else
const int kDefaultQuality = 9;
#endif
// The level of -V, --abr and --preset when -q is not given: these bitrate
// modes run on the perceptual encoder only.
const int kDefaultPerceptualQuality = 3;

// Bitrate when -b is not given, by channels encoded.
const int kDefaultStereoKbps = 128;
const int kDefaultMonoKbps = 64;

// Messages on standard error: everything, no progress display (-S), errors
// only (--quiet, --silent).
enum class Verbosity { normal, no_progress, errors_only };

struct Options {
    int bitrate_kbps = 0;  // -b; 0: kDefaultStereoKbps or kDefaultMonoKbps
    char mode = 0;         // 's', 'j', 'd', 'm', or 0: joint stereo for two channels, mono for one
    bool vbr = false;      // the reference encoder's per-frame variable bitrate (level 9)
    int quality = -1;      // -q 0..9; -1: kDefaultQuality (kDefaultPerceptualQuality with -V/--abr)
    int rate_mode = ENCODER_RATE_CONFIG;  // ENCODER_RATE_*
    int rate_value = 0;    // -V level or --abr kbit/s
    Verbosity verbosity = Verbosity::normal;
    bool no_tag = false;   // no Info/Xing frame
    bool id3v24 = false;   // ID3v2.4 instead of ID3v2.3
    bool raw = false;      // headerless little-endian 16-bit PCM
    int raw_rate = 0, raw_channels = 0;
    int resample_hz = 0;   // --resample; 0: the rate the input and the bitrate give (encode_rate)
    int jobs = 0;          // 0: one per core
    bool files_from = false;   // inputs were listed with --files-from: a batch
    bool skip_existing = false;
    std::string summary_json;  // --summary-json FILE, empty for none
    std::string out_dir;   // -o
    TagSet tags;           // given on the command line; they replace the input's
    std::vector<std::string> inputs;
    std::string output;    // second positional argument of the single-file form

    int effective_quality() const {
        if (quality >= 0) return quality;
        if (vbr) return ENCODER_QUALITY_REFERENCE;  // --vbr is the reference encoder's
        return rate_mode == ENCODER_RATE_CONFIG ? kDefaultQuality : kDefaultPerceptualQuality;
    }
    int effective_kbps(int channels_encoded) const {
        if (bitrate_kbps) return bitrate_kbps;
        return channels_encoded == 1 ? kDefaultMonoKbps : kDefaultStereoKbps;
    }
};

enum class ParseResult { ok, help, version, usage_error };

// Parses argv (reading --files-from lists and --ti pictures); on usage_error
// *message says what is wrong.
ParseResult parse_options(int argc, char** argv, Options* opt, std::string* message);
void print_help(FILE* to);
