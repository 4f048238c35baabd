// The window-switching decision: its detectors and the sequences of its
// state machine, driven like the frame driver drives it.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "analysis/blockswitch.h"
#include "frame/driver.h"
#include "analysis_fixture.h"
#include "coding/tables.h"

// The tests drive the core's internal stages.
using mp3::ChannelState;
using mp3::decide_block_type;
using mp3::driver_set_band_table;
using mp3::driver_set_cpu_flags;
using mp3::sfb_long_table;
using mp3::sfb_short_table;
using mp3::spectral_attack_count;

namespace {

struct Decision {
    int block_type, window_switching_flag, mixed_block_flag, switch_pending, sfb_bands;
};

// Channel 0 of an instance fed granule by granule as the driver does:
// history shifted, the new granule halved into positions 576..1151.
struct Detector {
    Instance inst{44100, 0, 128000};
    int gr = 0;
    ChannelState* cs() { return &inst.ctx->chan_state[0]; }
    Decision feed(const int16_t* granule) {
        int16_t* h = inst.ctx->chan_work[0].pcm_history;
        memmove(h, h + 576, 576 * sizeof(int16_t));
        for (int k = 0; k < 576; ++k) h[576 + k] = (int16_t)(granule[k] / 2);
        decide_block_type(inst.ctx->dsp, h, cs(), gr, inst.ctx->bit_pool);
        driver_set_band_table(cs(), gr, inst.ctx->sampling_frequency);  // as the driver does
        const ChannelState* s = cs();
        Decision d{s->block_type[gr], s->window_switching_flag[gr], s->mixed_block_flag[gr], s->switch_pending,
                   s->sfb_bands[gr]};
        EXPECT_EQ(s->block_state, d.block_type);
        EXPECT_EQ(s->sfb_table[gr], d.block_type == 2 ? sfb_short_table[0] : sfb_long_table[0]);
        gr ^= 1;
        return d;
    }
};

std::vector<int16_t> sine(int n, double hz, double amp, int start = 0) {
    std::vector<int16_t> v(n);
    for (int i = start; i < n; ++i) v[i] = (int16_t)lrint(amp * sin(2 * kPi * hz * (i - start) / 44100));
    return v;
}

TEST(BlockSwitch, SilenceStaysLong) {
    Detector d;
    d.inst.ctx->bit_pool = 4096;
    const std::vector<int16_t> zero(576);
    int32_t prev_avg = d.cs()->energy_avg;
    int32_t prev_attack = d.cs()->attack_avg;
    for (int g = 0; g < 200; ++g) {
        const Decision r = d.feed(zero.data());
        ASSERT_EQ(r.block_type, 0);
        ASSERT_EQ(r.window_switching_flag, 0);
        ASSERT_EQ(d.cs()->pcm_headroom, 14);
        ASSERT_LE(d.cs()->energy_avg, prev_avg);
        ASSERT_LE(d.cs()->attack_avg, prev_attack);
        prev_avg = d.cs()->energy_avg;
        prev_attack = d.cs()->attack_avg;
    }
    EXPECT_EQ(d.cs()->energy_avg, 33552);
    EXPECT_LT(d.cs()->attack_avg, 16);
}

TEST(BlockSwitch, HeadroomFollowsThePeakOfBothGranules) {
    // Input peaks (halved on entry) of consecutive granules and the headroom
    // of the 1152 samples: (n > 20 ? n - 1 : n) - 16, n = norm_shift of the peak.
    const struct {
        int16_t peak;
        int headroom;
    } steps[] = {{0, 14},  {-32768, 0}, {0, 0},   {0, 14},  {32767, 1}, {4000, 1}, {4000, 4},
                 {300, 4}, {300, 6},    {2048, 4}, {1024, 4}, {512, 4},  {2, 5},    {2, 13}};
    Detector d;
    for (const auto& s : steps) {
        std::vector<int16_t> g(576);
        g[100] = s.peak;
        d.feed(g.data());
        EXPECT_EQ(d.cs()->pcm_headroom, s.headroom) << s.peak;
        EXPECT_EQ(d.cs()->pcm_peak, abs(s.peak / 2));
    }
}

// A loud sine starting in the middle of a granule after silence: one start,
// one short and one stop block, then long blocks again.
TEST(BlockSwitch, OnsetGivesStartShortStopLong) {
    Detector d;
    d.inst.ctx->bit_pool = 4096;
    std::vector<int16_t> sig(576 * 10);
    const std::vector<int16_t> s = sine(576 * 6, 1000, 30000);
    for (int i = 0; i < 576 * 6 - 288; ++i) sig[576 * 4 + 288 + i] = s[i];
    std::vector<Decision> seq;
    for (int g = 0; g < 10; ++g) seq.push_back(d.feed(sig.data() + 576 * g));
    // The onset is in input granule 4; it is decided with the look-ahead in
    // the decision of granule 4 (which filters granule 3).
    const int want_type[] = {0, 0, 0, 0, 1, 2, 3, 0, 0, 0};
    const int want_pending[] = {0, 0, 0, 0, 2, 3, 0, 0, 0, 0};
    const int want_bands[] = {22, 22, 22, 22, 22, 13, 22, 22, 22, 22};
    for (int g = 0; g < 10; ++g) {
        EXPECT_EQ(seq[g].block_type, want_type[g]) << g;
        EXPECT_EQ(seq[g].switch_pending, want_pending[g]) << g;
        EXPECT_EQ(seq[g].sfb_bands, want_bands[g]) << g;
        EXPECT_EQ(seq[g].window_switching_flag, seq[g].block_type != 0) << g;
        EXPECT_EQ(seq[g].mixed_block_flag, 0);
    }
}

TEST(BlockSwitch, SmallBitPoolTurnsTheShortBlockIntoStop) {
    Detector d;
    d.inst.ctx->bit_pool = 4096;
    std::vector<int16_t> sig(576 * 8);
    const std::vector<int16_t> s = sine(576 * 4, 1000, 30000);
    for (int i = 0; i < 576 * 4 - 288; ++i) sig[576 * 3 + 288 + i] = s[i];
    std::vector<int> types;
    for (int g = 0; g < 8; ++g) {
        const Decision r = d.feed(sig.data() + 576 * g);
        types.push_back(r.block_type);
        if (r.block_type == 1) d.inst.ctx->bit_pool = 900;  // the reservoir runs low
    }
    EXPECT_EQ(types, (std::vector<int>{0, 0, 0, 1, 3, 0, 0, 0}));
}

// A run of transients keeps short blocks; a transient right after a stop
// block starts again with a start block.
TEST(BlockSwitch, RepeatedTransientsFollowTheStateMachine) {
    Detector d;
    d.inst.ctx->bit_pool = 4096;
    std::vector<int16_t> sig(576 * 24);
    for (int c : {5 * 576 + 300, 6 * 576 + 300, 7 * 576 + 300, 14 * 576 + 300})
        for (int i = 0; i < 40; ++i) sig[c + i] = (i & 1) ? -30000 : 30000;
    int prev = 0;
    bool saw_short_run = false;
    for (int g = 0; g < 24; ++g) {
        const Decision r = d.feed(sig.data() + 576 * g);
        // Allowed successors: 0 -> 0/1, 1 -> 2/3, 2 -> 2/3, 3 -> 0/1.
        const bool long_before = prev == 0 || prev == 3;
        const bool ok = long_before ? (r.block_type == 0 || r.block_type == 1) : (r.block_type == 2 || r.block_type == 3);
        EXPECT_TRUE(ok) << "granule " << g << " after " << prev << ": " << r.block_type;
        if (prev == 2 && r.block_type == 2) saw_short_run = true;
        prev = r.block_type;
    }
    EXPECT_TRUE(saw_short_run);
    EXPECT_EQ(prev, 0);
}

TEST(BlockSwitch, SteadyToneAndNoiseStayLong) {
    Rng rng(21);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Detector d;
        d.inst.ctx->bit_pool = 4096;
        std::vector<int16_t> sig = kind == 0 ? sine(576 * 40, 440, 20000) : sine(576 * 40, 9000, 25000);
        if (kind == 2)
            for (auto& v : sig) v = (int16_t)rng.range(-20000, 20000);
        for (int g = 0; g < 40; ++g) {
            const Decision r = d.feed(sig.data() + 576 * g);
            if (g >= 4) {
                EXPECT_EQ(r.block_type, 0) << "granule " << g;
            }
        }
    }
}

