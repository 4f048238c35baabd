// MDCT of every block type against the exact transforms, the inputs each
// type ignores, and the aliasing-reduction butterflies.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "analysis/analysis_tables.h"
#include "base/fixedpoint.h"
#include "analysis/mdct.h"
#include "frame/driver.h"
#include "analysis_fixture.h"

// The tests drive the core's internal stages.
using mp3::ChannelState;
using mp3::ChannelWork;
using mp3::CPU_ALL;
using mp3::DspTable;
using mp3::alias_ca;
using mp3::alias_cs;
using mp3::dsp_init;
using mp3::kernel9;
using mp3::mdct_block;
using mp3::mdct_granule;
using mp3::mdct_long_post;
using mp3::mul_q31;

namespace {

double long_window(int type, int n) {
    const double lw = sin(kPi * ((n < 18 ? n : 35 - n) + 0.5) / 36);
    if (type == 1) {
        if (n < 18) return lw;
        if (n < 24) return 1;
        if (n < 30) return sin(kPi * (n - 18 + 0.5) / 12);  // falling half of the short window
        return 0;
    }
    if (type == 3) {
        if (n < 6) return 0;
        if (n < 12) return sin(kPi * (n - 6 + 0.5) / 12);
        if (n < 18) return 1;
        return lw;
    }
    return lw;
}

// The exact transform with the exact window, as the block type defines it.
std::vector<double> mdct_exact(const int32_t* in, int type) {
    std::vector<double> out(18);
    if (type == 2) {
        for (int w = 0; w < 3; ++w)
            for (int m = 0; m < 6; ++m) {
                double s = 0;
                for (int n = 0; n < 12; ++n)
                    s += in[6 + 6 * w + n] * sin(kPi * (n + 0.5) / 12) * cos(kPi * (2 * n + 7) * (2 * m + 1) / 24);
                out[3 * m + w] = s / 96;
            }
        return out;
    }
    for (int k = 0; k < 18; ++k) {
        double s = 0;
        for (int n = 0; n < 36; ++n) s += in[n] * long_window(type, n) * cos(kPi * (2 * n + 19) * (2 * k + 1) / 72);
        out[k] = s / 288;
    }
    return out;
}

// The published post-scaling of long line k sits up to 1e-5 (relative)
// below its rule; the result follows it.
double post_deviation(int k) {
    return fabs(mdct_long_post[k] / (2147483648.0 * 2 / 9 * cos((2 * k + 1) * kPi / 72)) - 1);
}

TEST(Mdct, EveryBlockTypeMatchesTheExactTransform) {
    Rng rng(3);
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        double worst = 0;
        for (int it = 0; it < 2000; ++it) {
            int32_t in[36], keep[36], out[18];
            const int32_t lim = it % 3 == 0 ? (1 << 30) : (it % 3 == 1 ? (1 << 29) : 5000);
            for (int n = 0; n < 36; ++n) in[n] = (it % 7 == 0) ? ((rng.next() & 1) ? lim : -lim) : rng.range(-lim, lim);
            memcpy(keep, in, sizeof(in));
            mdct_block(in, out, type);
            const std::vector<double> e = mdct_exact(keep, type);
            for (int k = 0; k < 18; ++k) {
                const double tol = 200 + (type == 2 ? 0 : post_deviation(k) * fabs(e[k]));
                worst = fmax(worst, fabs(out[k] - e[k]) - (tol - 200));
                ASSERT_NEAR(out[k], e[k], tol) << "line " << k << " case " << it;
            }
        }
        RecordProperty(("mdct_type" + std::to_string(type) + "_max_error").c_str(), (int)ceil(worst));
    }
}

// Which of the 36 inputs reach the output: all of them for a normal block,
// all but in[30..35] for a start block, all but in[0..5] for a stop block,
// in[6..29] for a short block.
TEST(Mdct, NinePointKernel) {
    Rng rng(2);
    for (int it = 0; it < 500; ++it) {
        int32_t x[9], out[9];
        for (int n = 0; n < 9; ++n) x[n] = rng.range(-(1 << 26), 1 << 26);
        kernel9(x, out);
        for (int i = 0; i < 9; ++i) {
            double e = 0;
            for (int n = 0; n < 9; ++n) e += x[n] * cos((2 * i + 1) * n * kPi / 18);
            ASSERT_NEAR(out[i], e, 16) << i;
        }
    }
}

