// Checksums of variable-bitrate streams of high tones, whose frames rate as
// tonal and fall below the configured bitrate: the band limit then follows
// the configured bitrate.  Every build (native, sanitizer, win32, win64)
// must produce exactly these bytes; update them only for intended changes of
// the encoder's output.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "frame/encoder.h"
#include "support/stream.h"

namespace {

// Integer-only tones (no libm differences between builds): a quadrature
// oscillator in Q30 per channel, c -= e s; s += e c, whose angle per sample
// is about e radians (stable and within int64 for e below 2).  The angle
// steps up every 8 frames: 0.9 to 1.35 radians, 0.1 less on the right,
// 4.6 to 10.3 kHz over the three sample rates.
std::vector<int16_t> high_tones(int nch, int frames) {
    std::vector<int16_t> pcm((size_t)frames * 1152 * nch);
    for (int ch = 0; ch < nch; ++ch) {
        int64_t c = (int64_t)1 << 30, s = 0;
        for (size_t i = 0; i < pcm.size() / nch; ++i) {
            const int64_t step = (int64_t)(i / (8 * 1152));
            const int64_t e = ((90 + 15 * step - 10 * ch) << 30) / 100;
            c -= (e * s) >> 30;
            s += (e * c) >> 30;
            pcm[i * nch + ch] = (int16_t)((s * 16000) >> 30);
        }
    }
    return pcm;
}

struct Golden {
    uint32_t rate;
    uint8_t mode;
    uint32_t bitrate;
    uint64_t fnv;
};

TEST(VbrBandwidth, TonalStreamChecksums) {
    const Golden cases[] = {
        {44100, 1, 128000, 0x2a0cde6ff2828444ull},
        {48000, 3, 192000, 0xc823662e4c15c65cull},
        {32000, 0, 96000, 0x7fede4dd5d776babull},
    };
    std::string table;
    bool all = true;
    for (const Golden& g : cases) {
        const int nch = g.mode == 3 ? 1 : 2;
        const std::vector<uint8_t> s =
            encode_pcm(make_config(g.rate, g.mode, g.bitrate, 1), high_tones(nch, 32), 32, true);
        // The case is only worth its checksum when frames fall below the base.
        std::string err;
        int below = 0;
        const int base = g.bitrate == 96000 ? 7 : (g.bitrate == 128000 ? 9 : 11);
        for (const ParsedFrame& f : parse_frames(s, &err)) below += f.bitrate_index < base;
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_GT(below, 16) << g.rate << " Hz mode " << (int)g.mode << " " << g.bitrate;
        const uint64_t h = fnv1a64(s);
        char line[120];
        snprintf(line, sizeof(line), "        {%u, %u, %u, 0x%016llxull},\n", g.rate, g.mode, g.bitrate,
                 (unsigned long long)h);
        table += line;
        if (h != g.fnv) all = false;
    }
    EXPECT_TRUE(all) << "stream checksums changed; if intended, the cases become:\n" << table;
}

}  // namespace
