/*
 * Turns the command line into one Options structure and prints the help and the genre list.
 * parse_options first merges the option tables for getopt_long, then walks the arguments, storing
 * values or flags as they come. Only after the last option does it settle what depends on several
 * of them: quality, rate control, raw input, gain. Positional words are sorted into inputs and
 * output last. A failure puts its text in *message and returns usage_error, leaving *opt partly
 * filled, so a caller may use *opt only after ParseResult::ok.
 */
#include <ctype.h>
#include <math.h>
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
#include "stream/stream.h"

// Adding an option: one that does something gets a LongOption value (or a
// letter in kShortOptions), a row in kLongOptions and a case in
// parse_options; one of lame's that changes nothing here is a row of
// kNoEffect, one that is not built a row of kRefused with what to give
// instead.  Each goes into print_help and the manual page, and into the
// table of tests/cli/test_safety.py when lame has it.
namespace {

// Both bitrate tables must stay in ascending order: effective_kbps starts at the first entry and
// moves on only for a strictly nearer one, so the order decides which of two equally near bitrates
// is taken.
const int kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// Below 32000 Hz (up to 64 at 8 to 12 kHz).
const int kLowBitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Values of the long options without a short form.
enum LongOption {
    // Numbering starts at 256, above every value a char can have, so a long option's id can't be
    // mistaken for a short option's letter. The message code in parse_options relies on the same
    // border when it tests got < 256 and optopt < 256.
    kHelp = 256, kVersion, kVbr, kAbr, kPreset, kQuiet, kSilent, kNoTag, kRaw, kId3v24, kFilesFrom, kSkipExisting,
    kSummaryJson, kTitle, kArtist, kAlbum, kYear, kTrack, kComment, kGenre, kCover, kOutDir, kOverwrite, kCbr,
    kScale, kScaleL, kScaleR, kGain, kSwapChannel, kLowpass, kHighpass, kResample, kBitwidth, kSigned, kUnsigned,
    kLittleEndian, kBigEndian, kIgnoreLength, kComp, kNoRes, kStrictIso,
    kNoReplayGain, kReplayGainFast, kReplayGainAccurate, kClipDetect, kAlbumGain, kDecode,
    kAddId3v1, kId3v1Only, kId3v2Only, kAddId3v2, kPadId3v2, kPadId3v2Size, kUserFrame, kGenreList,
    kSpaceId3v1,
    // Ids from here on are computed, base plus row index, and parse_options subtracts the base
    // again to find the row. The first table must stay below 1000 rows, or its ids would run into
    // kRefusedBase, and new values above must stay below 1000.
    kNoEffectBase = 1000,  // + index in kNoEffect
    kRefusedBase = 2000,   // + index in kRefused
};

// Rows that share an id are spellings of one option, such as --tt and --title, and run the same
// case. The array has no terminating zero row, because build_tables appends further rows before it
// adds one; handing this array itself to getopt_long would read past its end.
const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"vbr", no_argument, nullptr, kVbr},
    {"abr", required_argument, nullptr, kAbr},
    {"cbr", no_argument, nullptr, kCbr},
    {"comp", required_argument, nullptr, kComp},
    {"preset", required_argument, nullptr, kPreset},
    {"quiet", no_argument, nullptr, kQuiet},
    {"silent", no_argument, nullptr, kSilent},
    {"no-tag", no_argument, nullptr, kNoTag},
    {"raw", required_argument, nullptr, kRaw},
    {"bitwidth", required_argument, nullptr, kBitwidth},
    {"signed", no_argument, nullptr, kSigned},
    {"unsigned", no_argument, nullptr, kUnsigned},
    {"little-endian", no_argument, nullptr, kLittleEndian},
    {"big-endian", no_argument, nullptr, kBigEndian},
    {"scale", required_argument, nullptr, kScale},
    {"scale-l", required_argument, nullptr, kScaleL},
    {"scale-r", required_argument, nullptr, kScaleR},
    {"gain", required_argument, nullptr, kGain},
    {"swap-channel", no_argument, nullptr, kSwapChannel},
    {"lowpass", required_argument, nullptr, kLowpass},
    {"highpass", required_argument, nullptr, kHighpass},
    {"resample", required_argument, nullptr, kResample},
    {"ignorelength", no_argument, nullptr, kIgnoreLength},
    {"nores", no_argument, nullptr, kNoRes},
    {"strictly-enforce-ISO", no_argument, nullptr, kStrictIso},
    {"id3v2.4", no_argument, nullptr, kId3v24},
    {"outdir", required_argument, nullptr, kOutDir},
    {"out-dir", required_argument, nullptr, kOutDir},
    {"overwrite", no_argument, nullptr, kOverwrite},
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
    {"add-id3v1", no_argument, nullptr, kAddId3v1},
    {"id3v1-only", no_argument, nullptr, kId3v1Only},
    {"id3v2-only", no_argument, nullptr, kId3v2Only},
    {"add-id3v2", no_argument, nullptr, kAddId3v2},
    {"pad-id3v2", no_argument, nullptr, kPadId3v2},
    {"pad-id3v2-size", required_argument, nullptr, kPadId3v2Size},
    {"tv", required_argument, nullptr, kUserFrame},
    {"genre-list", no_argument, nullptr, kGenreList},
    {"space-id3v1", no_argument, nullptr, kSpaceId3v1},
};
// Leading ':' : a missing value is reported as ':' rather than '?'.  The
// short options of kNoEffect and kRefused are added to these.
const char kShortOptions[] = ":ab:B:ce:fFhj:m:opq:rs:StvV:x";

// lame's options that change nothing here: display details, and choices
// this encoder makes one way only.  A row: the option as lame spells it (a
// long name, or one letter for a short option), whether it takes a value.
struct NoEffect {
    // A name of exactly one character is a short option and anything longer a long one;
    // build_tables, short_id and dashed all decide by testing name[1]. An empty name isn't
    // allowed, since name[1] would lie outside the string.
    const char* name;
    int has_arg;
};
// Rows may be added or reordered freely, as ids are worked out from the position at run time. The
// has_arg column still matters for an ignored option: without it the 5 of "--priority 5" would be
// left over as an input file.
const NoEffect kNoEffect[] = {
    {"nohist", no_argument},   {"priority", required_argument}, {"disptime", required_argument},
    {"flush", no_argument},    {"brief", no_argument},          {"verbose", no_argument},
    {"license", no_argument},  {"vbr-new", no_argument},        {"vbr-old", no_argument},
    {"k", no_argument},        {"Y", no_argument},
    // MP3 input is recognised by its content; the Info frame is written
    // wherever the output can be rewritten (-t leaves it out); the text
    // encoding is the tag version's (UTF-16 in ID3v2.3, UTF-8 in v2.4).
    {"mp3input", no_argument}, {"T", no_argument},              {"id3v2-utf16", no_argument},
    {"id3v2-latin1", no_argument},
};

// lame's options that are not built, each with what to give instead.
struct Refused {
    const char* name;  // as in NoEffect
    int has_arg;
    // Printed directly after the option's dashed name and a colon, so it has to read as the rest
    // of that sentence.
    const char* instead;
};
// An option listed here stops the run with advice, where a row of kNoEffect lets it go on. A value
// is declared where lame takes one, so that getopt_long consumes it and the message concerns the
// option itself.
const Refused kRefused[] = {
    {"buffer-constraint", required_argument, "not built; give --strictly-enforce-ISO for the standard's buffer, "
                                             "--nores for none"},
    {"freeformat", no_argument, "free-format streams are not built; give -b KBPS (32 to 320)"},
    {"mp1input", no_argument, "give a WAV decoded from it (ffmpeg -i IN.mp1 OUT.wav)"},
    {"mp2input", no_argument, "give a WAV decoded from it (ffmpeg -i IN.mp2 OUT.wav)"},
    {"lowpass-width", required_argument, "the filters have a fixed slope; give --lowpass alone"},
    {"highpass-width", required_argument, "the filters have a fixed slope; give --highpass alone"},
    {"nogapout", required_argument, "give --outdir DIR (each file carries its own gapless Info frame)"},
    {"nogaptags", no_argument, "not needed, give it no option: each file carries its own gapless Info frame"},
    {"nogap", no_argument, "not built: each file carries its own gapless Info frame; give the files as a batch"},
    {"ignore-tag-errors", no_argument, "a wrong tag value is named in the message; give a correct one or leave it out"},
};

