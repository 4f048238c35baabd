// Frame-wise mid/side decision and the transform with its channel shares.
#include <gtest/gtest.h>

#include <cmath>

#include "coding/midside.h"
#include "fixture.h"

// The tests drive the core's internal stages.
using mp3::apply_mid_side;
using mp3::decide_mid_side;

namespace {

// Fills both granules: left = m + s, right = m - s per line, with m and s
// drawn from `mid` and `side`.
template <class Mid, class Side>
void fill(StageInstance& in, Mid mid, Side side) {
    for (int gr = 0; gr < 2; ++gr)
        for (int k = 0; k < 576; ++k) {
            const int32_t m = mid(gr, k), s = side(gr, k);
            in.xr(0, gr)[k] = m + s;
            in.xr(1, gr)[k] = m - s;
        }
}

TEST(MidSideDecision, CorrelatedChannelsAcceptUncorrelatedReject) {
    Lcg rng(99);
    auto noise = [&](int, int) { return rng.next(1 << 24); };
    auto zero = [](int, int) { return 0; };
    {
        StageInstance in(44100, 1, 128000);
        fill(in, noise, zero);  // identical channels
        EXPECT_EQ(decide_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share), 1);
        EXPECT_GE(in->ms_share[0], 0x7FFF0000);  // just under 1.0: ES = 0
        EXPECT_GE(in->ms_share[1], 0x7FFF0000);
    }
    {
        StageInstance in(44100, 1, 128000);
        fill(in, zero, noise);  // opposite channels
        EXPECT_EQ(decide_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share), 1);
        EXPECT_EQ(in->ms_share[0], 0);
        EXPECT_EQ(in->ms_share[1], 0);
    }
    {
        StageInstance in(44100, 1, 128000);
        Lcg other(5);
        for (int gr = 0; gr < 2; ++gr)
            for (int k = 0; k < 576; ++k) {
                in.xr(0, gr)[k] = rng.next(1 << 24);
                in.xr(1, gr)[k] = other.next(1 << 24);
            }
        EXPECT_EQ(decide_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share), 0);
        EXPECT_NEAR(in->ms_share[0], 0x40000000, 0x06000000);
    }
    {
        // Correlated but unbalanced in level (right at a fifth of left): rejected.
        StageInstance in(44100, 1, 128000);
        for (int gr = 0; gr < 2; ++gr)
            for (int k = 0; k < 576; ++k) {
                const int32_t v = rng.next(1 << 24);
                in.xr(0, gr)[k] = v;
                in.xr(1, gr)[k] = v / 5;
            }
        EXPECT_EQ(decide_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share), 0);
    }
}

TEST(MidSideDecision, BothGranulesMustAccept) {
    Lcg rng(3);
    Lcg other(4);
    {
        // Granule 0 identical, granule 1 uncorrelated: left/right, shares of both written.
        StageInstance in(48000, 1, 128000);
        for (int k = 0; k < 576; ++k) {
            in.xr(0, 0)[k] = in.xr(1, 0)[k] = rng.next(1 << 22);
            in.xr(0, 1)[k] = rng.next(1 << 22);
            in.xr(1, 1)[k] = other.next(1 << 22);
        }
        in->ms_share[0] = in->ms_share[1] = 12345;
        EXPECT_EQ(decide_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share), 0);
        EXPECT_GE(in->ms_share[0], 0x7FFF0000);
        EXPECT_NE(in->ms_share[1], 12345);
    }
    {
        // A silent granule makes the frame left/right.
        StageInstance in(48000, 1, 128000);
        for (int k = 0; k < 576; ++k) in.xr(0, 1)[k] = in.xr(1, 1)[k] = rng.next(1 << 22);
        EXPECT_EQ(decide_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share), 0);
        EXPECT_EQ(in->ms_share[0], 0);
    }
    {
        // Differing block types never code mid/side.
        StageInstance in(48000, 1, 128000);
        for (int gr = 0; gr < 2; ++gr)
            for (int k = 0; k < 576; ++k) in.xr(0, gr)[k] = in.xr(1, gr)[k] = rng.next(1 << 22);
        in->chan_state[1].block_type[1] = 2;
        EXPECT_EQ(decide_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share), 0);
    }
}