TEST(Mdct, BlockTypesIgnoreExactlyTheirOuterInputs) {
    Rng rng(5);
    int32_t base[36];
    for (int n = 0; n < 36; ++n) base[n] = rng.range(-(1 << 28), 1 << 28);
    for (int type = 0; type < 4; ++type) {
        int32_t in[36], ref[18];
        memcpy(in, base, sizeof(in));
        mdct_block(in, ref, type);
        for (int n = 0; n < 36; ++n) {
            const bool ignored = (type == 1 && n >= 30) || (type == 3 && n < 6) || (type == 2 && (n < 6 || n >= 30));
            int32_t out[18];
            memcpy(in, base, sizeof(in));
            in[n] += 1 << 28;
            mdct_block(in, out, type);
            EXPECT_EQ(memcmp(out, ref, sizeof(out)) == 0, ignored) << "type " << type << " input " << n;
        }
    }
}

TEST(Mdct, ShortBlockInterleavesWindowsAndZeroStaysZero) {
    // A short block whose input is only the middle window's support part:
    // a cosine at line 0 of window 1 alone appears at out[1] (3m + w).
    int32_t in[36] = {}, out[18];
    for (int n = 0; n < 12; ++n) in[12 + n] = (int32_t)lrint((1 << 28) * sin(kPi * (n + 0.5) / 12) * cos(kPi * (2 * n + 7) / 24));
    // Leave only the part window 1 sees without the neighbours' overlap.
    int32_t probe[36];
    memcpy(probe, in, sizeof(in));
    mdct_block(probe, out, 2);
    const std::vector<double> e = mdct_exact(in, 2);
    for (int k = 0; k < 18; ++k) EXPECT_NEAR(out[k], e[k], 200);
    EXPECT_GT(out[1], out[4] * 4);

    for (int type = 0; type < 4; ++type) {
        int32_t z[36] = {}, o[18];
        memset(o, 0x33, sizeof(o));
        mdct_block(z, o, type);
        for (int k = 0; k < 18; ++k) EXPECT_EQ(o[k], 0);
    }
}

TEST(Mdct, GranuleUsesHistoryThenCurrentPerSubband) {
    Instance inst(44100, 0, 128000);
    ChannelWork* work = &inst.ctx->chan_work[0];
    ChannelState* cs = &inst.ctx->chan_state[0];
    Rng rng(9);
    std::vector<int32_t> cur(576);
    for (int n = 0; n < 576; ++n) {
        work->subband_history[n] = rng.range(-(1 << 28), 1 << 28);
        cur[n] = rng.range(-(1 << 28), 1 << 28);
    }
    for (int type = 0; type < 4; ++type) {
        cs->block_type[1] = type;
        mdct_granule(inst.ctx->dsp, work, cs, cur.data(), 1);
        for (int sb = 0; sb < 32; ++sb) {
            int32_t in[36], out[18];
            memcpy(in, work->subband_history + 18 * sb, 18 * sizeof(int32_t));
            memcpy(in + 18, cur.data() + 18 * sb, 18 * sizeof(int32_t));
            mdct_block(in, out, type);
            ASSERT_EQ(memcmp(out, work->xr[1] + 18 * sb, sizeof(out)), 0) << type << " " << sb;
        }
    }
}

TEST(AliasReduce, ButterfliesOnEveryBoundaryOnly) {
    for (uint32_t level : {0u, (uint32_t)CPU_ALL}) {
        SCOPED_TRACE(level ? "vector kernels" : "plain kernels");
        DspTable dsp;
        dsp_init(&dsp, level);
        Rng rng(13);
        int32_t xr[576], ref[576];
        for (int n = 0; n < 576; ++n) xr[n] = rng.range(-(1 << 30), 1 << 30);
        memcpy(ref, xr, sizeof(xr));
        dsp.alias_reduce(xr);
        for (int n = 0; n < 576; ++n) {
            const int pos = n % 18;
            const bool touched = (n >= 18 && pos < 8) || (n < 558 && pos >= 10);
            if (!touched) {
                EXPECT_EQ(xr[n], ref[n]) << n;
                continue;
            }
            if (pos < 8) {  // above boundary b = n / 18, line i = pos
                const int i = pos, b = n / 18;
                const int32_t a = ref[18 * b - 1 - i], d = ref[18 * b + i];
                EXPECT_EQ(xr[n], mul_q31(d, alias_cs[i]) - mul_q31(a, alias_ca[i]));
                EXPECT_EQ(xr[18 * b - 1 - i], mul_q31(a, alias_cs[i]) + mul_q31(d, alias_ca[i]));
                // And the butterfly is the rotation of the standard's coefficients.
                const double cs = alias_cs[i] / 2147483648.0, ca = alias_ca[i] / 2147483648.0;
                EXPECT_NEAR(xr[n], d * cs - a * ca, 8);
            }
        }
    }
}

}  // namespace