// A click in the middle of one FFT frame of the analysis span raises the
// spectral detector (with the energy average above its floor).
TEST(BlockSwitch, ClickRaisesSpectralCount) {
    Detector d;
    Rng rng(4);
    std::vector<int16_t> g(576);
    for (int k = 0; k < 8; ++k) {  // quiet noise so that energy_avg stays above its floor
        for (auto& v : g) v = (int16_t)rng.range(-600, 600);
        d.feed(g.data());
    }
    ASSERT_GT(d.cs()->energy_avg, 33554);
    int16_t* h = d.inst.ctx->chan_work[0].pcm_history;
    for (int n = 0; n < 1152; ++n) h[n] = (int16_t)rng.range(-300, 300);
    ChannelState saved = *d.cs();
    const int32_t quiet = spectral_attack_count(d.inst.ctx->dsp, h, d.cs());
    *d.cs() = saved;
    for (int n = 0; n < 6; ++n) h[64 + 256 * 2 + 128 + n] = (n & 1) ? -16000 : 16000;
    const int32_t click = spectral_attack_count(d.inst.ctx->dsp, h, d.cs());
    EXPECT_LT(quiet, 6);
    EXPECT_GE(click, 6);
    // Below the energy floor the detector reports nothing, though it still learns.
    *d.cs() = saved;
    d.cs()->energy_avg = 33554;
    EXPECT_EQ(spectral_attack_count(d.inst.ctx->dsp, h, d.cs()), 0);
    EXPECT_NE(memcmp(d.cs()->band_level, saved.band_level, sizeof(saved.band_level)), 0);
}

}  // namespace

