#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <id3v1genres.h>

#include "options.h"

namespace {

// Of every sample rate: 8 .. 160 below 32000 Hz, 32 .. 320 from there.
const int kBitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
// What --resample takes, in Hz.
const int kStreamRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Values of the long options without a short form.
enum LongOption {
    kHelp = 256, kVersion, kVbr, kAbr, kPreset, kQuiet, kSilent, kNoTag, kRaw, kId3v24, kFilesFrom, kSkipExisting,
    kSummaryJson, kResample, kTitle, kArtist, kAlbum, kYear, kTrack, kComment, kGenre, kCover,
};

const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"vbr", no_argument, nullptr, kVbr},
    {"abr", required_argument, nullptr, kAbr},
    {"preset", required_argument, nullptr, kPreset},
    {"quiet", no_argument, nullptr, kQuiet},
    {"silent", no_argument, nullptr, kSilent},
    {"no-tag", no_argument, nullptr, kNoTag},
    {"raw", required_argument, nullptr, kRaw},
    {"id3v2.4", no_argument, nullptr, kId3v24},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"skip-existing", no_argument, nullptr, kSkipExisting},
    {"summary-json", required_argument, nullptr, kSummaryJson},
    {"resample", required_argument, nullptr, kResample},
    {"tt", required_argument, nullptr, kTitle},
    {"title", required_argument, nullptr, kTitle},
    {"ta", required_argument, nullptr, kArtist},
    {"artist", required_argument, nullptr, kArtist},
    {"tl", required_argument, nullptr, kAlbum},
    {"album", required_argument, nullptr, kAlbum},
    {"ty", required_argument, nullptr, kYear},
    {"year", required_argument, nullptr, kYear},
    {"tn", required_argument, nullptr, kTrack},
    {"track", required_argument, nullptr, kTrack},
    {"tc", required_argument, nullptr, kComment},
    {"comment", required_argument, nullptr, kComment},
    {"tg", required_argument, nullptr, kGenre},
    {"genre", required_argument, nullptr, kGenre},
    {"ti", required_argument, nullptr, kCover},
    {"cover", required_argument, nullptr, kCover},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' : a missing value is reported as ':' rather than '?'.
const char kShortOptions[] = ":b:m:o:j:q:V:Sth";

bool parse_int(const std::string& s, long lo, long hi, long* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long x = strtol(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || x < lo || x > hi) return false;
    *v = x;
    return true;
}