// lame's named presets of low sampling rates (MPEG-2), refused with their
// nearest MPEG-1 form.
const char* const kLowRatePresets[] = {"phone", "phon+", "lw", "mw-eu", "mw-us", "sw", "voice", "fm",
                                       "radio", "tape", "hifi", "cd", "studio"};

// Takes the array by reference, so the compiler supplies N; a pointer passed by mistake fails to
// compile instead of giving a wrong count.
template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) { return N; }

// The getopt tables: ours and those of kNoEffect and kRefused.
void build_tables(std::vector<struct option>* longs, std::string* shorts) {
    // Both outputs are overwritten, not extended. The rows hold pointers to the names, which are
    // string literals and so outlive the vector.
    longs->assign(std::begin(kLongOptions), std::end(kLongOptions));
    *shorts = kShortOptions;
    // Sorts one extra option into the right table by the length of its name. A long option carries
    // its id into its row; a short one can't, since getopt_long returns just the letter, and
    // short_id looks the id up afterwards.
    auto add = [&](const char* name, int has_arg, int id) {
        if (name[1] == '\0') {
            *shorts += name[0];
            // In getopt's notation a colon after a letter means that the option requires a value.
            if (has_arg == required_argument) *shorts += ':';
        } else {
            longs->push_back({name, has_arg, nullptr, id});
        }
    };
    for (size_t i = 0; i < count_of(kNoEffect); ++i) add(kNoEffect[i].name, kNoEffect[i].has_arg, kNoEffectBase + (int)i);
    for (size_t i = 0; i < count_of(kRefused); ++i) add(kRefused[i].name, kRefused[i].has_arg, kRefusedBase + (int)i);
    // getopt_long finds the end of the table by a row of zeros, so this row has to be pushed last.
    longs->push_back({nullptr, 0, nullptr, 0});
}

// The id of a short option of the tables, or the letter itself.
int short_id(int c) {
    // Maps a letter back to its row: 'k' is row 9 of kNoEffect and becomes 1009. Ids of long
    // options are 256 or more and equal no name's first character, so they pass through unchanged,
    // as do '?' and ':'.
    for (size_t i = 0; i < count_of(kNoEffect); ++i)
        if (kNoEffect[i].name[0] == c && kNoEffect[i].name[1] == '\0') return kNoEffectBase + (int)i;
    for (size_t i = 0; i < count_of(kRefused); ++i)
        if (kRefused[i].name[0] == c && kRefused[i].name[1] == '\0') return kRefusedBase + (int)i;
    return c;
}

// After the option's name, where the build lacks libebur128.
const char kNoReplayGainBuilt[] = ": this build has no ReplayGain analysis (libebur128); give --noreplaygain or leave it out";

// Gives the option as a user would type it: "T" becomes "-T" and "nogap" becomes "--nogap".
std::string dashed(const char* name) { return (name[1] == '\0' ? "-" : "--") + std::string(name); }

// Accepts s only if the whole of it is one decimal number within lo to hi, both included. *v is
// written on success alone, so a caller's default survives a refusal.
bool parse_int(const std::string& s, long lo, long hi, long* v) {
    // strtol reads an empty string as 0 and leaves end at its terminator, so without this test ""
    // would pass as 0 wherever 0 is in range.
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success; a value left by an earlier
    // call would make a good number fail.
    errno = 0;
    const long x = strtol(s.c_str(), &end, 10);
    // The test of *end refuses trailing text: for "128k" the number stops at 'k'. The range check
    // comes on top of errno because lo and hi are mostly far narrower than long.
    if (*end != '\0' || errno != 0 || x < lo || x > hi) return false;
    *v = x;
    return true;
}

// Accepts a bitrate found in either table, since the output rate isn't known while options are
// read. So 144 passes here although it is only in the low-rate table, and 320 although it is only
// in the other.
bool is_bitrate(long kbps) {
    for (int b : kBitrates)
        if (b == kbps) return true;
    for (int b : kLowBitrates)
        if (b == kbps) return true;
    return false;
}

bool parse_double(const std::string& s, double lo, double hi, double* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double x = strtod(s.c_str(), &end);
    // The range test is written as a negation so that it also refuses NaN, which strtod reads from
    // "nan" and for which both comparisons are false. The plain form x < lo || x > hi would let it
    // through.
    if (*end != '\0' || errno != 0 || !(x >= lo && x <= hi)) return false;
    *v = x;
    return true;
}

// A frequency as lame takes it: kHz below 50 (16, 44.1), else Hz.
bool parse_freq(const std::string& s, double* hz) {
    // The border makes 49.9 mean 49900 Hz and 50 mean 50 Hz. The range is checked before the
    // conversion, so the smallest input, 0.001, stands for 1 Hz, and 50000 is the largest value in
    // Hz.
    double x = 0;
    if (!parse_double(s, 0.001, 50000, &x)) return false;
    *hz = x < 50 ? x * 1000 : x;
    return true;
}

