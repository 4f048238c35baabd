// Coded scalefactor bands per granule from the bitrate per line and the
// share of the energy in the low bands.
#include <gtest/gtest.h>

#include "frame/bandwidth.h"
#include "frame/driver.h"
#include "fixture.h"

// The tests drive the core's internal stages.
using mp3::limit_bandwidth;

namespace {

// A long-block spectrum whose bands 0..9 hold about `share` of the summed
// magnitudes (lines below t[10] at one level, the rest at another).
void low_share_spectrum(int32_t* x, const uint16_t* t, double share) {
    const int lo = t[10];
    const int32_t a = 32 * 1000;
    const double low = lo * 1000.0;
    const int32_t b = share >= 1.0 ? 0 : 32 * (int32_t)(low * (1.0 / share - 1.0) / (576 - lo) + 0.5);
    for (int k = 0; k < 576; ++k) x[k] = (k & 1 ? -1 : 1) * (k < lo ? a : b);
}

TEST(Bandwidth, LongBlocksFollowBitrateAndLowBandShare) {
    struct Case {
        uint32_t rate, bitrate;
        double share;
        int32_t bands;
    };
    const Case cases[] = {
        // 128 kbit/s at 44100 Hz: v = 391 lines, b = 21 (boundaries 342 and 418).
        {44100, 128000, 0.1, 21},
        {44100, 128000, 0.35, 21},
        {44100, 128000, 0.5, 22},
        {44100, 128000, 1.0, 22},  // q = 25, held to 1.08 * 21
        // 160 kbit/s: v = 489, b = 22; a large share overshoots to 23, which becomes 21.
        {44100, 160000, 0.2, 22},
        {44100, 160000, 0.5, 21},
        {44100, 160000, 1.0, 21},
        // 32 kbit/s at 48000 Hz: v = 89, below band 15's boundary; the search starts at 15.
        {48000, 32000, 0.2, 15},
        {48000, 32000, 0.42, 15},
        {48000, 32000, 1.0, 16},
        // 320 kbit/s at 32000 Hz: v beyond every boundary.
        {32000, 320000, 0.1, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bitrate) + " share " + std::to_string(c.share));
        StageInstance in(c.rate, 0, c.bitrate);
        for (int ch = 0; ch < 2; ++ch)
            for (int gr = 0; gr < 2; ++gr) low_share_spectrum(in.xr(ch, gr), in.long_table(), c.share);
        limit_bandwidth(in.get());
        for (int ch = 0; ch < 2; ++ch)
            for (int gr = 0; gr < 2; ++gr) EXPECT_EQ(in.gi(ch, gr).sfb_count, c.bands) << ch << gr;
    }
}

TEST(Bandwidth, ShortBlocksCodeTheBandsBelowTheWindowBandwidth) {
    struct Case {
        uint32_t rate, bitrate;
        int32_t bands;
    };
    const Case cases[] = {
        {44100, 128000, 11},  // v = 116 between boundaries 106 and 136
        {48000, 32000, 5},    // v = 26 below boundary 28
        {32000, 320000, 12},  // beyond every boundary: band 12 is never coded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bitrate));
        StageInstance in(c.rate, 3, c.bitrate);
        in.set_block(1, 2);
        for (int k = 0; k < 576; ++k) in.xr(0, 1)[k] = 100000;
        for (int k = 0; k < 576; ++k) in.xr(0, 0)[k] = 0;  // silent long granule: nothing coded
        limit_bandwidth(in.get());
        EXPECT_EQ(in.gi(0, 1).sfb_count, c.bands);
        EXPECT_EQ(in.gi(0, 0).sfb_count, 0);
    }
}

TEST(Bandwidth, QuietAndSilentGranules) {
    StageInstance in(44100, 0, 128000);
    // Magnitudes below 32 vanish in the sum: the granule counts as silent.
    for (int k = 0; k < 576; ++k) in.xr(0, 0)[k] = k & 1 ? -31 : 31;
    in.xr(1, 1)[575] = 32;  // one line is enough to code bands
    limit_bandwidth(in.get());
    EXPECT_EQ(in.gi(0, 0).sfb_count, 0);
    EXPECT_EQ(in.gi(0, 1).sfb_count, 0);
    EXPECT_EQ(in.gi(1, 0).sfb_count, 0);
    EXPECT_EQ(in.gi(1, 1).sfb_count, 21);
}

}  // namespace