// A device or pipe that exists (/dev/null): an output, never an input here.
bool is_special_file(const std::string& s) {
    struct stat st;
    return stat(s.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool ends_with_mp3(const std::string& s) {
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    for (char& c : e) c = (char)tolower((unsigned char)c);
    return e == ".mp3";
}

// Reads a whole file ("-" is standard input); false with *why on failure.
bool read_all(const std::string& path, std::string* data, std::string* why) {
    FILE* f = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (!f) {
        *why = strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->append(buf, n);
    const bool bad = ferror(f) != 0;
    const int e = errno;
    if (f != stdin) fclose(f);
    if (bad) *why = strerror(e);
    return !bad;
}

// One path a line; a trailing carriage return is dropped, empty lines skipped.
void split_lines(const std::string& data, std::vector<std::string>* out) {
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out->push_back(line);
        at = end + 1;
    }
}

}  // namespace

void print_help(FILE* to) {
    fprintf(to,
            "Usage: mp3enc [options] INPUT [OUTPUT]\n"
            "       mp3enc [options] [-o DIR] INPUT1 INPUT2 ...\n"
            "       mp3enc [options] [-o DIR] --files-from LIST\n"
            "Encodes audio files (WAV, AIFF, FLAC, Ogg, W64, RF64 and whatever else\n"
            "libsndfile reads) to MPEG-1 Layer III.  OUTPUT defaults to INPUT with the\n"
            "extension replaced by .mp3; '-' as INPUT reads a WAV stream from standard\n"
            "input, '-' as OUTPUT writes to standard output.  Several inputs are encoded\n"
            "in parallel, each beside its input or into DIR.  Two arguments are INPUT and\n"
            "OUTPUT when the second is '-', ends in .mp3 or is a device such as /dev/null.\n"
            "\n"
            "Quality and bitrate:\n"
            "  -q N             algorithm level: 0 best and slowest ... 8 fastest of the\n"
            "                   perceptual encoder (a model of hearing steers the noise);\n"
            "                   9 the reference encoder, whose files are identical to the\n"
            "                   media object's (default %d)\n"
            "  -b KBPS          bitrate: 32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
            "                   at 32 kHz and above; 8 16 24 32 40 48 56 64 80 96 112 128\n"
            "                   144 160 at 16 to 24 kHz (8 mono only), 8 ... 64 at 8 to 12\n"
            "                   kHz (default 128, 64 for a mono file)\n"
            "  -V N             variable bitrate by quality, 0 (largest) ... 9 (smallest);\n"
            "                   perceptual levels only (default -q %d)\n"
            "  --abr KBPS       average bitrate within the output rate's bitrates (8 ... 320\n"
            "                   kbit/s); perceptual levels only\n"
            "  --resample KHZ   the output sample rate: 8 11.025 12 16 22.05 24 32 44.1 48\n"
            "                   (kHz or Hz); below 32 kHz perceptual levels only\n"
            "  --preset NAME    medium (-V 4), standard (-V 2), extreme (-V 0), insane\n"
            "                   (-b 320), or a number of kbit/s (--abr); each at -q %d\n"
            "                   unless -q is given\n"
            "  --vbr            the reference encoder's variable bitrate (level 9): each\n"
            "                   frame's bitrate moves up from -b for noise-like sound and\n"
            "                   down for tonal or quiet frames; it does not aim at a mean\n"
            "                   bitrate\n"
            "  -m s|j|d|m       stereo, joint stereo (default for two channels), dual\n"
            "                   channel, mono (two channels are mixed down; one channel\n"
            "                   goes to both with s, j and d)\n"
            "  -t, --no-tag     no Info frame (frame count, seek table, gapless delay and\n"
            "                   padding) at the start of the audio, and no iTunSMPB comment\n"
            "\n"
            "Tags (ID3v2.3; each replaces the input's own field; the input's tags,\n"
            "cover included, are carried over from FLAC, Ogg, WAV, AIFF and MP3):\n"
            "  --tt, --title TEXT     --ta, --artist TEXT    --tl, --album TEXT\n"
            "  --ty, --year TEXT      --tn, --track N[/TOTAL]\n"
            "  --tc, --comment TEXT   --tg, --genre NAME (or an ID3v1 genre number)\n"
            "  --ti, --cover FILE     front cover picture (JPEG, PNG, GIF, BMP, WebP)\n"
            "  --id3v2.4        write ID3v2.4 instead of ID3v2.3\n"
            "\n"
            "Files and batches:\n"
            "  -o DIR           write the outputs into DIR; an input given by a relative\n"
            "                   path keeps its folders below DIR (a/b.wav: DIR/a/b.mp3)\n"
            "  --files-from LIST  read input paths from LIST, one a line ('-' for\n"
            "                   standard input), after those on the command line\n"
            "  --skip-existing  leave an input whose output already exists (outputs\n"
            "                   appear only once complete, so a batch run again resumes)\n"
            "  --summary-json FILE  write each input's result (done, skipped, failed and\n"
            "                   why) as JSON\n"
            "  -j N             encode N files at once (default: one per core)\n"
            "  --raw RATE:CH    the input is headerless little-endian 16-bit PCM\n"
            "\n"
            "Messages:\n"
            "  -S               no progress display\n"
            "  --quiet, --silent  errors only\n"
            "  -h, --help       this text\n"
            "  --version        the version\n"
            "\n"
            "Output sample rate (without --resample): a source at 8, 11.025, 12, 16, 22.05\n"
            "or 24 kHz is encoded at its own rate, one between them at the next lower, one\n"
            "from 32 kHz up at the nearest of 32, 44.1 and 48 kHz; at the perceptual levels\n"
            "low bitrates then lower the rate as lame does: two channels at -b/--abr 8-24\n"
            "to 8 kHz, 32-40 to 16 kHz, 48 to 22.05 kHz, 56-64 to 24 kHz; one channel at 8\n"
            "to 8 kHz, 16-24 to 16 kHz, 32 to 22.05 kHz, 40 to 24 kHz; -V 8 to 24 kHz, -V 9\n"
            "to 22.05 kHz.  Level 9 resamples every other rate to the nearest MPEG-1 rate.\n"
            "Exit status: 0 when every file was encoded or skipped, 1 when any failed (the\n"
            "others are still encoded), 2 for a usage error.\n",
            kDefaultQuality, kDefaultPerceptualQuality, kDefaultPerceptualQuality);
}

ParseResult parse_options(int argc, char** argv, Options* opt, std::string* message) {
    std::vector<std::string> listed;  // from --files-from
    bool have_list = false, list_from_stdin = false;
    bool have_out_dir = false;
    int preset_quality = -1;
    auto fail = [&](const std::string& m) {
        *message = m;
        return ParseResult::usage_error;
    };
    opterr = 0;
    optind = 1;
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1) break;
        // The option as typed, for messages: getopt_long has moved past it
        // (and moved the arguments it skipped behind it).
        const std::string typed = optind >= 1 && optind <= argc ? std::string(argv[optind - 1]) : std::string();
        const std::string v = optarg ? std::string(optarg) : std::string();
        long n = 0;
        switch (c) {
            case 'h':
            case kHelp:
                return ParseResult::help;
            case kVersion:
                return ParseResult::version;
            case ':': {
                std::string name = optopt && optopt < 256 ? std::string("-") + (char)optopt : typed;
                return fail("option " + name + " needs a value");
            }
            case '?': {
                if (optopt && optopt < 256) return fail(std::string("unknown option '-") + (char)optopt + "'");
                return fail("unknown option '" + typed + "'");
            }
            case 'b': {
                bool ok = parse_int(v, 1, 1000, &n);
                if (ok) {
                    ok = false;
                    for (int b : kBitrates) ok = ok || b == n;
                }
                if (!ok)
                    return fail("bitrate '" + v + "' is not one of 32 40 48 56 64 80 96 112 128 160 192 224 256 320 (32000 Hz "
                                "and above) or 8 16 24 32 40 48 56 64 80 96 112 128 144 160 (below)");
                opt->bitrate_kbps = (int)n;
                break;
            }
            case 'm':
                if (v.size() != 1 || !strchr("sjdm", v[0]))
                    return fail("mode '" + v + "' is not one of s (stereo), j (joint stereo), d (dual channel), m (mono)");
                opt->mode = v[0];
                break;
            case 'q':
                if (!parse_int(v, 0, 9, &n))
                    return fail("-q needs a quality level from 0 (best) to 9 (the reference encoder), not '" + v +
                                "' (--quiet is the option for fewer messages)");
                opt->quality = (int)n;
                break;
            case 'V':
                if (!parse_int(v, 0, 9, &n)) return fail("-V needs a quality from 0 to 9, not '" + v + "'");
                opt->rate_mode = ENCODER_RATE_VBR;
                opt->rate_value = (int)n;
                break;
            case kAbr:
                if (!parse_int(v, 8, 320, &n))
                    return fail("--abr needs a mean bitrate from 8 to 320 kbit/s, not '" + v + "'");
                opt->rate_mode = ENCODER_RATE_ABR;
                opt->rate_value = (int)n;
                break;
            case kPreset: {
                std::string p = v;
                for (char& ch : p) ch = (char)tolower((unsigned char)ch);
                // lame's presets are quality targets of its variable bitrate;
                // insane is its constant 320 kbit/s.
                if (p == "medium" || p == "standard" || p == "extreme") {
                    opt->rate_mode = ENCODER_RATE_VBR;
                    opt->rate_value = p == "medium" ? 4 : p == "standard" ? 2 : 0;
                } else if (p == "insane") {
                    opt->rate_mode = ENCODER_RATE_CONFIG;
                    opt->bitrate_kbps = 320;
                } else if (parse_int(p, 32, 320, &n)) {
                    opt->rate_mode = ENCODER_RATE_ABR;
                    opt->rate_value = (int)n;
                } else {
                    return fail("preset '" + v + "' is not one of medium, standard, extreme, insane or a bitrate "
                                "from 32 to 320 kbit/s");
                }
                preset_quality = kDefaultPerceptualQuality;
                break;
            }
            case kVbr:
                opt->vbr = true;
                break;
            case 'S':
                if (opt->verbosity == Verbosity::normal) opt->verbosity = Verbosity::no_progress;
                break;
            case kQuiet:
            case kSilent:
                opt->verbosity = Verbosity::errors_only;
                break;
            case 't':
            case kNoTag:
                opt->no_tag = true;
                break;
            case kId3v24:
                opt->id3v24 = true;
                break;
            case 'j':
                if (!parse_int(v, 1, 1024, &n)) return fail("-j needs a number of jobs from 1 to 1024, not '" + v + "'");
                opt->jobs = (int)n;
                break;
            case 'o':
                if (v.empty()) return fail("-o needs a folder");
                opt->out_dir = v;
                have_out_dir = true;
                break;
            case kResample: {
                // kHz as lame spells them (8, 11.025, 22.05, 44.1) or Hz.
                char* end = nullptr;
                errno = 0;
                const double x = strtod(v.c_str(), &end);
                const long hz = (long)(x < 100 ? x * 1000 + 0.5 : x + 0.5);
                bool ok = !v.empty() && end && *end == 0 && errno == 0;
                if (ok) {
                    ok = false;
                    for (int r : kStreamRates) ok = ok || r == hz;
                }
                if (!ok)
                    return fail("--resample: '" + v + "' is not one of 8 11.025 12 16 22.05 24 32 44.1 48 kHz (or the "
                                "same in Hz)");
                opt->resample_hz = (int)hz;
                break;
            }
            case kRaw: {
                const size_t colon = v.find(':');
                long rate = 0, ch = 0;
                if (colon == std::string::npos)
                    return fail("--raw needs RATE:CHANNELS, for instance 44100:2, not '" + v + "'");
                const std::string r = v.substr(0, colon), k = v.substr(colon + 1);
                if (!parse_int(r, 1000, 768000, &rate))
                    return fail("--raw: the sample rate '" + r + "' is not a number of Hz from 1000 to 768000");
                if (!parse_int(k, 1, 2, &ch))
                    return fail("--raw: the channel count '" + k + "' is not 1 or 2");
                opt->raw = true;
                opt->raw_rate = (int)rate;
                opt->raw_channels = (int)ch;
                break;
            }
            case kFilesFrom: {
                std::string data, why;
                if (v.empty()) return fail("--files-from needs a file name ('-' for standard input)");
                if (v == "-") list_from_stdin = true;
                if (!read_all(v, &data, &why))
                    return fail("--files-from: cannot read " + (v == "-" ? std::string("standard input") : v) +
                                ": " + why);
                split_lines(data, &listed);
                have_list = true;
                break;
            }
            case kSkipExisting:
                opt->skip_existing = true;
                break;
            case kSummaryJson:
                if (v.empty()) return fail("--summary-json needs a file name");
                opt->summary_json = v;
                break;
            case kTitle:
                opt->tags.set("TITLE", v);
                break;
            case kArtist:
                opt->tags.set("ARTIST", v);
                break;
            case kAlbum:
                opt->tags.set("ALBUM", v);
                break;
            case kYear:
                opt->tags.set("DATE", v);
                break;
            case kComment:
                opt->tags.set("COMMENT", v);
                break;
            case kTrack: {
                // N or N/TOTAL, positive numbers.
                const size_t slash = v.find('/');
                long total = 0;
                if (!parse_int(v.substr(0, slash), 1, 9999, &n) ||
                    (slash != std::string::npos && (!parse_int(v.substr(slash + 1), 1, 9999, &total) || total < n)))
                    return fail("--tn: track '" + v + "' is not a number or NUMBER/TOTAL");
                opt->tags.set("TRACKNUMBER", v);
                break;
            }
            case kGenre:
                if (parse_int(v, 0, 255, &n)) {
                    const TagLib::String g = TagLib::ID3v1::genre((int)n);
                    if (g.isEmpty()) return fail("--tg: genre number " + v + " is not an ID3v1 genre (0 to 191)");
                    opt->tags.set("GENRE", g.to8Bit(true));
                } else {
                    opt->tags.set("GENRE", v);
                }
                break;
            case kCover: {
                std::string data, why;
                if (!read_all(v, &data, &why)) return fail("--ti: cannot read the picture " + v + ": " + why);
                Picture p;
                p.data.assign(data.begin(), data.end());
                p.mime = picture_mime(p.data);
                if (p.mime.empty()) return fail("--ti: " + v + " is not a JPEG, PNG, GIF, BMP or WebP picture");
                opt->tags.cover = p;
                break;
            }
            default:
                return fail("unknown option '" + typed + "'");
        }
    }
    if (opt->quality < 0 && preset_quality >= 0) opt->quality = preset_quality;
    if (opt->vbr && opt->rate_mode != ENCODER_RATE_CONFIG)
        return fail("--vbr (the reference encoder's variable bitrate) cannot be combined with -V, --abr or a "
                    "variable-bitrate --preset");
    if (opt->vbr && opt->effective_quality() != ENCODER_QUALITY_REFERENCE)
        return fail("--vbr is the reference encoder's variable bitrate (level 9), not -q " +
                    std::to_string(opt->effective_quality()) + "; the perceptual levels take -V or --abr");
    if (opt->rate_mode != ENCODER_RATE_CONFIG && opt->effective_quality() == ENCODER_QUALITY_REFERENCE)
        return fail(std::string(opt->rate_mode == ENCODER_RATE_VBR ? "-V" : "--abr") +
                    " needs a perceptual level -q 0 to 8: level 9, the reference encoder, has constant bitrate "
                    "and --vbr only");

    std::vector<std::string> pos;
    for (int i = optind; i < argc; ++i) pos.push_back(argv[i]);
    // An empty list is a batch with nothing to do; no list and no input is
    // a mistake.
    if (pos.empty() && !have_list) return fail("no input file given");
    opt->files_from = have_list;
    if (!have_list && !have_out_dir && pos.size() == 2 &&
        (pos[1] == "-" || ends_with_mp3(pos[1]) || is_special_file(pos[1]))) {
        opt->inputs.push_back(pos[0]);
        opt->output = pos[1];
    } else {
        opt->inputs = pos;
        opt->inputs.insert(opt->inputs.end(), listed.begin(), listed.end());
    }
    for (const std::string& in : opt->inputs) {
        if (in == "-" && (opt->inputs.size() > 1 || list_from_stdin))
            return fail(list_from_stdin ? "standard input ('-') holds the --files-from list; it cannot be an input too"
                                        : "standard input ('-') can only be encoded on its own");
        if (in.empty()) return fail("an input file name is empty");
    }
    return ParseResult::ok;
}
