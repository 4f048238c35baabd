// The fixed-point primitives: every documented value, and the contracts
// checked against exact arithmetic on many inputs.
#include <gtest/gtest.h>
#include <math.h>

#include "base/fixedpoint.h"

// The tests drive the core's internal stages.
using mp3::div_q;
using mp3::exp2_neg_q;
using mp3::exp2_neg_table;
using mp3::exp2_q;
using mp3::exp2_table;
using mp3::log2_q;
using mp3::log2_table;
using mp3::max_abs16;
using mp3::max_abs32;
using mp3::mul_q31;
using mp3::norm_shift;
using mp3::pow34;
using mp3::pow34_block;
using mp3::pow34_table;
using mp3::sat_abs;
using mp3::sat_add;
using mp3::sat_sub;
using mp3::sqrt_q;
using mp3::sqrt_table;

namespace {

const int32_t kMax = INT32_MAX, kMin = INT32_MIN;

// Xorshift state shared by the tests below. It must never be zero, which the shifts map to itself.
// The fixed seed makes runs repeatable, though a test's draws depend on which tests ran before it.
uint32_t rng_state = 2463534242u;
uint32_t next_u32() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

TEST(FixedPoint, Saturation) {
    EXPECT_EQ(sat_abs(kMin), kMax);
    EXPECT_EQ(sat_abs(-5), 5);
    EXPECT_EQ(sat_add(kMax, 1), kMax);
    EXPECT_EQ(sat_add(kMin, -1), kMin);
    EXPECT_EQ(sat_add(kMax, kMin), -1);
    EXPECT_EQ(sat_sub(kMin, 1), kMin);
    EXPECT_EQ(sat_sub(kMax, -1), kMax);
    // -1 - kMax is exactly kMin, so nothing clamps here; 0 - kMin is one past kMax and does.
    EXPECT_EQ(sat_sub(-1, kMax), kMin);
    EXPECT_EQ(sat_sub(0, kMin), kMax);
}

TEST(FixedPoint, NormShift) {
    // A negative power of two shifts one place further than its positive twin: -(1 << 30) doubled
    // is still kMin, while 1 << 30 doubled overflows. Zero and -1 both give 31.
    const struct {
        int32_t a, n;
    } cases[] = {{0, 31}, {-1, 31}, {1, 30}, {1 << 30, 0}, {kMin, 0}, {-(1 << 30), 1}, {kMax, 0}, {-2, 30}};
    for (auto c : cases) EXPECT_EQ(norm_shift(c.a), c.n) << c.a;
}

TEST(FixedPoint, MulQ31) {
    EXPECT_EQ(mul_q31(kMax, kMax), 2147483644);
    EXPECT_EQ(mul_q31(kMin, kMin), 2147483644);
    EXPECT_EQ(mul_q31(kMax, -kMax), -2147483644);
    EXPECT_EQ(mul_q31(-1, 1), 0);
    // -1.5 becomes -1: the product truncates toward zero, where an arithmetic shift would give -2.
    EXPECT_EQ(mul_q31(-3, 1 << 30), -1);
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = (int32_t)next_u32(), b = (int32_t)next_u32();
        const int32_t p = mul_q31(a, b);
        EXPECT_EQ(p, mul_q31(b, a));
        // kMin counts as magnitude 2147483647 here. The 1e-6 below absorbs the rounding of a
        // 62-bit product to a double's 53 bits.
        const double exact = fabs((double)sat_abs(a) * (double)sat_abs(b) / 2147483648.0);
        const double got = fabs((double)p);
        ASSERT_LE(got, exact + 1e-6) << a << " " << b;
        ASSERT_LT(exact - got, 4.0) << a << " " << b;
        // kMin's saturated magnitude halves to at most 1073741823, one short of kMin / 2.
        if (a != kMin) {
            ASSERT_EQ(mul_q31(a, 1 << 30), a / 2) << a;
        }
    }
}

TEST(FixedPoint, MaxAbs) {
    int16_t x16[16] = {3, -7, 100, -32768, 5};
    EXPECT_EQ(max_abs16(x16, 16), 32767);
    EXPECT_EQ(max_abs16(x16, 3), 100);
    const int16_t neg[4] = {-5, -300, -2, -32767};  // negative values only: the peak from the smallest
    EXPECT_EQ(max_abs16(neg, 3), 300);
    EXPECT_EQ(max_abs16(neg, 4), 32767);
    EXPECT_EQ(max_abs16(neg, 0), 0);
    int32_t x32[9] = {1, kMin, -5};
    for (int n = 2; n <= 9; ++n) EXPECT_EQ(max_abs32(x32, n), kMax);
    EXPECT_EQ(max_abs32(x32, 1), 1);
}

TEST(FixedPoint, Tables) {
    EXPECT_EQ(pow34_table[32], 19483);
    EXPECT_EQ(sqrt_table[32], 23170);
    EXPECT_EQ(log2_table[48], -13599);
    EXPECT_EQ(exp2_neg_table[32], 23169);
    EXPECT_EQ(exp2_table[32], 759250123);
    for (int i = 0; i <= 64; ++i) {
        EXPECT_EQ(pow34_table[i], (int)floor(32767.0 * pow(i / 64.0, 0.75) + 1e-9)) << i;
        EXPECT_EQ(exp2_neg_table[i], (int)floor(32767.0 * pow(2.0, -i / 64.0) + 1e-9)) << i;
        EXPECT_EQ(exp2_table[i], (int32_t)floor(536870911.0 * pow(2.0, i / 64.0) + 1e-7)) << i;
        if (i >= 16) {
            // The cap matters at i = 64, where the rounded root is 32768 and exceeds 16 bits.
            EXPECT_EQ(sqrt_table[i], (int)fmin(32767.0, floor(32768.0 * sqrt(i / 64.0) + 0.5))) << i;
        }
        if (i >= 32) {
            // Truncation, not floor, because the logs are negative: entry 48 is -13599.5 and is
            // stored as -13599.
            EXPECT_EQ(log2_table[i], (int)trunc(32767.0 * log2(i / 64.0))) << i;
        }
    }
}

