// The vector kernels' copies of the analysis tables follow their rules: every
// entry of window_pairs_hi is the tap of window_taps_hi its position names,
// each tap appears exactly once, and window_taps_lo2 is 2 |window_taps_lo|
// (which must fit an unsigned 16-bit value); the FFT's twiddle halves are
// those of fft_cos and of its cosine-minus-sine differences.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include "analysis/analysis_tables.h"

using mp3::fft_cos;
using mp3::fft_cos_halves;
using mp3::fft_diff_halves;
using mp3::window_pairs_hi;
using mp3::window_taps_hi;
using mp3::window_taps_lo;
using mp3::window_taps_lo2;

TEST(AnalysisTables, WindowPairsFollowTheirRule) {
    int seen[512] = {};
    for (int j = 0; j < 8; j += 2)
        for (int r = 0; r < 64; r += 16)
            for (int u = 0; u < 2; ++u)
                for (int h = 0; h < 2; ++h)
                    for (int q = 0; q < 4; ++q)
                        for (int t = 0; t < 2; ++t) {
                            const int e = 128 * (j / 2) + 32 * (r / 16) + 16 * u + 8 * h + 2 * q + t;
                            const int src = 64 * (j + t) + r + 8 * h + 4 * u + q;
                            ASSERT_EQ(window_pairs_hi[e], window_taps_hi[src]) << e;
                            ++seen[src];
                        }
    for (int n = 0; n < 512; ++n) ASSERT_EQ(seen[n], 1) << n;
    for (int n = 0; n < 512; ++n) {
        ASSERT_EQ((int)window_taps_lo2[n], 2 * abs(window_taps_lo[n])) << n;
        ASSERT_LT(2 * abs(window_taps_lo[n]), 65536);
    }
}

namespace {

// The halves of |v| as the lane products take them (lanes_avx2.h).
void expect_halves(int64_t v, const uint32_t* h) {
    const uint32_t b = (uint32_t)(v < 0 ? -v : v);
    ASSERT_LT(b, 0x80000000u);
    EXPECT_EQ(h[0], b & 0xFFFF0000u);
    EXPECT_EQ(h[1], (b << 16) | ((b >> 15) & 0xFFFEu));
}

}  // namespace

TEST(AnalysisTables, FftTwiddleHalvesFollowTheirRule) {
    for (int k = 0; k <= 256; ++k) {
        SCOPED_TRACE(k);
        expect_halves(fft_cos[k], fft_cos_halves + 2 * k);
    }
    for (int m = 0; m <= 32; ++m) {
        SCOPED_TRACE(m);
        expect_halves((int64_t)fft_cos[8 * m] - fft_cos[256 - 8 * m], fft_diff_halves + 2 * m);
    }
}
