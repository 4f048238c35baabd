// Command line of mp3enc.
#pragma once
#include <string>
#include <vector>

struct TagFields {
    std::string title, artist, album, year, track, comment;
};

struct Options {
    int bitrate_kbps = 128;
    char mode = 0;        // 's', 'j', 'd', 'm', or 0: joint stereo for two channels, mono for one
    bool vbr = false;
    bool quiet = false;
    bool no_tag = false;  // no Info/Xing frame
    bool raw = false;     // headerless little-endian 16-bit PCM
    int raw_rate = 0, raw_channels = 0;
    int jobs = 0;         // 0: one per core
    std::string out_dir;  // -o
    TagFields tags;       // given on the command line; empty fields are taken from the input
    std::vector<std::string> inputs;
    std::string output;   // second positional argument of the single-file form
};

enum class ParseResult { ok, help, version, usage_error };

// Parses argv; on usage_error *message says what is wrong.
ParseResult parse_options(int argc, char** argv, Options* opt, std::string* message);
void print_help(FILE* to);
