#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include <id3v1genres.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>

#include "decode.h"
#include "options.h"

namespace {

const int kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// Values of the long options without a short form.
enum LongOption {
    kHelp = 256, kVersion, kVbr, kAbr, kPreset, kQuiet, kSilent, kNoTag, kRaw, kId3v24, kFilesFrom, kSkipExisting,
    kSummaryJson, kTitle, kArtist, kAlbum, kYear, kTrack, kComment, kGenre, kCover,
    kNoReplayGain, kReplayGainFast, kReplayGainAccurate, kClipDetect, kAlbumGain, kDecode, kMp3Input,
    kAddId3v1, kId3v1Only, kId3v2Only, kAddId3v2, kPadId3v2, kPadId3v2Size, kUserFrame, kGenreList, kNoGap,
    kSpaceId3v1, kId3v2Encoding, kIgnoreTagErrors,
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
    {"noreplaygain", no_argument, nullptr, kNoReplayGain},
    {"replaygain-fast", no_argument, nullptr, kReplayGainFast},
    {"replaygain-accurate", no_argument, nullptr, kReplayGainAccurate},
    {"clipdetect", no_argument, nullptr, kClipDetect},
    {"album-gain", no_argument, nullptr, kAlbumGain},
    {"decode", no_argument, nullptr, kDecode},
    {"mp3input", no_argument, nullptr, kMp3Input},
    {"add-id3v1", no_argument, nullptr, kAddId3v1},
    {"id3v1-only", no_argument, nullptr, kId3v1Only},
    {"id3v2-only", no_argument, nullptr, kId3v2Only},
    {"add-id3v2", no_argument, nullptr, kAddId3v2},
    {"pad-id3v2", no_argument, nullptr, kPadId3v2},
    {"pad-id3v2-size", required_argument, nullptr, kPadId3v2Size},
    {"tv", required_argument, nullptr, kUserFrame},
    {"genre-list", no_argument, nullptr, kGenreList},
    {"nogap", no_argument, nullptr, kNoGap},
    {"space-id3v1", no_argument, nullptr, kSpaceId3v1},
    {"id3v2-utf16", no_argument, nullptr, kId3v2Encoding},
    {"id3v2-latin1", no_argument, nullptr, kId3v2Encoding},
    {"ignore-tag-errors", no_argument, nullptr, kIgnoreTagErrors},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' : a missing value is reported as ':' rather than '?'.
const char kShortOptions[] = ":b:m:o:j:q:V:StTh";

// After the option's name, where the build lacks libebur128.
const char kNoReplayGainBuilt[] = ": this build has no ReplayGain analysis (libebur128); give --noreplaygain or leave it out";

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
            "                   (default 128, 64 for a mono file)\n"
            "  -V N             variable bitrate by quality, 0 (largest) ... 9 (smallest);\n"
            "                   perceptual levels only (default -q %d)\n"
            "  --abr KBPS       average bitrate of 32 ... 320 kbit/s; perceptual levels only\n"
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
            "                   padding) at the start of the audio, no iTunSMPB comment and\n"
            "                   no ReplayGain unless asked for\n"
            "\n"
            "Tags (ID3v2.3; each replaces the input's own field; every field and picture\n"
            "of the input is carried over from FLAC, Ogg, WAV, AIFF and MP3):\n"
            "  --tt, --title TEXT     --ta, --artist TEXT    --tl, --album TEXT\n"
            "  --ty, --year TEXT      --tn, --track N[/TOTAL]\n"
            "  --tc, --comment TEXT   --tg, --genre NAME (or an ID3v1 genre number)\n"
            "  --ti, --cover FILE     front cover picture (JPEG, PNG, GIF, BMP, WebP)\n"
            "  --id3v2.4        write ID3v2.4 instead of ID3v2.3\n"
            "  --tv ID=TEXT     a text frame by its ID (TPE3=Conductor, TXXX=MOOD=calm)\n"
            "  --add-id3v1      also an ID3v1.1 tag at the end (Latin-1, fields cut short)\n"
            "  --id3v1-only     only the ID3v1 tag (no iTunSMPB gapless comment)\n"
            "  --id3v2-only, --add-id3v2  only the ID3v2 tag (the default)\n"
            "  --pad-id3v2      128 bytes of room in the ID3v2 tag; --pad-id3v2-size N: N\n"
            "  --space-id3v1    ID3v1 fields padded with spaces instead of zero bytes\n"
            "  --id3v2-utf16, --id3v2-latin1  accepted, no effect: text is written as\n"
            "                   UTF-16 (ID3v2.3) or UTF-8 (ID3v2.4), which readers take\n"
            "  --ignore-tag-errors  refused: a wrong tag value is named; correct it\n"
            "  --genre-list     the ID3v1 genres with their numbers\n"
            "  -T               accepted: the Info frame is always written where the\n"
            "                   output can be rewritten (-t leaves it out)\n"
            "  --nogap          refused: each file is gapless on its own; give the files\n"
            "                   as a batch\n"
            "\n"
            "ReplayGain 2.0 (EBU R128 loudness, reference -18 LUFS), measured while\n"
            "encoding and written into the Info frame and as REPLAYGAIN_TRACK_GAIN and\n"
            "REPLAYGAIN_TRACK_PEAK (the peak of the samples encoded):\n"
            "  --noreplaygain   no analysis (the input's ReplayGain tags are kept)\n"
            "  --replaygain-fast      the default\n"
            "  --replaygain-accurate  the true peak (between samples) as the peak\n"
            "  --clipdetect     --replaygain-accurate, and say whether the signal clips\n"
            "  --album-gain     also REPLAYGAIN_ALBUM_GAIN and _PEAK over all inputs (their\n"
            "                   audio is read once more before encoding)\n"
            "\n"
            "Decoding:\n"
            "  --decode         decode an MP3 file (MPEG audio) to 16-bit WAV, gapless:\n"
            "                   the encoder delay and padding the Info frame gives are\n"
            "                   taken off; OUTPUT defaults to INPUT with .wav (with -t:\n"
            "                   headerless little-endian PCM, .pcm)\n"
            "  --mp3input       accepted: MP3 input is recognised by its content and\n"
            "                   encoded like any other\n"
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
            "Sample rates other than 32000, 44100 and 48000 Hz are resampled to the\n"
            "nearest of them.  Exit status: 0 when every file was encoded or skipped, 1\n"
            "when any failed (the others are still encoded), 2 for a usage error.\n",
            kDefaultQuality, kDefaultPerceptualQuality, kDefaultPerceptualQuality);
}

