// The real 256-point FFT against an exact DFT.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "analysis/fft.h"
#include "analysis_fixture.h"

// The tests drive the core's internal stages.
using mp3::real_fft256;

namespace {

struct Bin {
    double re, im;
};

// Direct evaluation of the sum of a[n] * exp(-2 pi i k n / 256), unscaled. Real input makes the
// upper bins conjugates of the lower ones, so bins 0 to 128 are enough.
std::vector<Bin> dft(const int32_t* a) {
    std::vector<Bin> X(129);
    for (int k = 0; k <= 128; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < 256; ++n) {
            const double ph = -2 * kPi * k * n / 256;
            re += a[n] * cos(ph);
            im += a[n] * sin(ph);
        }
        X[k] = {re, im};
    }
    return X;
}

// Largest distance of the packed result from the exact transform.
double fft_error(const int32_t* in) {
    // real_fft256 overwrites its argument, so it gets a copy and the exact transform still reads
    // the original samples.
    int32_t a[256];
    for (int n = 0; n < 256; ++n) a[n] = in[n];
    real_fft256(a);
    const std::vector<Bin> X = dft(in);
    // Bins 0 and 128 are purely real for real input, so their real parts share the first two
    // slots; bin k from 1 to 127 sits at 2k (real) and 2k + 1 (imaginary).
    double e = fmax(fabs(a[0] - X[0].re), fabs(a[1] - X[128].re));
    for (int k = 1; k < 128; ++k) e = fmax(e, fmax(fabs(a[2 * k] - X[k].re), fabs(a[2 * k + 1] - X[k].im)));
    return e;
}

TEST(Fft, RandomInputsWithinAboutSeventyUnits) {
    Rng rng(17);
    double worst = 0;
    for (int it = 0; it < 300; ++it) {
        int32_t a[256];
        // Loud and quiet inputs face the same absolute limit, so the error must not grow with the
        // level.
        const int32_t lim = it % 2 ? (1 << 23) : 3000;
        for (int n = 0; n < 256; ++n) a[n] = rng.range(-lim, lim);
        const double e = fft_error(a);
        worst = fmax(worst, e);
        ASSERT_LT(e, 100) << it;  // "about 70"
    }
    RecordProperty("fft_max_error", (int)ceil(worst));
}

TEST(Fft, ImpulseConstantAndAlternating) {
    const int32_t A = 1 << 22;
    int32_t a[256] = {};
    a[0] = A;
    real_fft256(a);
    EXPECT_NEAR(a[0], A, 4);
    EXPECT_NEAR(a[1], A, 4);
    for (int k = 1; k < 128; ++k) {
        EXPECT_NEAR(a[2 * k], A, 8) << k;
        EXPECT_NEAR(a[2 * k + 1], 0, 8) << k;
    }
    // A later impulse: a pure phase ramp.
    int32_t b[256] = {};
    b[37] = -A;
    EXPECT_LT(fft_error(b), 16);

    const int32_t c = 1 << 22;  // 256 c stays below 2^31
    int32_t k1[256];
    for (int n = 0; n < 256; ++n) k1[n] = c - 1;
    real_fft256(k1);
    // The sum is 2^30 - 256 and must come out exactly, unlike the other bins.
    EXPECT_EQ(k1[0], 256 * (c - 1));
    EXPECT_NEAR(k1[1], 0, 4);
    for (int k = 2; k < 256; ++k) EXPECT_NEAR(k1[k], 0, 8) << k;

    int32_t alt[256];
    for (int n = 0; n < 256; ++n) alt[n] = (n & 1) ? -c : c;
    real_fft256(alt);
    // Alternating signs are a cosine at bin 128, so the whole sum, 2^30, lands in slot 1.
    EXPECT_NEAR(alt[1], 256.0 * c, 8);
    EXPECT_NEAR(alt[0], 0, 4);
    for (int k = 2; k < 256; ++k) EXPECT_NEAR(alt[k], 0, 8) << k;
}

TEST(Fft, SingleToneLandsInItsBin) {
    int32_t a[256];
    // The phase of 1 radian spreads the tone over both the real and the imaginary part.
    for (int n = 0; n < 256; ++n) a[n] = (int32_t)lrint((1 << 22) * cos(2 * kPi * 77 * n / 256 + 1.0));
    EXPECT_LT(fft_error(a), 100);
    real_fft256(a);
    const double mag = hypot(a[2 * 77], a[2 * 77 + 1]);
    // A real cosine puts half its sum in bin 77: 256 / 2 * 2^22 = 2^29.
    EXPECT_NEAR(mag, 128.0 * (1 << 22), 256);
}

}  // namespace