// The rates of Layer III streams (MPEG-1, MPEG-2 and the 2.5 extension).
bool is_stream_rate(long hz) {
    // Expects a rate already rounded to whole Hz, as the comparison is exact; the caller passes
    // lround of the parsed frequency.
    for (long r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (r == hz) return true;
    return false;
}

bool is_file(const std::string& s) {
    // Anything that exists and isn't a folder counts, pipes and devices included, and stat follows
    // symbolic links. A name that can't be examined counts as no file.
    struct stat st;
    return stat(s.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Largest picture --ti reads and largest list --files-from reads.
const size_t kMaxCoverBytes = (size_t)16 << 20;
const size_t kMaxListBytes = (size_t)64 << 20;

// Reads a whole file ("-" is standard input) of at most `limit` bytes; false
// with *why on failure or when it holds more.
bool read_all(const std::string& path, size_t limit, std::string* data, std::string* why) {
    // The data are appended to *data, and the limit is compared with its whole size, so callers
    // pass an empty string.
    FILE* f = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (!f) {
        *why = strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n;
    bool too_large = false;
    while (!too_large && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        // The size is tested before the block is appended, so *data doesn't grow beyond the limit
        // however long the input is. Exactly `limit` bytes are still accepted; one more ends the
        // loop with too_large set.
        too_large = data->size() + n > limit;
        if (!too_large) data->append(buf, n);
    }
    // fread returns 0 both at the end of the data and on an error, and ferror tells the two apart.
    const bool bad = ferror(f) != 0;
    // errno is saved at once because fclose may change it before strerror is called for the
    // message.
    const int e = errno;
    // Standard input isn't opened here and so isn't closed here.
    if (f != stdin) fclose(f);
    // The shift turns bytes into MiB, so a limit should be a whole number of MiB to be reported
    // exactly: 16 << 20 gives "16 MiB".
    if (too_large) *why = "it holds more than " + std::to_string(limit >> 20) + " MiB";
    else if (bad) *why = strerror(e);
    return !bad && !too_large;
}

// One path a line; a trailing carriage return is dropped, empty lines skipped.
void split_lines(const std::string& data, std::vector<std::string>* out) {
    // Traced on "a\r\n\nb": the line up to index 2 is "a\r" and gives "a"; the line at index 3 is
    // empty and is skipped; at index 4 no newline follows, so the end of the data closes the line
    // and "b" is kept. Spaces are part of a path and stay.
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(at, end - at);
        // The carriage return goes before the test for emptiness, so a blank line of a file with
        // Windows line ends is skipped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out->push_back(line);
        at = end + 1;
    }
}

}  // namespace

// The text is a printf format: the three %d take, in order, the default level, the level for -V
// and the level for --preset, and a percent sign added to the text must be written as %%. The
// bitrates, ranges and defaults spelled out in words repeat what parse_options and the tables do
// and have to be changed along with them.
void print_help(FILE* to) {
    fprintf(to,
            "Usage: mp3enc [options] INPUT [OUTPUT]\n"
            "       mp3enc [options] INPUT1 INPUT2 INPUT3 ...\n"
            "       mp3enc [options] --outdir DIR INPUT ...\n"
            "       mp3enc [options] [--outdir DIR] --files-from LIST\n"
            "Encodes audio files (WAV, AIFF, FLAC, Ogg, W64, RF64 and whatever else\n"
            "libsndfile reads) to MPEG-1 Layer III, taking lame's options.\n"
            "\n"
            "Files, as lame takes them: one or two arguments are INPUT and OUTPUT,\n"
            "whatever their names; OUTPUT defaults to INPUT with the extension replaced\n"
            "by .mp3.  '-' as INPUT reads a WAV stream (or headerless PCM) from standard\n"
            "input, '-' as OUTPUT writes to standard output.  Three or more inputs,\n"
            "--outdir or --files-from make a batch, encoded in parallel, each output\n"
            "beside its input or in DIR.  Safety: an OUTPUT you name replaces an\n"
            "existing file, unless that is audio of another format (a WAV file is never\n"
            "written over); an output mp3enc names itself never replaces an existing\n"
            "file (give --overwrite or --skip-existing); a folder or a missing file\n"
            "where an input or output belongs is refused with a message; the exit\n"
            "status is 0 only when every output was written.\n"
            "\n"
            "Quality and bitrate:\n"
            "  -q N             algorithm level: 0 best and slowest ... 8 fastest of the\n"
            "                   perceptual encoder (a model of hearing steers the noise);\n"
            "                   9 the reference encoder, whose files are identical to the\n"
            "                   media object's (default %d).  lame's -q 0..8 are the same\n"
            "                   numbers; lame's fastest -q 9 is -q 8 here\n"
            "  -h               with other arguments: -q 2 (as lame); alone: this text\n"
            "  -f               -q 7 (as lame)\n"
            "  -b KBPS          bitrate: 32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
            "                   at 32 kHz and above; 8 16 24 32 40 48 56 64 80 96 112 128\n"
            "                   144 160 at 16 to 24 kHz, 8 ... 64 at 8 to 12 kHz\n"
            "                   (default 128, 64 for a mono file, at most the rate's\n"
            "                   largest); with -V or --abr the least bitrate of a frame\n"
            "                   (as lame)\n"
            "  -B KBPS          with -V or --abr: the largest bitrate of a frame\n"
            "  -F               with -V: the -b floor holds in silence too (without it\n"
            "                   a silent frame takes the smallest bitrate, as lame;\n"
            "                   --abr keeps its floor always)\n"
            "  --cbr            constant bitrate (the default)\n"
            "  --comp RATIO     the bitrate nearest to 16-bit PCM's over RATIO (11: 128\n"
            "                   kbit/s for CD audio)\n"
            "  -V N             variable bitrate by quality, 0 (largest) ... 9 (smallest);\n"
            "                   fractions as lame's (-V 2.5) go to the nearest level,\n"
            "                   halves to the better one; perceptual levels only\n"
            "                   (default -q %d)\n"
            "  -v               -V 4 (as lame)\n"
            "  --abr KBPS       average bitrate within the output rate's bitrates (8 ... 320\n"
            "                   kbit/s); perceptual levels only\n"
            "  --preset NAME    medium (-V 4), standard (-V 2), extreme (-V 0), insane\n"
            "                   (-b 320), a number of kbit/s (--abr), cbr KBPS (-b), each\n"
            "                   also as 'fast NAME'; at -q %d unless -q is given\n"
            "  --vbr            the reference encoder's variable bitrate (level 9): each\n"
            "                   frame's bitrate moves up from -b for noise-like sound and\n"
            "                   down for tonal or quiet frames; it does not aim at a mean\n"
            "                   bitrate\n"
            "  -m s|j|d|m|l|r   stereo, joint stereo (default for two channels), dual\n"
            "                   channel, mono (two channels are mixed down; one channel\n"
            "                   goes to both with s, j and d), the left or right channel\n"
            "                   alone as mono\n"
            "  -a               mix two channels down to mono (-m m)\n"
            "  -t, --no-tag     no Info frame (frame count, seek table, gapless delay and\n"
            "                   padding) at the start of the audio, no iTunSMPB comment and\n"
            "                   no ReplayGain unless asked for\n"
            "  -o               mark the stream as a copy, not original (as lame; every\n"
            "                   stream of mp3enc is marked so); takes no value\n"
            "  -c               mark the stream as copyrighted\n"
            "  -e n|5|c         mark the stream's emphasis: none (default), 50/15 us,\n"
            "                   CCITT J.17 (the samples are not changed)\n"
            "  -p               every frame carries a CRC-16 of its header and side\n"
            "                   information (16 bits less audio per frame)\n"
            "  --nores          no bit reservoir: each frame's audio data lies in the\n"
            "                   frame itself\n"
            "  --strictly-enforce-ISO  the reservoir at most the standard decoder's\n"
            "                   7680-bit buffer less the largest frame's audio data\n"
            "                   (none at 320 kbit/s; granules keep within 4095 bits\n"
            "                   always); -p, --nores and this at -q 0..8 only\n"
            "\n"
            "Input path (at the input's rate, in this order):\n"
            "  --swap-channel   swap left and right\n"
            "  --scale X, --scale-l X, --scale-r X  multiply both, the left or the right\n"
            "                   channel's samples by X\n"
            "  --gain DB        multiply by DB decibels, -20 ... 12\n"
            "  --highpass F, --lowpass F  4th-order Butterworth filters at F (kHz below\n"
            "                   50, else Hz)\n"
            "  --resample F     encode at 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 kHz;\n"
            "                   below 32 kHz perceptual levels only (default: below)\n"
            "  --ignorelength   a WAV input's samples run to the end of the file (or\n"
            "                   pipe), whatever length its header gives (PCM and float)\n"
            "\n"
            "Headerless PCM input (a device such as a sound card is read until the first\n"
            "interruption, Ctrl-C, which ends the input and keeps the output; a second\n"
            "one stops at once):\n"
            "  --raw RATE:CH    little-endian 16-bit PCM of RATE Hz and CH channels\n"
            "  -r               as lame: 44.1 kHz, two channels (one with -m m)\n"
            "  -s F             the rate, in kHz (below 1000) or Hz\n"
            "  --bitwidth N     8, 16 (default), 24 or 32 bits\n"
            "  --signed, --unsigned  (unsigned: 8 bits only)\n"
            "  --little-endian, --big-endian, -x (swap: big-endian)\n"
            "\n"
            "Tags (ID3v2.3; each replaces the input's own field; every field and picture\n"
            "of the input is carried over from FLAC, Ogg, WAV, AIFF and MP3):\n"
            "  --tt, --title TEXT     --ta, --artist TEXT    --tl, --album TEXT\n"
            "  --ty, --year TEXT      --tn, --track N[/TOTAL]\n"
            "  --tc, --comment TEXT   --tg, --genre NAME, or an ID3v1 genre number 0..191\n"
            "                         (any other number is refused)\n"
            "  --ti, --cover FILE     front cover picture (JPEG, PNG, GIF, BMP, WebP; up to\n"
            "                         16 MiB)\n"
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
            "  --outdir DIR     write the outputs into DIR (also --out-dir); an input\n"
            "                   given by a relative path keeps its folders below DIR\n"
            "                   (a/b.wav: DIR/a/b.mp3)\n"
            "  --files-from LIST  read input paths from LIST (up to 64 MiB), one a line\n"
            "                   ('-' for standard input), after those on the command line\n"
            "  --skip-existing  leave an input whose output already exists (outputs\n"
            "                   appear only once complete, so a batch run again resumes)\n"
            "  --overwrite      let outputs mp3enc names replace existing MP3 files\n"
            "  --summary-json FILE  write each input's result (done, skipped, failed and\n"
            "                   why) as JSON\n"
            "  -j N             encode N files at once (default: one per core)\n"
            "\n"
            "Messages:\n"
            "  -S               no progress display\n"
            "  --quiet, --silent  errors only\n"
            "  --help           this text\n"
            "  --version        the version\n"
            "\n"
            "lame's options with no effect here: --nohist, --priority N, --disptime N,\n"
            "--flush, --brief, --verbose, --license, --vbr-new, --vbr-old, -k, -Y,\n"
            "--mp3input, -T, --id3v2-utf16, --id3v2-latin1.\n"
            "Refused, with the option to use instead: -m f, --buffer-constraint,\n"
            "--freeformat, --mp1input, --mp2input, --lowpass-width, --highpass-width,\n"
            "--nogap, --nogapout, --nogaptags, --ignore-tag-errors, --comp with -V or\n"
            "--abr, and lame's presets of low sampling rates.\n"
            "\n"
            "Output sample rate (without --resample): a source at 8, 11.025, 12, 16, 22.05\n"
            "or 24 kHz is encoded at its own rate, one between them at the next lower (two\n"
            "channels at 8 kbit/s at 12 kHz at most), one from 32 kHz up at the nearest of\n"
            "32, 44.1 and 48 kHz; at the perceptual levels low bitrates lower the latter to\n"
            "the rate that measured best: two channels at -b/--abr 8-32 to 12 kHz, 40-48 to\n"
            "16 kHz, 56-64 to 24 kHz, 80 to 32 kHz; one channel at 8-16 to 11.025 kHz, 24\n"
            "to 12 kHz, 32 to 16 kHz, 40-56 to 24 kHz; -V 7 to 9 of two channels to 32 kHz,\n"
            "of one channel -V 8 to 24 kHz, -V 9 to 22.05 kHz.  Level 9 resamples every\n"
            "other rate to the nearest MPEG-1 rate.\n"
            "Exit status: 0 when every file was encoded or skipped, 1 when any failed (the\n"
            "others are still encoded), 2 for a usage error.\n",
            kDefaultQuality, kDefaultPerceptualQuality, kDefaultPerceptualQuality);
}

// Gives the constant bitrate for a number of encoded channels and an output rate. An explicit
// bitrate comes first and is returned unchanged whatever the rate; then the ratio of --comp; then
// a default that depends on the channel count alone. A bitrate of 0 and a compression of 0 both
// mean not given.
int Options::effective_kbps(int channels_encoded, int rate) const {
    if (bitrate_kbps) return bitrate_kbps;
    if (compression > 0) {
        // Bits per second of 16-bit PCM divided by the ratio, in kbit/s. Two channels at 44100 Hz
        // with --comp 11 give 44100 * 16 * 2 / 11 / 1000, about 128.3, for which 128 is the
        // nearest entry.
        const double want = rate * 16.0 * channels_encoded / compression / 1000;
        // Picks the table: rates below 32000 Hz use kLowBitrates, the others kBitrates. Only one
        // of the two loops below can change `best`, because each tests `low`.
        const bool low = rate < 32000;
        int best = low ? kLowBitrates[0] : kBitrates[0];
        // The comparison is strict, so a tie keeps the smaller bitrate: a wanted 36 lies 4 from
        // both 32 and 40 and gives 32.
        for (int b : kBitrates)
            if (!low && fabs(b - want) < fabs(best - want)) best = b;
        // Low rates don't all allow the whole table, so entries above the encoder's maximum for
        // this rate are passed over even when they are nearer to the wanted value.
        for (int b : kLowBitrates)
            if (low && b <= mp3enc_max_bitrate_kbps(rate) && fabs(b - want) < fabs(best - want)) best = b;
        return best;
    }
    return channels_encoded == 1 ? kDefaultMonoKbps : kDefaultStereoKbps;
}

// Lists the genres by name, not by number: the pairs hold the UTF-8 name first, so the sort
// compares names byte by byte. The number is looked up through genreIndex and so matches what
// --genre takes.
void print_genres(FILE* to) {
    const TagLib::StringList names = TagLib::ID3v1::genreList();
    std::vector<std::pair<std::string, int>> sorted;
    for (const TagLib::String& g : names) sorted.push_back({g.to8Bit(true), TagLib::ID3v1::genreIndex(g)});
    std::sort(sorted.begin(), sorted.end());
    for (const auto& g : sorted) fprintf(to, "%3d %s\n", g.second, g.first.c_str());
}

ParseResult parse_options(int argc, char** argv, Options* opt, std::string* message) {
    std::vector<std::string> listed;  // from --files-from
    // have_list is kept apart from `listed` because a list with no lines in it still makes a
    // batch, while no list and no input is an error. list_from_stdin remembers that the list has
    // used up standard input.
    bool have_list = false, list_from_stdin = false;
    // have_bitrate means -b itself was given. A preset may also fill opt->bitrate_kbps, and that
    // value must not be taken for the floor of -V or --abr, nor reported as a clash of -b with
    // --comp.
    bool have_out_dir = false, have_bitrate = false, have_cbr = false, want_raw = false;
    // Stays -1 until a --preset is seen. It is applied after the loop and only where no level was
    // chosen, so -q, -h and -f win over the preset whether they stand before or after it.
    int preset_quality = -1;
    std::string raw_only;  // a headerless-input option given, for the check that -r is there
    // Decibels add up, so repeated --gain options are summed here and turned into one factor after
    // the loop.
    double gain_db = 0;
    // In Hz, 0 when not given. It is used only for -r without a rate from --raw.
    int raw_rate = 0;  // -s
    bool downmix = false;  // -a: two channels mixed down (-m m: lame's raw input is mono)
    // Written so that a check can record its message and leave in one statement, return fail(...).
    auto fail = [&](const std::string& m) {
        *message = m;
        return ParseResult::usage_error;
    };
    // -h alone is the help; with anything else it is lame's -q 2.
    if (argc == 2 && strcmp(argv[1], "-h") == 0) return ParseResult::help;
    // The words after each -o, which lame's habit and other tools' differ on
    // (getopt moves the words, not the strings).
    std::vector<const char*> after_o;
    // This has to run before getopt_long reorders argv, while each word still stands beside its
    // -o. An -o that is the last argument has no word to record, and the scan ends at "--", after
    // which everything is an operand. Only the separate spelling "-o" is matched.
    for (int i = 1; i + 1 < argc && strcmp(argv[i], "--") != 0; ++i)
        if (strcmp(argv[i], "-o") == 0) after_o.push_back(argv[i + 1]);
    // getopt_long keeps no copy of the tables, and the option names below are read through `index`
    // from the same vector, so both must live, unchanged, until the loop ends.
    std::vector<struct option> longs;
    std::string shorts;
    build_tables(&longs, &shorts);
    // Noted in the loop and answered after it, so that a wrong option elsewhere is still reported
    // and files given along with them can be refused.
    bool help = false, version = false;
    // With opterr at 0 getopt_long prints nothing itself; errors come back as ':' or '?' and are
    // worded here.
    opterr = 0;
    optind = 1;
    for (;;) {
        // getopt_long sets index for long options only. Starting each round at -1 is what tells a
        // short option apart, so that `name` is built from the letter and not from some row of the
        // table.
        int index = -1;
        const int got = getopt_long(argc, argv, shorts.c_str(), longs.data(), &index);
        if (got == -1) break;
        const int c = short_id(got);
        // The option as typed, for messages: getopt_long has moved past it
        // (and moved the arguments it skipped behind it).
        const std::string typed = optind >= 1 && optind <= argc ? std::string(argv[optind - 1]) : std::string();
        // Its name, for messages about its value.
        const std::string name = index >= 0 ? "--" + std::string(longs[(size_t)index].name)
                                            : std::string("-") + (char)(got < 256 ? got : '?');
        // An option without a value and one with an empty value both give "" here; the cases for
        // which an empty value makes no sense test for it themselves.
        const std::string v = optarg ? std::string(optarg) : std::string();
        long n = 0;
        double x = 0;
        // Nothing is left to do for these: getopt_long has already consumed a value that belongs
        // to the option.
        if (c >= kNoEffectBase && c < kNoEffectBase + (int)count_of(kNoEffect)) continue;
        if (c >= kRefusedBase && c < kRefusedBase + (int)count_of(kRefused)) {
            const Refused& r = kRefused[c - kRefusedBase];
            return fail(dashed(r.name) + ": " + r.instead);
        }
        switch (c) {
            case kHelp:
                help = true;
                break;
            case kVersion:
                version = true;
                break;
            case ':': {
                // For a short option optopt is its letter. For a long one it is the id, 256 or
                // more, which can't be shown as a character, so the word as typed is named
                // instead.
                const std::string missing = optopt && optopt < 256 ? std::string("-") + (char)optopt : typed;
                return fail("option " + missing + " needs a value");
            }
            case '?': {
                // An unknown letter is in optopt, which also names the right one inside a group
                // such as -tz. Long options come here with optopt at 0 or at an id, for instance
                // when a value is attached to one that takes none, and are shown as typed.
                if (optopt && optopt < 256) return fail(std::string("unknown option '-") + (char)optopt + "'");
                return fail("unknown option '" + typed + "'");
            }
            case 'b': {
                // The range 1 to 1000 is a coarse bound for the conversion; is_bitrate makes the
                // real choice. Which of the two tables applies isn't known yet, so the message
                // lists both.
                if (!parse_int(v, 1, 1000, &n) || !is_bitrate(n))
                    return fail("bitrate '" + v + "' is not one of 32 40 48 56 64 80 96 112 128 160 192 224 256 320 (32000 Hz "
                                "and above) or 8 16 24 32 40 48 56 64 80 96 112 128 144 160 (below)");
                opt->bitrate_kbps = (int)n;
                have_bitrate = true;
                break;
            }
            case 'B':
                if (!parse_int(v, 1, 1000, &n) || !is_bitrate(n))
                    return fail("-B: bitrate '" + v + "' is not one of the bitrates of -b (see mp3enc --help)");
                // Meaningful only with a variable or average bitrate. The mode may be chosen by a
                // later option, so that check waits until the loop is done.
                opt->max_kbps = (int)n;
                break;
            case 'F':
                opt->floor_in_silence = true;
                break;
            case 'p':
                opt->crc = true;
                break;
            case kNoRes:
                // --nores sets its value unconditionally, while --strictly-enforce-ISO below takes
                // effect only if the reservoir is still full. Given together, in either order,
                // they end as no reservoir.
                opt->reservoir = ENCODER_RESERVOIR_NONE;
                break;
            case kStrictIso:
                if (opt->reservoir == ENCODER_RESERVOIR_FULL) opt->reservoir = ENCODER_RESERVOIR_ISO;
                break;
            case kCbr:
                // Changes no setting; it is kept so that a contradicting -V, --abr, --vbr or
                // preset can be refused wherever it stands.
                have_cbr = true;
                break;
            case kComp:
                if (!parse_double(v, 1, 1000, &x)) return fail("--comp needs a compression ratio from 1 to 1000, not '" + v + "'");
                opt->compression = x;
                break;
            case 'm':
                if (v == "f") return fail("-m f: mid/side on every frame is not built; give -m j (mid/side chosen frame by frame)");
                if (v.size() != 1 || !strchr("sjdmlr", v[0]))
                    return fail("mode '" + v + "' is not one of s (stereo), j (joint stereo), d (dual channel), m (mono), "
                                "l or r (that channel as mono)");
                // For the rest of the program l and r are mono with one channel selected: 0 is
                // left, 1 is right, and -1 means no selection. Any other mode writes -1 again, so
                // the last -m counts as a whole.
                opt->mode = v[0] == 'l' || v[0] == 'r' ? 'm' : v[0];
                // An earlier -a is cancelled. The difference matters for -r: "-r -m m" reads a
                // one-channel input, while "-r -a" reads two channels and mixes them.
                downmix = false;
                opt->path.select = v[0] == 'l' ? 0 : v[0] == 'r' ? 1 : -1;
                break;
            case 'a':
                opt->mode = 'm';
                downmix = true;
                break;
            case 'h':
            case 'f':
                // -h reaches this point only with other arguments beside it. -h, -f and -q write
                // the same field, so the last of them wins.
                opt->quality = c == 'h' ? 2 : 7;
                break;
            case 'q':
                if (!parse_int(v, 0, 9, &n))
                    return fail("-q needs a quality level from 0 (best) to 9 (the reference encoder), not '" + v +
                                "' (--quiet is the option for fewer messages)");
                opt->quality = (int)n;
                break;
            case 'V':
            case 'v':
                if (c == 'v') x = 4;
                else if (!parse_double(v, 0, 9.999, &x)) return fail("-V needs a quality from 0 to 9, not '" + v + "'");
                opt->rate_mode = ENCODER_RATE_VBR;
                // Rounds to the nearest level with halves going down, since a lower number is the
                // better quality: 2.5 gives ceil(2.0) = 2 and 2.6 gives ceil(2.1) = 3. Plain
                // rounding would send 2.5 to 3.
                opt->rate_value = (int)ceil(x - 0.5);
                break;
            case kAbr:
                if (!parse_int(v, 8, 320, &n))
                    return fail("--abr needs a mean bitrate from 8 to 320 kbit/s, not '" + v + "'");
                opt->rate_mode = ENCODER_RATE_ABR;
                // rate_value means different things by mode, a quality level for ENCODER_RATE_VBR
                // and kbit/s for ENCODER_RATE_ABR, so mode and value must be set together, as each
                // case here does.
                opt->rate_value = (int)n;
                break;
            case kPreset: {
                // getopt_long delivers one word per option, so the second word of "cbr 192" is
                // fetched from argv by hand. Moving optind past it is essential, or the 192 would
                // be read next as an input file. The messages below quote v, the first word as it
                // was typed.
                std::string p = v;
                // lame's two-word forms: --preset cbr 192, --preset fast standard.
                if ((p == "cbr" || p == "fast") && optind < argc) p += std::string(" ") + argv[optind++];
                // Makes the names independent of case. The cast is needed because tolower is
                // undefined for the negative values a plain char can hold.
                for (char& ch : p) ch = (char)tolower((unsigned char)ch);
                // "fast" chose a faster routine of lame's variable bitrate;
                // it is lame's default routine now.
                if (p.compare(0, 5, "fast ") == 0) p = p.substr(5);
                // lame's presets are quality targets of its variable bitrate;
                // insane is its constant 320 kbit/s.
                if (p == "medium" || p == "standard" || p == "extreme") {
                    // "fast " has been removed by now, so "--preset fast standard" arrives here as
                    // "standard" and becomes variable bitrate at level 2.
                    opt->rate_mode = ENCODER_RATE_VBR;
                    opt->rate_value = p == "medium" ? 4 : p == "standard" ? 2 : 0;
                } else if (p == "insane") {
                    // Setting the mode back to ENCODER_RATE_CONFIG lets this preset replace an
                    // earlier -V or --abr instead of turning 320 into something beside it.
                    opt->rate_mode = ENCODER_RATE_CONFIG;
                    opt->bitrate_kbps = 320;
                } else if (parse_int(p, 32, 320, &n)) {
                    // A bare number is a mean, so any whole number from 32 to 320 will do, 190 for
                    // example; the cbr form below needs an entry of the bitrate tables.
                    opt->rate_mode = ENCODER_RATE_ABR;
                    opt->rate_value = (int)n;
                } else if (p.compare(0, 4, "cbr ") == 0 && parse_int(p.substr(4), 32, 320, &n)) {
                    if (!is_bitrate(n)) return fail("--preset cbr " + p.substr(4) + ": not one of the bitrates of -b");
                    opt->rate_mode = ENCODER_RATE_CONFIG;
                    opt->bitrate_kbps = (int)n;
                } else {
                    // Only decides between two messages: a name known from lame gets advice on
                    // what to give instead, any other gets the list of valid presets.
                    for (const char* low : kLowRatePresets)
                        if (p == low)
                            return fail("--preset " + v + " is lame's preset for low sampling rates (not built); give "
                                        "-m m -b 56 for speech, or --abr KBPS");
                    return fail("preset '" + v + "' is not one of medium, standard, extreme, insane, cbr KBPS or a "
                                "bitrate from 32 to 320 kbit/s");
                }
                preset_quality = kDefaultPerceptualQuality;
                break;
            }
            case kVbr:
                // Kept apart from rate_mode, which stays at ENCODER_RATE_CONFIG for the reference
                // encoder. The checks after the loop rely on that to refuse --vbr together with -V
                // or --abr.
                opt->vbr = true;
                break;
            case 'o':
                break;  // every stream is marked a copy (not original) already
            case 'c':
                opt->header_bits |= kHeaderCopyright;
                break;
            case 'e':
                // None, 50/15 microseconds, CCITT J.17 (the code 2 is reserved).
                if (v != "n" && v != "5" && v != "c")
                    return fail("-e needs n (none), 5 (50/15 microseconds) or c (CCITT J.17), not '" + v + "'");
                // The low two bits hold the emphasis and are cleared first, so a repeated -e
                // replaces the former value instead of mixing with it: 1 followed by 3 gives 3,
                // and "n" gives 0. The other header bits are kept.
                opt->header_bits = (uint8_t)((opt->header_bits & ~3) | (v == "n" ? 0 : v == "5" ? 1 : 3));
                break;
            case 'S':
                // Applies only at the normal level, so -S after --quiet doesn't bring the ordinary
                // messages back.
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
            case kOutDir:
                if (v.empty()) return fail("--outdir needs a folder");
                opt->out_dir = v;
                // Needed beside out_dir to make the run a batch: with --outdir two words are two
                // inputs, not INPUT and OUTPUT.
                have_out_dir = true;
                break;
            case kOverwrite:
                opt->overwrite = true;
                break;
            case kRaw: {
                const size_t colon = v.find(':');
                long rate = 0, ch = 0;
                if (colon == std::string::npos)
                    return fail("--raw needs RATE:CHANNELS, for instance 44100:2, not '" + v + "'");
                // "44100:2" splits into "44100" and "2". Both parts are checked before either is
                // stored.
                const std::string r = v.substr(0, colon), k = v.substr(colon + 1);
                if (!parse_int(r, 1000, 768000, &rate))
                    return fail("--raw: the sample rate '" + r + "' is not a number of Hz from 1000 to 768000");
                if (!parse_int(k, 1, 2, &ch))
                    return fail("--raw: the channel count '" + k + "' is not 1 or 2");
                // A rate above 0 is what marks the input as headerless, here and in the rest of
                // the program; the other raw fields alone don't.
                opt->raw.rate = (int)rate;
                opt->raw.channels = (int)ch;
                break;
            }
            case 'r':
                // Just noted, because the rate and the channel count that -r stands for depend on
                // -s and -m, which may come later.
                want_raw = true;
                break;
            case 's':
                // Values below 1000 are kHz, so the range has to be checked again after the
                // conversion: 44.1 becomes 44100 and passes, while 800 becomes 800000 and is
                // refused as above 768000. 1000 itself is taken as Hz.
                if (!parse_double(v, 1, 768000, &x) || (x < 1000 ? x * 1000 : x) < 1000 || (x < 1000 ? x * 1000 : x) > 768000)
                    return fail("-s needs the input's sample rate in kHz (44.1) or Hz, not '" + v + "'");
                // The product may fall a hair below a whole number in binary floating point;
                // lround keeps that from losing 1 Hz, as a plain cast would.
                raw_rate = (int)lround(x < 1000 ? x * 1000 : x);
                raw_only = name;
                break;
            case kBitwidth:
                // The remainder test leaves 8, 16, 24 and 32 out of the range 8 to 32.
                if (!parse_int(v, 8, 32, &n) || n % 8 != 0)
                    return fail("--bitwidth needs 8, 16, 24 or 32, not '" + v + "'");
                opt->raw.bits = (int)n;
                raw_only = "--bitwidth";
                break;
            case kSigned:
            case kUnsigned:
                // Unsigned samples are limited to 8 bits, but --bitwidth may still follow, so the
                // combination is checked after the loop.
                opt->raw.is_signed = c == kSigned;
                raw_only = name;
                break;
            case kLittleEndian:
            case kBigEndian:
            case 'x':
                // -x flips the order set so far, so a second -x undoes the first and -x after
                // --big-endian gives little-endian. The two long options set the order outright.
                opt->raw.big_endian = c == kBigEndian || (c == 'x' && !opt->raw.big_endian);
                raw_only = name;
                break;
            case kScale:
            case kScaleL:
            case kScaleR:
                if (!parse_double(v, -1e6, 1e6, &x)) return fail(name + " needs a number to multiply by, not '" + v + "'");
                // Factors multiply what is already there, so the options combine: "--scale 0.5
                // --scale-r 0.5" multiplies the left channel by 0.5 and the right by 0.25. --scale
                // passes both tests; --scale-l and --scale-r each pass one. Negative factors are
                // accepted and invert the signal.
                if (c != kScaleR) opt->path.scale[0] *= x;
                if (c != kScaleL) opt->path.scale[1] *= x;
                break;
            case kGain:
                if (!parse_double(v, -20, 12, &x)) return fail("--gain needs decibels from -20 to 12, not '" + v + "'");
                gain_db += x;
                break;
            case kSwapChannel:
                opt->path.swap = true;
                break;
            case kIgnoreLength:
                opt->path.ignore_length = true;
                break;
            case kLowpass:
            case kHighpass:
                if (!parse_freq(v, &x))
                    return fail(name + " needs a frequency in kHz (below 50) or Hz, not '" + v + "'");
                (c == kLowpass ? opt->path.lowpass_hz : opt->path.highpass_hz) = x;
                break;
            case kResample:
                // A failed parse stops the test before x is looked at. Rounding comes first
                // because 44.1 * 1000 needn't be exactly 44100; "22" means 22000 Hz, which isn't a
                // rate of Layer III, and is refused.
                if (!parse_freq(v, &x) || !is_stream_rate(lround(x)))
                    return fail("--resample: '" + v + "' is not one of 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 kHz");
                opt->path.resample_hz = (int)lround(x);
                break;
            case kFilesFrom: {
                std::string data, why;
                if (v.empty()) return fail("--files-from needs a file name ('-' for standard input)");
                // Set before the read, and used at the end to refuse '-' as an input, whose data
                // would already be gone.
                if (v == "-") list_from_stdin = true;
                if (!read_all(v, kMaxListBytes, &data, &why))
                    return fail("--files-from: cannot read " + (v == "-" ? std::string("standard input") : v) +
                                ": " + why);
                // Paths are appended, so several --files-from options add up in the order given.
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
                // The keys in these cases are TagLib's property names, which is why the year goes
                // under DATE and the track under TRACKNUMBER.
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
                // Without a slash, substr(0, npos) is the whole value. "3/12" passes, "12/3" is
                // refused since the total is below the number, and "3/" fails because parse_int
                // refuses the empty part.
                if (!parse_int(v.substr(0, slash), 1, 9999, &n) ||
                    (slash != std::string::npos && (!parse_int(v.substr(slash + 1), 1, 9999, &total) || total < n)))
                    return fail("--tn: track '" + v + "' is not a number or NUMBER/TOTAL");
                opt->tags.set("TRACKNUMBER", v);
                break;
            }
            case kGenre: {
                // A number (sign and digits) is always an ID3v1 genre number.
                const size_t digits = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
                // A sign counts as part of a number only when digits follow, so "-" alone is a
                // name, as is "80s". "-1" is a number and gets the message about genre numbers
                // instead of being stored as a name.
                if (v.size() > digits && v.find_first_not_of("0123456789", digits) == std::string::npos) {
                    // A number that fails to parse and one without a genre both end as an empty
                    // string, which one test then catches. "17" gives the name Rock, and it is the
                    // name that is stored.
                    const TagLib::String g = parse_int(v, 0, 255, &n) ? TagLib::ID3v1::genre((int)n) : TagLib::String();
                    if (g.isEmpty())
                        return fail("--tg: genre number " + v + " is not an ID3v1 genre (0 to 191); give its name");
                    opt->tags.set("GENRE", g.to8Bit(true));
                } else {
                    opt->tags.set("GENRE", v);
                }
                break;
            }
            case kCover: {
                std::string data, why;
                if (!read_all(v, kMaxCoverBytes, &data, &why)) return fail("--ti: cannot read the picture " + v + ": " + why);
                Picture p;
                p.data.assign(data.begin(), data.end());
                // The type is taken from the bytes of the picture, not from the file's name, so a
                // file with the wrong extension still gets the right type and a file that is no
                // picture is refused.
                p.mime = picture_mime(p.data);
                if (p.mime.empty()) return fail("--ti: " + v + " is not a JPEG, PNG, GIF, BMP or WebP picture");
                // Assigns the list instead of adding to it, so of several --cover options the last
                // one counts.
                opt->tags.pictures = {p};
                break;
            }
            case kNoReplayGain:
                opt->replaygain = false;
                break;
            case kReplayGainFast:
                // In a build without the analysis this quietly stays off, since it asks only for
                // the default; the options below ask for something the build can't do and are
                // refused.
                opt->replaygain = kReplayGainBuilt;
                break;
            case kClipDetect:
            case kReplayGainAccurate:
                if (!kReplayGainBuilt) return fail(typed + kNoReplayGainBuilt);
                opt->replaygain = true;
                opt->true_peak = true;  // the clipping report needs it too
                // Once set, the clipping report stays on: --replaygain-accurate after --clipdetect
                // doesn't clear it.
                opt->clipdetect = opt->clipdetect || c == kClipDetect;
                break;
            case kDecode:
                if (!kDecoderBuilt)
                    return fail("--decode: this build has no decoder (libmpg123); give the file to ffmpeg -i IN.mp3 OUT.wav");
                opt->decode = true;
                break;
            case kAddId3v1:
                opt->id3v1 = true;
                break;
            case kId3v1Only:
                // The tag options write both switches or just one of them and are applied in
                // order, so --id3v1-only followed by --add-id3v2 ends with both tags.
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
                // Without '=' the id would be the whole value, so that is tested along with the
                // length; later code relies on exactly four characters.
                if (eq == std::string::npos || id.size() != 4)
                    return fail("--tv needs ID=TEXT with a four-letter frame ID (TXXX=DESCRIPTION=TEXT), not '" + v + "'");
                // Cuts at the first '=' only, so the text itself may contain more of them.
                std::string value = v.substr(eq + 1), key;
                if (id == "TXXX") {
                    const size_t eq2 = value.find('=');
                    // For "TXXX=MOOD=calm" the value is now "MOOD=calm", which gives the key MOOD
                    // and the text calm. An empty description is refused because it would leave no
                    // key.
                    if (eq2 == std::string::npos || eq2 == 0) return fail("--tv TXXX needs TXXX=DESCRIPTION=TEXT, not '" + v + "'");
                    key = value.substr(0, eq2);
                    value = value.substr(eq2 + 1);
                    const std::string upper = TagLib::String(key, TagLib::String::UTF8).upper().to8Bit(true);
                    // Property keys are kept in capitals, so a description typed otherwise is
                    // remembered beside its key: "Mood" is stored under MOOD with "Mood" as its
                    // spelling.
                    if (upper != key) opt->tags.descriptions[upper] = key;
                    key = upper;
                } else if (id == "COMM") {
                    key = "COMMENT";
                } else {
                    // The field TagLib writes as this frame.
                    TagLib::ID3v2::TextIdentificationFrame frame(TagLib::ByteVector(id.c_str(), 4), TagLib::String::UTF8);
                    frame.setText(TagLib::String(value, TagLib::String::UTF8));
                    // TagLib does the translation: a frame built with the given ID reports which
                    // property it stands for, such as CONDUCTOR for TPE3. IDs that don't begin
                    // with T aren't text frames and get an empty map.
                    const TagLib::PropertyMap props = id[0] == 'T' ? frame.asProperties() : TagLib::PropertyMap();
                    // Only a frame that maps to exactly one property gives a usable key. None or
                    // several leave the key empty, and the option is refused by the next line.
                    if (props.size() == 1) key = props.begin()->first.to8Bit(true);
                    if (key.empty()) return fail("--tv: " + id + " is not a text frame this program writes (TXXX=DESCRIPTION=TEXT is)");
                }
                opt->tags.set(key, value);
                break;
            }
            case kGenreList:
                // Returns at once, so options after --genre-list aren't looked at, unlike with
                // --help and --version.
                return ParseResult::genre_list;
            case kSpaceId3v1:
                opt->id3v1_spaces = true;
                break;
            case kAlbumGain:
                if (!kReplayGainBuilt) return fail(typed + kNoReplayGainBuilt);
                opt->album_gain = true;
                break;
            default:
                // Also catches an id that is in the tables but has no case here, so an option half
                // added is reported instead of ignored.
                return fail("unknown option '" + typed + "'");
        }
    }
    // Must come before the checks below, which ask effective_quality() and would otherwise not see
    // the preset's level.
    if (opt->quality < 0 && preset_quality >= 0) opt->quality = preset_quality;
    // A bare stream (-t) has no ReplayGain unless it is asked for.
    if (opt->no_tag && !opt->true_peak && !opt->album_gain) opt->replaygain = false;
    // Depends on the line before it: -t alone turns the analysis off, but not when --album-gain is
    // given, so reaching this with replaygain off comes from --noreplaygain or from a build
    // default, not from -t.
    if (opt->album_gain && !opt->replaygain) return fail("--album-gain needs the ReplayGain analysis that --noreplaygain turns off");
    if (have_bitrate && opt->compression > 0) return fail("-b and --comp both give the bitrate; give one of them");
    if (opt->compression > 0 && opt->rate_mode != ENCODER_RATE_CONFIG)
        return fail("--comp gives a constant bitrate; with -V, --abr or a variable-bitrate --preset give -b KBPS for "
                    "the least bitrate of a frame");
    // As lame: -b with -V or --abr is the frames' floor, -B their ceiling.
    if (opt->rate_mode != ENCODER_RATE_CONFIG) {
        // The same -b that sets a constant bitrate becomes the least one here. A bitrate that came
        // from a preset isn't taken over, as have_bitrate is false for it.
        if (have_bitrate) opt->min_kbps = opt->bitrate_kbps;
        // 0 means not given, so the comparison needs both. Equal limits are allowed.
        if (opt->min_kbps && opt->max_kbps && opt->min_kbps > opt->max_kbps)
            return fail("-b " + std::to_string(opt->min_kbps) + " (the least bitrate of a frame) is above -B " +
                        std::to_string(opt->max_kbps) + " (the largest)");
    } else if (opt->max_kbps || opt->floor_in_silence) {
        // Reached with a constant bitrate. If both options were given, the message names -B.
        return fail(std::string(opt->max_kbps ? "-B" : "-F") + " limits the bitrate of -V or --abr; for a constant "
                    "bitrate give -b KBPS alone");
    }
    // Asks effective_quality() and not the quality field, which may still be negative when no
    // level was given.
    if ((opt->crc || opt->reservoir != ENCODER_RESERVOIR_FULL) && opt->effective_quality() == ENCODER_QUALITY_REFERENCE)
        return fail(std::string(opt->crc ? "-p" : opt->reservoir == ENCODER_RESERVOIR_NONE ? "--nores"
                                                                                          : "--strictly-enforce-ISO") +
                    " is built on the perceptual levels: give -q 0 to 8 (level 9, the reference encoder, writes its "
                    "frames one way only)");
    // Presets of constant bitrate, insane and cbr KBPS, leave rate_mode at ENCODER_RATE_CONFIG and
    // therefore go together with --cbr.
    if (have_cbr && (opt->rate_mode != ENCODER_RATE_CONFIG || opt->vbr))
        return fail("--cbr (constant bitrate) contradicts -V, --abr, --vbr or a variable-bitrate --preset");
    if (opt->vbr && opt->rate_mode != ENCODER_RATE_CONFIG)
        return fail("--vbr (the reference encoder's variable bitrate) cannot be combined with -V, --abr or a "
                    "variable-bitrate --preset");
    // With the check after it this ties each kind of variable bitrate to its encoder: --vbr to the
    // reference level, -V and --abr to the perceptual levels. Constant bitrate passes both.
    if (opt->vbr && opt->effective_quality() != ENCODER_QUALITY_REFERENCE)
        return fail("--vbr is the reference encoder's variable bitrate (level 9), not -q " +
                    std::to_string(opt->effective_quality()) + "; the perceptual levels take -V or --abr");
    if (opt->rate_mode != ENCODER_RATE_CONFIG && opt->effective_quality() == ENCODER_QUALITY_REFERENCE)
        return fail(std::string(opt->rate_mode == ENCODER_RATE_VBR ? "-V" : "--abr") +
                    " needs a perceptual level -q 0 to 8: level 9, the reference encoder, has constant bitrate "
                    "and --vbr only");
    // The output rate's rule (encoded_rate).
    opt->path.mpeg1_only = opt->effective_quality() == ENCODER_QUALITY_REFERENCE;
    // A resample_hz of 0 means that no rate was asked for and passes; 32000 is the lowest rate
    // accepted here.
    if (opt->path.mpeg1_only && opt->path.resample_hz > 0 && opt->path.resample_hz < 32000)
        return fail("--resample below 32 kHz needs a perceptual level -q 0 to 8: level 9, the reference encoder, "
                    "writes MPEG-1 only");
    // Fills one rule for inputs of one channel and one for inputs of two, as the input isn't open
    // yet. The 44100 handed to effective_kbps below has no influence: that function uses the rate
    // only for --comp, and --comp takes the branch that gives 0.
    for (int i = 0; i < 2; ++i) {
        // The channels encoded: -m gives them, else the input's.
        const int ch = opt->mode == 'm' ? 1 : opt->mode ? 2 : i + 1;
        Mp3EncSettings& r = opt->path.rate_rule[i];
        // Sets the whole structure to its defaults, so it has to come before the fields assigned
        // below.
        mp3enc_settings_init(&r);
        r.channels = ch;
        r.mode = ch == 1 ? MP3ENC_MODE_MONO : MP3ENC_MODE_JOINT;
        r.quality = opt->effective_quality();
        r.rate_mode = opt->rate_mode == ENCODER_RATE_VBR ? MP3ENC_VBR : opt->rate_mode == ENCODER_RATE_ABR ? MP3ENC_ABR : MP3ENC_CBR;
        r.vbr_quality = opt->rate_value;
        // --comp picks its bitrate from the output rate: none lowers it.
        r.bitrate_kbps = opt->rate_mode == ENCODER_RATE_ABR ? opt->rate_value
                         : opt->compression > 0         ? 0
                                                        : opt->effective_kbps(ch, 44100);
    }
    // A rate from --raw has precedence. Otherwise "-r -s 48" gives 48000 and -r alone 44100.
    if (want_raw && opt->raw.rate == 0) opt->raw.rate = raw_rate ? raw_rate : 44100;
    // Plain -m m with -r declares the input itself to be mono. With -m l or -m r, where select is
    // 0 or 1, and with -a, two channels must still be read, to pick one of them or to mix them.
    if (want_raw && opt->mode == 'm' && opt->path.select < 0 && !downmix) opt->raw.channels = 1;
    // Comes after -r has had its chance to set the rate, so a rate of 0 here means neither -r nor
    // --raw was given. raw_only holds the last such option and names it in the message.
    if (opt->raw.rate == 0 && !raw_only.empty())
        return fail(raw_only + " is for headerless input: add -r (lame's raw input) or --raw RATE:CHANNELS");
    if (opt->raw.bits != 8 && !opt->raw.is_signed) return fail("--unsigned is for 8-bit input only (--bitwidth 8)");
    if (gain_db != 0) {
        // Decibels become an amplitude factor, 10^(dB/20): 6 dB is about 1.995 and -20 dB is 0.1.
        // It is applied on top of the --scale factors, the same for both channels.
        opt->path.scale[0] *= pow(10.0, gain_db / 20);
        opt->path.scale[1] *= pow(10.0, gain_db / 20);
    }
    // A lowpass of 0 means none and skips the test. Equal frequencies are refused as well, since
    // hardly any band would be left between the filters.
    if (opt->path.lowpass_hz > 0 && opt->path.highpass_hz >= opt->path.lowpass_hz)
        return fail("--highpass must be below --lowpass");

    std::vector<std::string> pos;
    // getopt_long has moved the words that aren't options to the end of argv, so all of them stand
    // from optind on, in their original order.
    for (int i = optind; i < argc; ++i) pos.push_back(argv[i]);
    if (help || version) {
        // Nothing is encoded: files given with it would be lost silently.
        if (!pos.empty() || have_list)
            return fail(std::string(help ? "--help" : "--version") + " encodes nothing; give it without files");
        return help ? ParseResult::help : ParseResult::version;
    }
    // An empty list is a batch with nothing to do; no list and no input is
    // a mistake.
    if (pos.empty() && !have_list) return fail("no input file given");
    // Kept for the caller too: main prints a batch summary for a list even when it names a single
    // file.
    opt->files_from = have_list;
    // As lame: one or two words are INPUT [OUTPUT]; three or more, --outdir
    // or --files-from make a batch.
    const bool batch = have_list || have_out_dir || pos.size() >= 3;
    // Two words count as INPUT and OUTPUT only outside a batch. A single word takes the other
    // branch and leaves opt->output as it was.
    if (!batch && pos.size() == 2) {
        opt->inputs.push_back(pos[0]);
        opt->output = pos[1];
    } else {
        opt->inputs = pos;
        // Files from the command line come first, then those of the lists.
        opt->inputs.insert(opt->inputs.end(), listed.begin(), listed.end());
    }
    // lame's -o takes no value; other tools' -o DIR or -o FILE are read
    // right only where the word after it is an input that exists, or the
    // output.
    for (int i = optind; i < argc; ++i) {
        // Pointers are compared, not text, so only the very word that stood after -o matches, not
        // another argument spelled the same. In "mp3enc a.wav -o b.mp3" the word is the OUTPUT and
        // is let through; in "mp3enc -o out a.wav" it would be the input, no such file exists, and
        // the message below is given.
        for (const char* w : after_o) {
            if (argv[i] != w || (!batch && i == argc - 1 && pos.size() == 2) || w == std::string("-") || is_file(w))
                continue;
            return fail("-o marks the stream as not original (lame's flag) and takes no value, so '" + std::string(w) +
                        "' would be an input; for an output folder give --outdir " + w +
                        ", for an output file give it after the input (mp3enc IN.wav OUT.mp3)");
        }
    }
    for (const std::string& in : opt->inputs) {
        // Standard input can be read just once, so '-' must be the sole input, and it can't be one
        // at all when the list came from there.
        if (in == "-" && (opt->inputs.size() > 1 || list_from_stdin))
            return fail(list_from_stdin ? "standard input ('-') holds the --files-from list; it cannot be an input too"
                                        : "standard input ('-') can only be encoded on its own");
        if (in.empty()) return fail("an input file name is empty");
    }
    return ParseResult::ok;
}
