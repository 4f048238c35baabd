// libFuzzer target of mp3enc's input reading (apps/mp3enc/input.cpp): the
// bytes are written to a file and opened as the command line opens an input,
// then read to the end as a job reads it, resampling included.  The first
// byte picks headerless PCM (with a rate and channel count) or a file that
// libsndfile recognises by its contents.  Checks the reader's contracts:
// a refusal gives a reason, the frames read fit the buffer, the damage
// report comes only after the end.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input.h"

namespace {

// One file per fuzzing process, rewritten for every input.
std::string g_path;

const std::string& scratch_path() {
    if (g_path.empty()) {
        const char* dir = getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/mp3enc-fuzz-input-XXXXXX";
        std::vector<char> b(p.begin(), p.end());
        b.push_back(0);
        const int fd = mkstemp(b.data());
        CHECK(fd >= 0);
        close(fd);
        g_path = b.data();
        atexit([] { unlink(g_path.c_str()); });
    }
    return g_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int kRawRates[] = {44100, 48000, 32000, 8000, 11025, 96000, 1000, 768000};
    const uint8_t pick = data[0];
    const bool raw = (pick & 0x80) != 0;
    const int raw_rate = raw ? kRawRates[pick & 7] : 0;
    const int raw_channels = raw ? 1 + ((pick >> 3) & 1) : 0;

    const std::string& path = scratch_path();
    FILE* f = fopen(path.c_str(), "wb");
    CHECK(f != nullptr);
    CHECK(fwrite(data + 1, 1, size - 1, f) == size - 1);
    CHECK(fclose(f) == 0);

    int64_t probed = 0;
    int probed_rate = 0;
    RawFormat raw_format;
    raw_format.rate = raw_rate;
    raw_format.channels = raw_channels;
    // The samples as they are, at the output rate of level 9 (the MPEG-1
    // rates) or of the perceptual levels at 128 kbit/s (a low rate's own).
    InputPath shape;
    shape.mpeg1_only = (pick & 0x40) != 0;
    const bool probe_ok = probe_length(path, raw_format, shape, &probed, &probed_rate);

    Input in;
    std::string error;
    if (!in.open(path, raw_format, shape, &error)) {
        CHECK(!error.empty());
        return 0;
    }
    CHECK(in.channels() == 1 || in.channels() == 2);
    CHECK(in.rate() == encoded_rate(in.source_rate(), in.channels(), shape));
    if (shape.mpeg1_only) CHECK(in.rate() == 32000 || in.rate() == 44100 || in.rate() == 48000);
    else CHECK(in.rate() <= in.source_rate() || in.rate() == 8000 || in.source_rate() >= 32000);
    if (probe_ok) CHECK(probed_rate == in.rate());
    // As a job reads: frames of 1152, with a guard after the buffer.
    const long kFrame = 1152;
    std::vector<int16_t> buf((size_t)kFrame * in.channels() + 64, 0x5a5a);
    int64_t total = 0;
    for (int i = 0; i < 4096; ++i) {  // enough for any input of the fuzzer's length limit
        const long n = in.read(buf.data(), kFrame, &error);
        CHECK(n >= -1 && n <= kFrame);
        for (size_t k = (size_t)kFrame * in.channels(); k < buf.size(); ++k) CHECK(buf[k] == 0x5a5a);
        if (n < 0) {
            CHECK(!error.empty());
            return 0;
        }
        if (n == 0) break;
        total += n;
    }
    (void)in.damage();
    (void)total;
    return 0;
}