void print_genres(FILE* to) {
    const TagLib::StringList names = TagLib::ID3v1::genreList();
    std::vector<std::pair<std::string, int>> sorted;
    for (const TagLib::String& g : names) sorted.push_back({g.to8Bit(true), TagLib::ID3v1::genreIndex(g)});
    std::sort(sorted.begin(), sorted.end());
    for (const auto& g : sorted) fprintf(to, "%3d %s\n", g.second, g.first.c_str());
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
                if (!ok) return fail("bitrate '" + v + "' is not one of 32 40 48 56 64 80 96 112 128 160 192 224 256 320");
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
                if (!parse_int(v, 32, 320, &n))
                    return fail("--abr needs a mean bitrate from 32 to 320 kbit/s, not '" + v + "'");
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
                opt->tags.pictures = {p};
                break;
            }
            case kNoReplayGain:
                opt->replaygain = false;
                break;
            case kReplayGainFast:
                opt->replaygain = kReplayGainBuilt;
                break;
            case kClipDetect:
            case kReplayGainAccurate:
                if (!kReplayGainBuilt) return fail(typed + kNoReplayGainBuilt);
                opt->replaygain = true;
                opt->true_peak = true;  // the clipping report needs it too
                opt->clipdetect = opt->clipdetect || c == kClipDetect;
                break;
            case kDecode:
                if (!kDecoderBuilt)
                    return fail("--decode: this build has no decoder (libmpg123); give the file to ffmpeg -i IN.mp3 OUT.wav");
                opt->decode = true;
                break;
            case kMp3Input:
                break;  // MP3 input is recognised by its content
            case 'T':
                break;  // the Info frame is written wherever the output can be rewritten
            case kAddId3v1:
                opt->id3v1 = true;
                break;
            case kId3v1Only:
                opt->id3v1 = true;
                opt->id3v2 = false;
                break;
            case kId3v2Only:
                opt->id3v1 = false;
                opt->id3v2 = true;
                break;
            case kAddId3v2:
                opt->id3v2 = true;
                break;
            case kPadId3v2:
                opt->id3v2_padding = 128;
                break;
            case kPadId3v2Size:
                if (!parse_int(v, 0, 1 << 24, &n)) return fail("--pad-id3v2-size needs a number of bytes from 0 to 16777216, not '" + v + "'");
                opt->id3v2_padding = (size_t)n;
                break;
            case kUserFrame: {
                // ID=TEXT, TXXX=DESCRIPTION=TEXT, COMM=TEXT.
                const size_t eq = v.find('=');
                const std::string id = v.substr(0, eq);
                if (eq == std::string::npos || id.size() != 4)
                    return fail("--tv needs ID=TEXT with a four-letter frame ID (TXXX=DESCRIPTION=TEXT), not '" + v + "'");
                std::string value = v.substr(eq + 1), key;
                if (id == "TXXX") {
                    const size_t eq2 = value.find('=');
                    if (eq2 == std::string::npos || eq2 == 0) return fail("--tv TXXX needs TXXX=DESCRIPTION=TEXT, not '" + v + "'");
                    key = value.substr(0, eq2);
                    value = value.substr(eq2 + 1);
                    const std::string upper = TagLib::String(key, TagLib::String::UTF8).upper().to8Bit(true);
                    if (upper != key) opt->tags.descriptions[upper] = key;
                    key = upper;
                } else if (id == "COMM") {
                    key = "COMMENT";
                } else {
                    // The field TagLib writes as this frame.
                    TagLib::ID3v2::TextIdentificationFrame frame(TagLib::ByteVector(id.c_str(), 4), TagLib::String::UTF8);
                    frame.setText(TagLib::String(value, TagLib::String::UTF8));
                    const TagLib::PropertyMap props = id[0] == 'T' ? frame.asProperties() : TagLib::PropertyMap();
                    if (props.size() == 1) key = props.begin()->first.to8Bit(true);
                    if (key.empty()) return fail("--tv: " + id + " is not a text frame this program writes (TXXX=DESCRIPTION=TEXT is)");
                }
                opt->tags.set(key, value);
                break;
            }
            case kGenreList:
                return ParseResult::genre_list;
            case kSpaceId3v1:
                opt->id3v1_spaces = true;
                break;
            case kId3v2Encoding:
                break;  // the text encoding is the tag version's (see --help)
            case kIgnoreTagErrors:
                return fail("--ignore-tag-errors is refused: a tag value that is wrong is named in the message; "
                            "give a correct value or leave that option out");
            case kNoGap:
                return fail("--nogap is not built: every file is gapless on its own (its Info frame gives the encoder "
                            "delay and padding); give the files as a batch: mp3enc a.wav b.wav c.wav");
            case kAlbumGain:
                if (!kReplayGainBuilt) return fail(typed + kNoReplayGainBuilt);
                opt->album_gain = true;
                break;
            default:
                return fail("unknown option '" + typed + "'");
        }
    }
    if (opt->quality < 0 && preset_quality >= 0) opt->quality = preset_quality;
    // A bare stream (-t) has no ReplayGain unless it is asked for.
    if (opt->no_tag && !opt->true_peak && !opt->album_gain) opt->replaygain = false;
    if (opt->album_gain && !opt->replaygain) return fail("--album-gain needs the ReplayGain analysis that --noreplaygain turns off");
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
        (opt->decode || pos[1] == "-" || ends_with_mp3(pos[1]) || is_special_file(pos[1]))) {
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
