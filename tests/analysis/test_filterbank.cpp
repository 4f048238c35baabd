// Polyphase filterbank and its 32-point transform against their definitions
// and the standard's analysis filter computed in double precision.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "analysis/analysis_tables.h"
#include "analysis/filterbank.h"
#include "frame/driver.h"
#include "base/fixedpoint.h"
#include "analysis_fixture.h"
#include "coding/tables.h"

// The tests drive the core's internal stages.
using mp3::CPU_ALL;
using mp3::FIFO_SAMPLES;
using mp3::analysis_window;
using mp3::analysis_window_coeffs;
using mp3::dct32;
using mp3::driver_set_cpu_flags;
using mp3::max_abs32;
using mp3::mul_q31;
using mp3::polyphase_analysis;
using mp3::sat_abs;
using mp3::sat_add;

namespace {

const int32_t kDctLimit = (int32_t)(0.33 * (1 << 30));

std::vector<double> dct32_exact(const int32_t* y) {
    std::vector<double> S(32);
    for (int i = 0; i < 32; ++i) {
        double s = 0;
        for (int k = 0; k < 32; ++k) {
            const int m = k < 32 - k ? k : 32 - k;
            s += y[k] * cos((2 * i + 1) * k * kPi / 64) / (8 * cos(m * kPi / 64));
        }
        S[i] = s;
    }
    return S;
}

TEST(Dct32, MatchesDefinitionWithinTenUnits) {
    Rng rng(7);
    double worst = 0;
    for (int it = 0; it < 3000; ++it) {
        int32_t y[32], in[32], S[32];
        const int kind = it % 4;
        for (int k = 0; k < 32; ++k) {
            if (kind == 0) y[k] = rng.range(-kDctLimit, kDctLimit);
            else if (kind == 1) y[k] = (rng.next() & 1) ? kDctLimit : -kDctLimit;  // full-scale corners
            else if (kind == 2) y[k] = rng.range(-2000, 2000);
            else y[k] = k == it % 32 ? ((it & 8) ? kDctLimit : -kDctLimit) : 0;  // single inputs
        }
        memcpy(in, y, sizeof(y));
        dct32(y, S);
        for (int k = 0; k < 32; ++k) ASSERT_EQ(y[k], 2 * in[k]);  // doubled in place
        const std::vector<double> e = dct32_exact(in);
        for (int i = 0; i < 32; ++i) {
            worst = fmax(worst, fabs(S[i] - e[i]));
            ASSERT_NEAR(S[i], e[i], 10.0) << "output " << i << " case " << it;
        }
    }
    RecordProperty("dct32_max_error", (int)ceil(worst));
}

// The input patterns that drive each output to its extreme: signs of the
// output's coefficients, at the largest accepted magnitude (UBSan builds
// catch any overflow inside).
TEST(Dct32, ExtremeInputsStayInRange) {
    for (int i = 0; i < 32; ++i) {
        for (int sign = -1; sign <= 1; sign += 2) {
            int32_t y[32], in[32], S[32];
            for (int k = 0; k < 32; ++k) {
                const double c = cos((2 * i + 1) * k * kPi / 64);
                y[k] = (c * sign >= 0 ? 1 : -1) * kDctLimit;
            }
            memcpy(in, y, sizeof(y));
            dct32(y, S);
            const std::vector<double> e = dct32_exact(in);
            for (int n = 0; n < 32; ++n) ASSERT_NEAR(S[n], e[n], 10.0) << i << " " << n;
        }
    }
}

// The filterbank as the steps read: the ring, the backward read, saturating
// sums of mul_q31 window products, the folding and dct32.
struct LiteralFilterbank {
    int16_t fifo[512] = {};
    int pos = 0;
    bool saturated = false;
    int32_t max_y = 0;  // largest transform input seen
    int32_t checked_add(int32_t a, int32_t b) {
        const int64_t s = (int64_t)a + b;
        if (s != sat_add(a, b)) saturated = true;
        return sat_add(a, b);
    }
    void granule(const int16_t* pcm, int32_t* out) {
        for (int t = 0; t < 18; ++t) {
            for (int m = 0; m < 32; ++m) fifo[32 * pos + m] = pcm[32 * t + m];
            int32_t X[512];
            for (int n = 0; n < 512; ++n) X[n] = fifo[(32 * pos + 31 - n + 512) % 512];
            int32_t z[64];
            for (int i = 0; i < 64; ++i) {
                z[i] = 0;
                for (int j = 0; j < 8; ++j) z[i] = checked_add(z[i], mul_q31(X[i + 64 * j] * 65536, analysis_window[8 * i + j]));
            }
            int32_t y[32], S[32];
            y[0] = z[16];
            for (int k = 1; k <= 16; ++k) y[k] = checked_add(z[16 + k], z[16 - k]);
            for (int k = 17; k < 32; ++k) y[k] = checked_add(z[16 + k], -z[80 - k]);
            max_y = std::max(max_y, max_abs32(y, 32));
            dct32(y, S);
            for (int sb = 0; sb < 32; ++sb) out[18 * sb + t] = S[sb];
            pos = (pos + 1) % 16;
        }
    }
};

// The standard's analysis subband filter in double precision for inputs
// s/32768; the expected filterbank output is half of it, in Q31.
struct StandardFilterbank {
    double X[512] = {};
    void granule(const int16_t* pcm, double* out) {
        for (int t = 0; t < 18; ++t) {
            memmove(X + 32, X, sizeof(double) * 480);
            for (int m = 0; m < 32; ++m) X[31 - m] = pcm[32 * t + m] / 32768.0;
            double Y[64] = {};
            for (int i = 0; i < 512; ++i) Y[i % 64] += analysis_window_coeffs[i] / 2097152.0 * X[i];
            for (int i = 0; i < 32; ++i) {
                double s = 0;
                for (int k = 0; k < 64; ++k) s += cos((2 * i + 1) * (k - 16) * kPi / 64) * Y[k];
                out[18 * i + t] = s / 2 * 2147483648.0;
            }
        }
    }
};

// Both paths (plain and vector where the processor has one) against the
// steps as they read.
TEST(Filterbank, BitExactWithTheStepsAndNoSaturation) {
    for (uint32_t level : {0u, (uint32_t)CPU_ALL}) {
        SCOPED_TRACE(level ? "vector kernels" : "plain kernels");
        Instance inst(44100, 0, 128000);
        ASSERT_TRUE(inst.ctx);
        driver_set_cpu_flags(inst.ctx, level);
        LiteralFilterbank ref;
        Rng rng(11);
        std::vector<int16_t> pcm(576);
        for (int g = 0; g < 12; ++g) {
            for (int n = 0; n < 576; ++n) {
                switch (g % 3) {
                    case 0: pcm[n] = (int16_t)rng.range(-16384, 16384); break;
                    case 1: pcm[n] = (rng.next() & 1) ? 16384 : -16384; break;
                    default: pcm[n] = (int16_t)rng.range(-40, 40); break;
                }
            }
            int32_t got[576], want[576];
            polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data(), got);
            ref.granule(pcm.data(), want);
            ASSERT_EQ(memcmp(got, want, sizeof(got)), 0) << "granule " << g;
            ASSERT_EQ(memcmp(inst.ctx->fifo, ref.fifo, sizeof(ref.fifo)), 0);
            ASSERT_EQ(inst.ctx->fifo_pos[0], ref.pos);
        }
        EXPECT_FALSE(ref.saturated);
    }
}

