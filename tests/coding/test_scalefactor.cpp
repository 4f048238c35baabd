// Scalefactors from band levels: one step per 6 dB below the loudest band,
// the low-band boost, smoothing, preemphasis, range limiting and scfsi.
#include <gtest/gtest.h>

#include <vector>

#include "coding/scalefactor.h"
#include "coding_fixture.h"

// The tests drive the core's internal stages.
using mp3::GranuleInfo;
using mp3::estimate_channel_scalefactors;

namespace {

// Lines of band b get the magnitude 2^(24 - steps[b]) (alternating signs),
// so that band b lies steps[b] * 6.02 dB below a band with steps 0.
void long_spectrum(CodingFixture* f, int ch, int gr, const std::vector<int>& steps) {
    const uint16_t* sfb = f->ctx->chan_state[ch].sfb_table[gr];
    int32_t* xr = f->xr(ch, gr);
    for (int b = 0; b < (int)steps.size(); ++b)
        for (int k = sfb[b]; k < sfb[b + 1]; ++k) xr[k] = (k & 1 ? -1 : 1) * (1 << (24 - steps[(size_t)b]));
}

std::vector<int> long_scalefactors(CodingFixture* f, int gr, int n) {
    return std::vector<int>(f->gi(0, gr)->scalefac_l, f->gi(0, gr)->scalefac_l + n);
}

struct LongCase {
    const char* what;
    std::vector<int> steps;  // bands 0..20, before any adjustment
    std::vector<int> want;   // after estimation
    int preflag;
};

TEST(Scalefactors, LongGranuleRules) {
    const LongCase cases[] = {
        {"one step per 6 dB", {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"boost then smoothing", {5, 2, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {7, 2, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        // 2, 4, 4: the band after a smoothed one is not compared with it.
        {"smoothing skips a band", {0, 0, 0, 0, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 2, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"preemphasis", {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
         {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 0, 0, 0, 1}, 1},
        // Upper bands rescaled by their maximum 8 to 0..6.
        {"upper bands above 7", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 0, 0}, 0},
        // All bands rescaled by U = 16: 16 and 15 become 14 (3 -> 2, 8 -> 7).
        {"lower bands above 15", {0, 3, 3, 3, 16, 15, 8, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 2, 2, 2, 14, 14, 7, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"both groups too large", {0, 3, 3, 3, 16, 3, 3, 3, 3, 3, 3, 9, 3, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 2, 2, 2, 14, 2, 2, 2, 2, 2, 2, 7, 3, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    CodingFixture f;
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.what);
        f.clear_granule(0, 0, 0);
        f.clear_granule(0, 1, 0);
        long_spectrum(&f, 0, 0, c.steps);
        estimate_channel_scalefactors(f.ctx->dsp, f.ctx->granules[0], &f.ctx->chan_state[0], &f.ctx->chan_work[0]);
        EXPECT_EQ(long_scalefactors(&f, 0, 21), c.want);
        EXPECT_EQ(f.gi(0, 0)->preflag, c.preflag);
        EXPECT_EQ(f.gi(0, 0)->scalefac_l[21], 0);
        EXPECT_EQ(f.gi(0, 0)->scalefac_scale, 0);
    }
}

TEST(Scalefactors, NoCodedBandsGivePreemphasisAndZeros) {
    CodingFixture f;
    for (int gr = 0; gr < 2; ++gr) {
        f.clear_granule(0, gr, 0);
        f.gi(0, gr)->sfb_count = 0;
        for (int k = 0; k < 576; ++k) f.xr(0, gr)[k] = 12345;
        for (int b = 0; b < 22; ++b) f.gi(0, gr)->scalefac_l[b] = 9;
    }
    estimate_channel_scalefactors(f.ctx->dsp, f.ctx->granules[0], &f.ctx->chan_state[0], &f.ctx->chan_work[0]);
    EXPECT_EQ(long_scalefactors(&f, 0, 22), std::vector<int>(22, 0));
    EXPECT_EQ(f.gi(0, 0)->preflag, 1);
}

TEST(Scalefactors, ShortGranulePerWindow) {
    CodingFixture f;
    f.clear_granule(0, 0, 2);
    f.clear_granule(0, 1, 2);
    // Window 0: band b lies b steps below band 0 (bands 0..12): its maximum
    // 12 is rescaled to 0..6.  Window 1: steps 0, 3.  Window 2: all equal.
    const uint16_t* sfb = f.ctx->chan_state[0].sfb_table[0];
    int32_t* xr = f.xr(0, 0);
    int pos = 0;
    for (int b = 0; b < 13; ++b) {
        const int w = sfb[b + 1] - sfb[b];
        for (int win = 0; win < 3; ++win) {
            const int steps = win == 0 ? b : (win == 1 ? (b == 1 ? 3 : 0) : 0);
            for (int k = 0; k < w; ++k) xr[pos++] = (k & 1 ? -1 : 1) * (1 << (24 - steps));
        }
    }
    estimate_channel_scalefactors(f.ctx->dsp, f.ctx->granules[0], &f.ctx->chan_state[0], &f.ctx->chan_work[0]);
    const GranuleInfo* g = f.gi(0, 0);
    // 7 * b / 12 just under: 0 0 1 1 2 2 3 4 4 5 5 6, band 12 cleared.
    const int want0[13] = {0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 0};
    for (int b = 0; b < 13; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(g->scalefac_s[b][0], want0[b]);
        EXPECT_EQ(g->scalefac_s[b][1], b == 1 ? 3 : 0);
        EXPECT_EQ(g->scalefac_s[b][2], 0);
    }
    EXPECT_EQ(g->preflag, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g->scfsi[i], 0);
}

TEST(Scalefactors, ScfsiSharesCloseGroups) {
    CodingFixture f;
    struct Case {
        const char* what;
        std::vector<int> gr0, gr1;
        int bt1;
        std::vector<int> scfsi;
    };
    const std::vector<int> base = {0, 1, 2, 1, 2, 1, 2, 1, 0, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1};
    std::vector<int> near = base;  // every band within 1
    for (size_t b = 0; b < near.size(); ++b) near[b] = base[b] == 0 ? 1 : base[b] - 1;
    near[0] = 0;  // keep a loudest band
    std::vector<int> far_low = near;
    far_low[3] = base[3] + 2;  // group 0 differs by 2
    std::vector<int> pre = {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    std::vector<int> pre_off = pre;
    pre_off[19] = 0;  // below pretab[19]: no preemphasis
    const Case cases[] = {
        {"all groups within one step", base, near, 0, {1, 1, 1, 1}},
        {"a difference of two clears the group", base, far_low, 0, {0, 1, 1, 1}},
        {"different preflags clear the upper groups", pre, pre_off, 0, {1, 1, 0, 0}},
        {"a short granule clears every bit", base, base, 2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.clear_granule(0, 0, 0);
        f.clear_granule(0, 1, c.bt1);
        long_spectrum(&f, 0, 0, c.gr0);
        if (c.bt1 == 0) long_spectrum(&f, 0, 1, c.gr1);
        estimate_channel_scalefactors(f.ctx->dsp, f.ctx->granules[0], &f.ctx->chan_state[0], &f.ctx->chan_work[0]);
        const GranuleInfo* g0 = f.gi(0, 0);
        const GranuleInfo* g1 = f.gi(0, 1);
        static const int start[5] = {0, 6, 11, 16, 21};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g0->scfsi[i], c.scfsi[(size_t)i]) << i;
            EXPECT_EQ(g1->scfsi[i], c.scfsi[(size_t)i]) << i;
            // A shared group carries granule 0's values in granule 1.
            if (c.scfsi[(size_t)i]) {
                for (int b = start[i]; b < start[i + 1]; ++b) EXPECT_EQ(g1->scalefac_l[b], g0->scalefac_l[b]) << b;
            }
        }
    }
    // Granule 1 keeps its own values in a group that is not shared.
    f.clear_granule(0, 0, 0);
    f.clear_granule(0, 1, 0);
    long_spectrum(&f, 0, 0, base);
    long_spectrum(&f, 0, 1, far_low);
    estimate_channel_scalefactors(f.ctx->dsp, f.ctx->granules[0], &f.ctx->chan_state[0], &f.ctx->chan_work[0]);
    EXPECT_EQ(f.gi(0, 1)->scalefac_l[3], base[3] + 2);
    EXPECT_EQ(f.gi(0, 1)->scalefac_l[6], f.gi(0, 0)->scalefac_l[6]);
}

}  // namespace
