// Decodes an MP3 file with libmpg123 (gapless trimming on, no resync: any
// damage is an error) and prints what a test needs to judge it, one
// key=value per line: ok, rate, channels, samples (per channel), modes and
// bitrates seen (comma-separated), messages (the decoder's complaints), and
// with --pcm FILE writes the decoded samples there (s16le, interleaved).
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/decode.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mp3check FILE.mp3 [--pcm OUT]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "mp3check: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DecodeResult r = decode_mpg123(bytes);
    std::set<int> modes, rates;
    for (const DecodedFrameInfo& f : r.frames) {
        modes.insert(f.mode);
        rates.insert(f.bitrate_kbps);
    }
    auto join = [](const std::set<int>& s) {
        std::string t;
        for (int v : s) t += (t.empty() ? "" : ",") + std::to_string(v);
        return t;
    };
    std::string msg = r.messages;
    for (char& c : msg) if (c == '\n') c = '|';
    printf("ok=%d\nrate=%d\nchannels=%d\nsamples=%zu\nmodes=%s\nbitrates=%s\nmessages=%s\n", r.ok ? 1 : 0, r.rate,
           r.channels, r.channels ? r.pcm.size() / (size_t)r.channels : 0, join(modes).c_str(), join(rates).c_str(),
           msg.c_str());
    if (argc >= 4 && strcmp(argv[2], "--pcm") == 0) {
        FILE* f = fopen(argv[3], "wb");
        if (!f || (r.pcm.size() && fwrite(r.pcm.data(), 2, r.pcm.size(), f) != r.pcm.size())) return 2;
        fclose(f);
    }
    return 0;
}