// Every sample at full halved scale with the sign of the window tap it
// meets at the last slot: the largest partial sums the windowing can make
// (every row at once), checked against the saturating steps and the
// standard's filter.
TEST(Filterbank, FullScaleWindowMatchedInputNeverSaturates) {
    {
        Instance inst(44100, 0, 128000);
        LiteralFilterbank ref;
        StandardFilterbank exact;
        // 1152 samples; at slot 17 of the second granule X[n] is sample
        // 1151 - n, which meets C[n] (W[8i + j] has the sign of C[i + 64j]).
        std::vector<int16_t> pcm(1152, 16384);
        for (int n = 0; n < 1152; ++n) {
            const int back = 1151 - n;
            if (back < 512 && analysis_window_coeffs[back] < 0) pcm[n] = -16384;
        }
        for (int g = 0; g < 2; ++g) {
            int32_t got[576], want[576];
            double e[576];
            polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data() + 576 * g, got);
            ref.granule(pcm.data() + 576 * g, want);
            exact.granule(pcm.data() + 576 * g, e);
            ASSERT_EQ(memcmp(got, want, sizeof(got)), 0);
            for (int n = 0; n < 576; ++n) ASSERT_NEAR(got[n], e[n], 40) << n;
        }
        EXPECT_FALSE(ref.saturated);
        // Close to the transform's input limit, and within it.
        EXPECT_GT(ref.max_y, 0.25 * (1 << 30));
        EXPECT_LE(ref.max_y, 0.33 * (1 << 30));
    }
}