TEST(MidSideTransform, SpectraBecomeMidAndSide) {
    StageInstance in(44100, 1, 128000);
    in.set_block(1, 2);
    Lcg rng(11);
    std::vector<int32_t> l(1152), r(1152);
    for (int gr = 0; gr < 2; ++gr)
        for (int k = 0; k < 576; ++k) {
            l[gr * 576 + k] = in.xr(0, gr)[k] = rng.next(1 << 28);
            r[gr * 576 + k] = in.xr(1, gr)[k] = rng.next(1 << 28);
        }
    apply_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share, in->channel_share);
    for (int gr = 0; gr < 2; ++gr)
        for (int k = 0; k < 576; ++k) {
            const double a = l[gr * 576 + k], b = r[gr * 576 + k];
            EXPECT_NEAR(in.xr(0, gr)[k], (a + b) / std::sqrt(2.0), 5.0);
            EXPECT_NEAR(in.xr(1, gr)[k], (a - b) / std::sqrt(2.0), 5.0);
        }
}

TEST(MidSideTransform, ChannelShares) {
    auto share_of = [](int block, double mid, double side, int32_t ms_share) {
        StageInstance in(44100, 1, 128000);
        in.set_block(0, block);
        in.set_block(1, block);
        in->ms_share[0] = in->ms_share[1] = ms_share;
        Lcg rng(21);
        fill(
            in, [&](int, int k) { return (int32_t)(mid * (k & 1 ? -1 : 1) * (1 << 20)); },
            [&](int, int) { return (int32_t)(side * (rng.next(1) >= 0 ? 1 : -1) * (1 << 20)); });
        apply_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share, in->channel_share);
        EXPECT_EQ(in->channel_share[0], in->channel_share[1]);
        return in->channel_share[0];
    };
    // Identical channels: every band mid, gM about 1 above 0.88 and a = 5/6: share gM, held to 0.9.
    EXPECT_EQ(share_of(0, 1.0, 0.0, 0), 0x73333332);
    // Mid three times side in every band: a = 5/6 above gM = 0.75, share 0.2 a + 0.8 gM.
    EXPECT_NEAR(share_of(0, 3.0, 1.0, 0) / 2147483648.0, 0.2 * (0.5 + 1.0 / 3) + 0.8 * 0.75, 1e-4);
    // Side dominant: no mid width, a = 0.5, share a.
    EXPECT_EQ(share_of(0, 1.0, 3.0, 0), 0x40000000);
    // Opposite channels: all side, gM = 0, a = 0.5.
    EXPECT_EQ(share_of(0, 0.0, 1.0, 0), 0x40000000);
    // Short granules take the decision's mid share, held to [0.3, 0.7].
    EXPECT_EQ(share_of(2, 1.0, 0.0, 0x7FFFFFFF), 0x59999999);
    EXPECT_EQ(share_of(2, 1.0, 0.0, 0), 0x26666666);
    EXPECT_EQ(share_of(2, 1.0, 0.0, 0x45000000), 0x45000000);
}

TEST(MidSideTransform, HalfTheBandsMidDominant) {
    // Bands 0..10 mid, 11..20 side: D is the width difference, q = D / (3 * 418).
    StageInstance in(44100, 1, 128000);
    const uint16_t* t = in.long_table();
    fill(
        in, [&](int, int k) { return k < t[11] ? 4 << 20 : 1 << 20; },
        [&](int, int k) { return k < t[11] ? 1 << 20 : 4 << 20; });
    apply_mid_side(in->dsp, in->chan_state, in->chan_work, in->ms_share, in->channel_share);
    const double d = (double)t[11] - (double)(t[21] - t[11]);  // negative: q = 0, a = 0.5
    ASSERT_LT(d, 0);
    EXPECT_EQ(in->channel_share[0], 0x40000000);
}

}  // namespace
