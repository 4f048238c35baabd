// Command line of mp3enc.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "stream/stream.h"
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

// The copyright bit of a frame header's fourth byte; its two lowest bits
// are the emphasis.
const uint8_t kHeaderCopyright = 0x08;

// Bitrate when -b is not given, by channels encoded.
const int kDefaultStereoKbps = 128;
const int kDefaultMonoKbps = 64;

// Whether the build has the ReplayGain analysis (libebur128).
#ifdef MP3ENC_HAVE_EBUR128
const bool kReplayGainBuilt = true;
#else
const bool kReplayGainBuilt = false;
#endif

// Headerless PCM input (--raw, -r and lame's raw options).
struct RawFormat {
    int rate = 0;          // Hz; 0: the input has a header
    int channels = 2;
    int bits = 16;         // 8, 16, 24 or 32
    bool is_signed = true; // false: unsigned (8 bits only)
    bool big_endian = false;
};

// Changes to the samples on their way from the input to the encoder, at the
// input's rate, in this order (the defaults change nothing).
struct InputPath {
    int select = -1;           // -m l / -m r: 0 or 1, that channel alone (mono)
    bool swap = false;         // --swap-channel
    double scale[2] = {1, 1};  // --scale, --scale-l, --scale-r, --gain: per channel
    double highpass_hz = 0;    // --highpass, 0 for none
    double lowpass_hz = 0;     // --lowpass, 0 for none
    int resample_hz = 0;       // --resample: the rate encoded; 0: by the rule of encoded_rate
    // The rest of encoded_rate's rule, from the other options: level 9
    // keeps to the MPEG-1 rates; else mp3enc_output_rate's of rate_rule (by
    // the input's channels: index 0 one, 1 two; its rate the source's).
    bool mpeg1_only = true;
    Mp3EncSettings rate_rule[2] = {};
    bool ignore_length = false;  // --ignorelength: a WAV file's samples run to its end

    bool changes_samples() const {
        return select >= 0 || swap || scale[0] != 1 || scale[1] != 1 || highpass_hz > 0 || lowpass_hz > 0;
    }
};

// Messages on standard error: everything, no progress display (-S), errors
// only (--quiet, --silent).
enum class Verbosity { normal, no_progress, errors_only };

struct Options {
    int bitrate_kbps = 0;  // -b; 0: kDefaultStereoKbps or kDefaultMonoKbps
    double compression = 0;  // --comp: 16-bit PCM's bitrate over the stream's; 0 for none
    char mode = 0;         // 's', 'j', 'd', 'm', or 0: joint stereo for two channels, mono for one
    bool vbr = false;      // the reference encoder's per-frame variable bitrate (level 9)
    int quality = -1;      // -q 0..9; -1: kDefaultQuality (kDefaultPerceptualQuality with -V/--abr)
    int rate_mode = ENCODER_RATE_CONFIG;  // ENCODER_RATE_*
    int rate_value = 0;    // -V level or --abr kbit/s
    Verbosity verbosity = Verbosity::normal;
    bool no_tag = false;   // no Info/Xing frame
    // Bits set in the fourth byte of every audio frame's header: copyright
    // (-c, kHeaderCopyright) and emphasis (-e, its two-bit code).
    uint8_t header_bits = 0;
    bool crc = false;      // -p: every frame carries a CRC-16
    int reservoir = ENCODER_RESERVOIR_FULL;  // --nores, --strictly-enforce-ISO
    int min_kbps = 0;      // -b with -V or --abr: the frames' floor; 0 for none
    int max_kbps = 0;      // -B: their ceiling; 0 for none
    bool floor_in_silence = false;  // -F: the floor holds for silent frames too
    bool id3v24 = false;   // ID3v2.4 instead of ID3v2.3
    RawFormat raw;         // --raw, -r: headerless PCM when raw.rate > 0
    int jobs = 0;          // 0: one per core
    bool files_from = false;   // inputs were listed with --files-from: a batch
    bool skip_existing = false;
    bool overwrite = false;    // --overwrite: outputs mp3enc names may replace existing files
    InputPath path;
    std::string summary_json;  // --summary-json FILE, empty for none
    std::string out_dir;   // --outdir
    // ReplayGain (loudness.h), analysed unless --noreplaygain; the true peak
    // with --replaygain-accurate and --clipdetect (which also reports it);
    // --album-gain: the album's over all inputs, which main measures before
    // encoding (have_album false when there was nothing to measure).
    bool replaygain = kReplayGainBuilt;
    bool true_peak = false;
    bool clipdetect = false;
    bool album_gain = false;
    bool have_album = false;
    double album_gain_db = 0, album_peak = 0;
    // Tags written: ID3v2 (not with --id3v1-only) with id3v2_padding bytes
    // of room (--pad-id3v2), ID3v1 at the end with --add-id3v1.
    bool id3v1 = false, id3v2 = true;
    bool id3v1_spaces = false;  // --space-id3v1
    size_t id3v2_padding = 0;
    bool decode = false;   // --decode: MP3 in, WAV out (headerless PCM with -t)
    TagSet tags;           // given on the command line; they replace the input's
    std::vector<std::string> inputs;
    std::string output;    // second positional argument of the single-file form: named by the user

    int effective_quality() const {
        if (quality >= 0) return quality;
        if (vbr) return ENCODER_QUALITY_REFERENCE;  // --vbr is the reference encoder's
        return rate_mode == ENCODER_RATE_CONFIG ? kDefaultQuality : kDefaultPerceptualQuality;
    }
    // The constant bitrate at `rate` Hz: -b, the table's nearest to --comp's
    // ratio, or the default.
    int effective_kbps(int channels_encoded, int rate) const;
};

enum class ParseResult { ok, help, version, genre_list, usage_error };

// Parses argv (reading --files-from lists and --ti pictures); on usage_error
// *message says what is wrong.
ParseResult parse_options(int argc, char** argv, Options* opt, std::string* message);
void print_help(FILE* to);
// The ID3v1 genres, by name, with their numbers (--genre-list).
void print_genres(FILE* to);