TEST(Filterbank, ImpulsesGiveHalfTheStandardFilter) {
    const struct {
        int at;
        int16_t value;
    } cases[] = {{0, 16384}, {31, -16384}, {300, 16384}, {575, -9000}, {640, 1}, {1000, -16384}};
    double worst = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        Instance inst(44100, 0, 128000);
        StandardFilterbank exact;
        std::vector<int16_t> pcm(576 * 3);
        pcm[c.at] = c.value;
        for (int g = 0; g < 3; ++g) {
            int32_t got[576];
            double e[576];
            polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data() + 576 * g, got);
            exact.granule(pcm.data() + 576 * g, e);
            for (int n = 0; n < 576; ++n) {
                worst = fmax(worst, fabs(got[n] - e[n]));
                ASSERT_NEAR(got[n], e[n], 40) << "granule " << g << " value " << n;
            }
        }
    }
    RecordProperty("impulse_max_error", (int)ceil(worst));
}

TEST(Filterbank, CentreFrequencyLandsInItsSubband) {
    for (int sb : {0, 1, 5, 16, 30, 31}) {
        SCOPED_TRACE(sb);
        Instance inst(44100, 0, 128000);
        std::vector<int16_t> pcm(576 * 4);
        const double f = (sb + 0.5) / 64;  // cycles per sample
        for (size_t n = 0; n < pcm.size(); ++n) pcm[n] = (int16_t)lrint(16000 * sin(2 * kPi * f * n + 0.3));
        double band[32] = {};
        for (int g = 0; g < 4; ++g) {
            int32_t out[576];
            polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data() + 576 * g, out);
            if (g < 2) continue;  // past the filter's start-up
            for (int s = 0; s < 32; ++s)
                for (int t = 0; t < 18; ++t) band[s] += (double)out[18 * s + t] * out[18 * s + t];
        }
        double total = 0, near = 0;
        for (int s = 0; s < 32; ++s) {
            total += band[s];
            if (abs(s - sb) <= 1) near += band[s];
        }
        EXPECT_GT(band[sb], 0.4 * total);
        EXPECT_GT(near, 0.9999 * total);
        // A full-scale sine stays near a quarter of full scale.
        int32_t peak = 0;
        for (int t = 0; t < 18; ++t) peak = std::max(peak, sat_abs((int32_t)sqrt(band[sb] / 36)));
        EXPECT_LT(peak, 0.26 * 2147483648.0);
    }
}

TEST(Filterbank, SilenceAndRingPosition) {
    Instance inst(44100, 0, 128000);
    std::vector<int16_t> pcm(576);
    int32_t out[576];
    for (int call = 1; call <= 8; ++call) {
        memset(out, 0x55, sizeof(out));
        polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data(), out);
        for (int n = 0; n < 576; ++n) ASSERT_EQ(out[n], 0);
        EXPECT_EQ(inst.ctx->fifo_pos[0], (2 * call) % 16);
    }
    for (int n = 0; n < 512; ++n) ASSERT_EQ(inst.ctx->fifo[n], 0);
    // Each channel has its own ring.
    Instance st(44100, 0, 128000);
    pcm.assign(576, 1000);
    polyphase_analysis(st.ctx->dsp, st.ctx->fifo + FIFO_SAMPLES * 1, &st.ctx->fifo_pos[1], pcm.data(), out);
    EXPECT_EQ(st.ctx->fifo_pos[0], 0);
    EXPECT_EQ(st.ctx->fifo_pos[1], 2);
    for (int n = 0; n < 512; ++n) ASSERT_EQ(st.ctx->fifo[n], 0);
    EXPECT_EQ(st.ctx->fifo[512 + 32 * 1 + 5], 1000);
}

}  // namespace
