#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "options.h"

namespace {

const int kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

bool parse_int(const std::string& s, long lo, long hi, long* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long x = strtol(s.c_str(), &end, 10);
    if (*end != '\0' || x < lo || x > hi) return false;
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

}  // namespace

void print_help(FILE* to) {
    fprintf(to,
            "Usage: mp3enc [options] INPUT [OUTPUT]\n"
            "       mp3enc [options] [-o DIR] INPUT1 INPUT2 ...\n"
            "Encodes audio files (WAV, AIFF, FLAC, W64, RF64 and whatever else libsndfile\n"
            "reads) to MPEG-1 Layer III.  OUTPUT defaults to INPUT with the extension\n"
            "replaced by .mp3; '-' as INPUT reads a WAV stream from standard input, '-'\n"
            "as OUTPUT writes to standard output.  Several inputs are encoded in parallel,\n"
            "each beside its input or into DIR.  Two arguments are INPUT and OUTPUT when\n"
            "the second is '-', ends in .mp3 or is a device such as /dev/null.\n"
            "\n"
            "  -b KBPS          bitrate: 32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
            "                   (default 128); with --vbr the mean to aim at\n"
            "  -m s|j|d|m       stereo, joint stereo (default for two channels), dual\n"
            "                   channel, mono (two channels are mixed down; one channel\n"
            "                   goes to both with s, j and d)\n"
            "  --vbr            choose the bitrate frame by frame around -b\n"
            "  -o DIR           write the outputs into DIR\n"
            "  -j N             encode N files at once (default: one per core)\n"
            "  --raw RATE:CH    the input is headerless little-endian 16-bit PCM\n"
            "  --title TEXT, --artist TEXT, --album TEXT, --year TEXT, --track TEXT,\n"
            "  --comment TEXT   ID3v2 tag fields (default: the input's own metadata)\n"
            "  --no-tag         no Info/Xing frame (frame count, seek table, gapless\n"
            "                   delay and padding) at the start of the file\n"
            "  -q, --quiet      no progress or notes, errors only\n"
            "  --help           this text\n"
            "  --version        the version\n"
            "\n"
            "Sample rates other than 32000, 44100 and 48000 Hz are resampled to the\n"
            "nearest of them.  Exit status: 0 when every file was encoded, 1 when any\n"
            "failed (the others are still encoded), 2 for a usage error.\n");
}

ParseResult parse_options(int argc, char** argv, Options* opt, std::string* message) {
    std::vector<std::string> pos;
    bool only_positional = false;
    bool have_out_dir = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (only_positional || a == "-" || a.empty() || a[0] != '-') {
            pos.push_back(a);
            continue;
        }
        if (a == "--") {
            only_positional = true;
            continue;
        }
        // Split "--name=value" and "-bVALUE".
        std::string name = a, value;
        bool has_value = false;
        if (a.compare(0, 2, "--") == 0) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                has_value = true;
            }
        } else if (a.size() > 2) {
            name = a.substr(0, 2);
            value = a.substr(2);
            has_value = true;
        }
        auto take = [&](std::string* v) -> bool {
            if (has_value) {
                *v = value;
                return true;
            }
            if (i + 1 >= argc) {
                *message = "option " + name + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        auto flag = [&]() -> bool {
            if (has_value) {
                *message = "option " + name + " takes no value";
                return false;
            }
            return true;
        };
        std::string v;
        long n = 0;
        if (name == "--help" || name == "-h") {
            return ParseResult::help;
        } else if (name == "--version") {
            return ParseResult::version;
        } else if (name == "-b") {
            if (!take(&v)) return ParseResult::usage_error;
            bool ok = parse_int(v, 1, 1000, &n);
            if (ok) {
                ok = false;
                for (int b : kBitrates) ok = ok || b == n;
            }
            if (!ok) {
                *message = "bitrate '" + v + "' is not one of 32 40 48 56 64 80 96 112 128 160 192 224 256 320";
                return ParseResult::usage_error;
            }
            opt->bitrate_kbps = (int)n;
        } else if (name == "-m") {
            if (!take(&v)) return ParseResult::usage_error;
            if (v.size() != 1 || !strchr("sjdm", v[0])) {
                *message = "mode '" + v + "' is not one of s (stereo), j (joint stereo), d (dual channel), m (mono)";
                return ParseResult::usage_error;
            }
            opt->mode = v[0];
        } else if (name == "--vbr") {
            if (!flag()) return ParseResult::usage_error;
            opt->vbr = true;
        } else if (name == "-q" || name == "--quiet") {
            if (!flag()) return ParseResult::usage_error;
            opt->quiet = true;
        } else if (name == "--no-tag") {
            if (!flag()) return ParseResult::usage_error;
            opt->no_tag = true;
        } else if (name == "-j") {
            if (!take(&v)) return ParseResult::usage_error;
            if (!parse_int(v, 1, 1024, &n)) {
                *message = "-j needs a number of jobs from 1 to 1024, not '" + v + "'";
                return ParseResult::usage_error;
            }
            opt->jobs = (int)n;
        } else if (name == "-o") {
            if (!take(&v)) return ParseResult::usage_error;
            if (v.empty()) {
                *message = "-o needs a folder";
                return ParseResult::usage_error;
            }
            opt->out_dir = v;
            have_out_dir = true;
        } else if (name == "--raw") {
            if (!take(&v)) return ParseResult::usage_error;
            const size_t colon = v.find(':');
            long rate = 0, ch = 0;
            if (colon == std::string::npos || !parse_int(v.substr(0, colon), 1000, 768000, &rate) ||
                !parse_int(v.substr(colon + 1), 1, 64, &ch)) {
                *message = "--raw needs RATE:CHANNELS, for instance 44100:2, not '" + v + "'";
                return ParseResult::usage_error;
            }
            opt->raw = true;
            opt->raw_rate = (int)rate;
            opt->raw_channels = (int)ch;
        } else if (name == "--title" || name == "--artist" || name == "--album" || name == "--year" ||
                   name == "--track" || name == "--comment") {
            if (!take(&v)) return ParseResult::usage_error;
            TagFields& t = opt->tags;
            std::string* f = name == "--title"    ? &t.title
                             : name == "--artist" ? &t.artist
                             : name == "--album"  ? &t.album
                             : name == "--year"   ? &t.year
                             : name == "--track"  ? &t.track
                                                  : &t.comment;
            *f = v;
        } else {
            *message = "unknown option '" + a + "'";
            return ParseResult::usage_error;
        }
    }
    if (pos.empty()) {
        *message = "no input file given";
        return ParseResult::usage_error;
    }
    if (!have_out_dir && pos.size() == 2 && (pos[1] == "-" || ends_with_mp3(pos[1]) || is_special_file(pos[1]))) {
        opt->inputs.push_back(pos[0]);
        opt->output = pos[1];
    } else {
        opt->inputs = pos;
    }
    if (opt->inputs.size() > 1) {
        for (const std::string& in : opt->inputs) {
            if (in == "-") {
                *message = "standard input ('-') can only be encoded on its own";
                return ParseResult::usage_error;
            }
        }
    }
    for (const std::string& in : opt->inputs) {
        if (in.empty()) {
            *message = "an input file name is empty";
            return ParseResult::usage_error;
        }
    }
    return ParseResult::ok;
}