namespace {

// The decision with its vector FFT makes the plain path's choices and keeps
// the same detector state, granule by granule.
TEST(BlockSwitch, VectorPathKeepsThePlainState) {
    Rng rng(8);
    std::vector<int16_t> sig(576 * 60);
    for (size_t i = 0; i < sig.size(); ++i) {
        double v = 6000 * sin(2 * kPi * 3000 * i / 44100.0) + rng.range(-3000, 3000);
        if (i % 9000 < 30) v += (i & 1) ? -20000 : 20000;
        if (i > sig.size() / 2) v *= 0.01;  // quiet half: other headroom
        sig[i] = (int16_t)v;
    }
    Detector plain, vec;
    plain.inst.ctx->bit_pool = vec.inst.ctx->bit_pool = 4096;
    driver_set_cpu_flags(plain.inst.ctx, 0);
    for (int g = 0; g < 60; ++g) {
        const Decision p = plain.feed(sig.data() + 576 * g);
        const Decision v = vec.feed(sig.data() + 576 * g);
        ASSERT_EQ(p.block_type, v.block_type) << g;
        ASSERT_EQ(p.switch_pending, v.switch_pending);
        ASSERT_EQ(plain.cs()->energy_avg, vec.cs()->energy_avg);
        ASSERT_EQ(plain.cs()->attack_avg, vec.cs()->attack_avg);
        ASSERT_EQ(memcmp(plain.cs()->band_level, vec.cs()->band_level, sizeof(vec.cs()->band_level)), 0) << g;
    }
}

}  // namespace