TEST(FixedPoint, Functions) {
    EXPECT_EQ(pow34(1), 215);
    EXPECT_EQ(pow34(kMax), 2147417342);
    EXPECT_EQ(pow34(0), 0);
    int32_t src[3] = {-7, 3, 8}, dst[3];
    pow34_block(src, dst, 3);
    // The block form divides by 4 toward zero before taking the power, and puts the sign back: -7
    // becomes -1, hence -215, and 3 becomes 0.
    EXPECT_EQ(dst[0], -215);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], pow34(2));

    EXPECT_EQ(sqrt_q(1 << 29), 1 << 30);
    EXPECT_EQ(sqrt_q(1), 46340);
    EXPECT_EQ(sqrt_q(0), 0);
    EXPECT_EQ(sqrt_q(-5), 0);

    // Results are scaled by 1 << 26, so this is -1 to within 2048 units.
    EXPECT_EQ(log2_q(1 << 30), -67106816);
    EXPECT_EQ(log2_q(1), -2080372736);
    // Zero and negative inputs give +1.0, a value apart from the logs of fractions, which are not
    // positive.
    EXPECT_EQ(log2_q(0), 67108864);
    EXPECT_EQ(log2_q(-1), 67108864);

    EXPECT_EQ(exp2_neg_q(0, 0), 2147418112);
    // A negative integer part counts as 0; from 32 upwards the result is 0 whatever the fraction.
    EXPECT_EQ(exp2_neg_q(-4, 0), 2147418112);
    EXPECT_EQ(exp2_neg_q(1, 1 << 30), 759201792);
    for (int32_t f : {0, 12345, kMax}) {
        EXPECT_EQ(exp2_neg_q(32, f), 0);
        EXPECT_EQ(exp2_neg_q(40, f), 0);
    }

    EXPECT_EQ(exp2_q(0), 536870911);
    EXPECT_EQ(exp2_q(1 << 30), 759250123);
    EXPECT_EQ(exp2_q(kMax), 1073741820);
    EXPECT_EQ(exp2_q(12345678), 539021880);

    // Accuracy over the domains.
    for (int i = 0; i < 100000; ++i) {
        // Setting the low bit keeps the input above zero, where log2 has no finite value.
        const int32_t a = (int32_t)(next_u32() >> 1) | 1;
        const double x = a / 2147483648.0;
        ASSERT_NEAR(pow34(a) / 2147483648.0, pow(x, 0.75), 2e-4) << a;
        ASSERT_NEAR(sqrt_q(a) / 2147483648.0, sqrt(x), 2e-4) << a;
        ASSERT_NEAR(log2_q(a) / 67108864.0, log2(x), 1e-3) << a;
        ASSERT_NEAR(exp2_q(a) / 536870912.0, pow(2.0, x), 1e-4) << a;
        ASSERT_NEAR(exp2_neg_q(0, a) / 2147483648.0, pow(2.0, -x), 1e-4) << a;
    }
}

TEST(FixedPoint, DivQSeedIsTheRestoringDivision) {
    for (int32_t h = 16384; h <= 32767; ++h) {
        // The remainder starts below h and stays so after each step, so its double is below 2h and
        // one subtraction is enough. Fifteen steps give fifteen quotient bits: h = 16384 yields
        // 32766.
        int32_t rem = 16383, r = 0;
        for (int k = 0; k < 15; ++k) {
            rem <<= 1;
            r <<= 1;
            if (rem >= h) {
                rem -= h;
                r += 1;
            }
        }
        ASSERT_EQ(r, (16383 << 15) / h) << h;
    }
}

TEST(FixedPoint, DivQ) {
    EXPECT_EQ(div_q(1 << 29, 1 << 30), 1073741816);
    for (int32_t x : {0, 1, -5, 1 << 30, kMax, kMin}) EXPECT_EQ(div_q(x, x), kMax);
    EXPECT_EQ(div_q(1, 1 << 30), 0);
    EXPECT_EQ(div_q(-5, 1 << 30), 0);
    // A divisor below 1 << 30 gives kMax here, however small the true ratio, so the random
    // divisors below have bit 30 set.
    EXPECT_EQ(div_q(5, 1 << 29), kMax);
    EXPECT_EQ(div_q(5, -(1 << 30)), kMax);
    for (int i = 0; i < 100000; ++i) {
        const int32_t b = (int32_t)((next_u32() >> 2) | (1u << 30));
        const int32_t a = (int32_t)(next_u32() % (uint32_t)b) + 1;
        // Equal operands saturate to kMax, as checked above.
        if (a == b) continue;
        const double q = (double)a / b;
        const int32_t got = div_q(a, b);
        // Relative error below 4e-5, plus the few units the final << 2 can lose.
        ASSERT_LE(fabs(got / 2147483648.0 - q), 4e-5 * q + 16.0 / 2147483648.0) << a << "/" << b;
    }
}

}  // namespace
