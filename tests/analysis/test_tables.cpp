// The constant tables of the analysis against their rules and published values.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "analysis/analysis_tables.h"
#include "coding/tables.h"

// The tests drive the core's internal stages.
using mp3::alias_ca;
using mp3::alias_cs;
using mp3::analysis_window;
using mp3::analysis_window_coeffs;
using mp3::dct32_cos;
using mp3::dct32_tan;
using mp3::fft_bitrev;
using mp3::fft_cos;
using mp3::fft_window;
using mp3::mdct_c10;
using mp3::mdct_c20;
using mp3::mdct_c30;
using mp3::mdct_c40;
using mp3::mdct_c50;
using mp3::mdct_c70;
using mp3::mdct_c80;
using mp3::mdct_k15;
using mp3::mdct_k30;
using mp3::mdct_k45;
using mp3::mdct_k75;
using mp3::mdct_long_post;
using mp3::mdct_long_window;
using mp3::mdct_odd_twiddle;
using mp3::mdct_short_post;
using mp3::mdct_short_window;
using mp3::window_taps_hi;
using mp3::window_taps_lo;

namespace {

// One in the tables' fixed-point scale. 2^31 itself is one more than an int32_t can hold, so a
// table entry for exactly 1.0 has to stop at 2147483647.
const double kTwo31 = 2147483648.0;
const double kPi = 3.14159265358979323846;

// The rule is a plain function pointer, so only lambdas without captures fit here; anything a rule
// needs must live inside its body.
struct Listed {
    const char* name;
    const int32_t* table;
    std::vector<int32_t> values;
    double (*rule)(int);
    double tolerance;  // units of 2^-31 between the table and its rule
};

// Distance from phase i to the nearer of 16 and 48. For i in 0..63 it stays within 0..16, so the
// cosine built from it lies between about 0.707 (i = 0 or 32) and 1 (i = 16).
double d_of(int i) { return fmin(fabs(i - 16.0), fabs(i - 48.0)); }

TEST(AnalysisTables, ListedValuesAndRules) {
    // Tolerances are set per table. The long window's entry 16 and the short window's entry 5 are
    // both 2^31 sin(82.5 degrees), about 2129111627.7, yet one is listed as ...628 and the other
    // as ...627; the second is 0.7 off, which 0.5 would reject.
    const Listed tables[] = {
        {"dct32_tan", dct32_tan,
         {105499106, 211508678, 318549107, 427161056, 537916650, 651432042, 768381935, 889516851, 1015684121,
          1147853923, 1287152163, 1434902698, 1592682419, 1762394282, 1946365723},
         [](int k) { return kTwo31 * tan((k + 1) * kPi / 64); }, 2},
        {"dct32_cos", dct32_cos, {2106220350, 1984016187, 1785567395, 1518500249, 1193077990, 821806412, 418953276},
         [](int m) { return kTwo31 * cos((m + 1) * kPi / 16); }, 2},
        {"mdct_long_window", mdct_long_window,
         {93671921, 280302863, 464800532, 645760787, 821806413, 991597596, 1153842123, 1307305214, 1450818924,
          1583291025, 1703713325, 1811169339, 1904841260, 1984016189, 2048091557, 2096579711, 2129111628, 2145439719},
         [](int n) { return kTwo31 * sin(kPi * (n + 0.5) / 36); }, 0.5},
        {"mdct_short_window", mdct_short_window, {280302863, 821806413, 1307305214, 1703713325, 1984016189, 2129111627},
         [](int n) { return kTwo31 * sin(kPi * (n + 0.5) / 12); }, 1},
        {"mdct_odd_twiddle", mdct_odd_twiddle,
         {2139311823, 2074309916, 1946281151, 1759115619, 1518500249, 1231746017, 907565806, 555809666, 187165532},
         [](int i) { return kTwo31 * cos((2 * i + 1) * kPi / 36); }, 2},
        // "About" the rule: entries 0..5 lie up to 1e-5 (relative) below it.
        {"mdct_long_post", mdct_long_post,
         {476763905, 473135870, 465901943, 455131411, 440892442, 423298015, 402482075, 378602961, 351842450,
          322404205, 290512270, 256409361, 220355021, 182623647, 143502397, 103289007, 62289525, 20815982},
         [](int k) { return kTwo31 * 2 / 9 * cos((2 * k + 1) * kPi / 72); }, 4700},
        {"mdct_short_post", mdct_short_post, {1419407752, 1322677459, 1135808884, 871536810, 547870942, 186868576},
         [](int m) { return kTwo31 * 2 / 3 * cos((2 * m + 1) * kPi / 24); }, 0.5},
        // The published coefficients deviate from the formula by up to about a hundred units.
        {"alias_cs", alias_cs,
         {1841451980, 1893526526, 2039311997, 2111652023, 2137858239, 2145680963, 2147267170, 2147468948},
         [](int i) {
             static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
             // With the rule of alias_ca this makes cs^2 + ca^2 = 1, so each butterfly is a
             // rotation. For c = -0.6, cs is about 0.8575 and ca about -0.5145.
             return kTwo31 / sqrt(1 + c[i] * c[i]);
         },
         150},
        {"alias_ca", alias_ca,
         {-1104871317, -1013036756, -672973057, -390655622, -203096548, -87972956, -30491197, -7945635},
         [](int i) {
             static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
             return kTwo31 * c[i] / sqrt(1 + c[i] * c[i]);
         },
         150},
    };
    for (const Listed& t : tables) {
        SCOPED_TRACE(t.name);
        // The listing sets the number of entries compared, so a value dropped from it leaves that
        // table entry unchecked without a failure.
        for (size_t i = 0; i < t.values.size(); ++i) {
            EXPECT_EQ(t.table[i], t.values[i]) << "entry " << i;
            EXPECT_NEAR(t.table[i], t.rule((int)i), t.tolerance) << "entry " << i;
        }
    }
}

TEST(AnalysisTables, KernelConstantsAreCosines) {
    const struct {
        int32_t value;
        double degrees;
    } k[] = {{mdct_c20, 20}, {mdct_c40, 40}, {mdct_c80, 80}, {mdct_c30, 30}, {mdct_c10, 10}, {mdct_c50, 50},
             {mdct_c70, 70}, {mdct_k30, 30}, {mdct_k15, 15}, {mdct_k45, 45}, {mdct_k75, 75}};
    for (const auto& c : k) EXPECT_NEAR(c.value, kTwo31 * cos(c.degrees * kPi / 180), 2) << c.degrees;
}

// W[8i + j] = 2^31 C[i + 64j] 4 cos(d(i) pi/64), rounded, from the standard's
// coefficients; row 48 zero.  The published check rows were computed from
// slightly different window values: they match within 8 units.
TEST(AnalysisTables, AnalysisWindowFollowsItsRule) {
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 8; ++j) {
            // The coefficients are integers in units of 2^-21, so the division is exact in a
            // double.
            const double c = analysis_window_coeffs[i + 64 * j] / 2097152.0;
            // Row 48 needs its own case: d(48) is 0, so the formula would give the cosine its full
            // weight instead of clearing the row.
            const double want = i == 48 ? 0 : kTwo31 * c * 4 * cos(d_of(i) * kPi / 64);
            ASSERT_NEAR(analysis_window[8 * i + j], want, 0.5 + 1e-6) << i << "," << j;
            // The split copy of the windowing loop, tap-major, phases reversed.
            const int32_t w = analysis_window[8 * i + j];
            // Tap j of phase i moves from 8i + j to 64j + 63 - i: W[1] (i = 0, j = 1) sits at 127,
            // and W[504] (i = 63, j = 0) at 0.
            const int hi = window_taps_hi[64 * j + 63 - i], lo = window_taps_lo[64 * j + 63 - i];
            ASSERT_EQ(hi * 32768 + lo, w);
            // Together with the sign checks this allows just one split, the one that truncates
            // toward zero: -184320 gives hi = -5 and lo = -20480, not -6 and 12288. It also keeps
            // 2 |lo| at 65534 or less, which window_taps_lo2 relies on to fit 16 bits.
            ASSERT_LT(abs(lo), 32768);
            ASSERT_TRUE(hi == 0 || (hi < 0) == (w < 0));
            ASSERT_TRUE(lo == 0 || (lo < 0) == (w < 0));
        }
    }
    const struct {
        int start;
        int32_t v[8];
    } rows[] = {
        {0, {0, 616911, 5899779, 19040333, 217333263, 19040333, 5899779, 616911}},
        {8, {-3035, 661617, 6069867, 18085183, 227595904, 21651228, 6261071, 631264}},
        {128, {-20477, 598012, -184320, -40857601, 262221822, 39841789, 6418430, 425981}},
    };
    int worst = 0;
    for (const auto& r : rows)
        for (int j = 0; j < 8; ++j) {
            const int diff = analysis_window[r.start + j] - r.v[j];
            EXPECT_LE(abs(diff), 8) << "W[" << r.start + j << "]";
            // The signed difference is kept, so the recorded property also shows the direction of
            // the deviation.
            if (abs(diff) > abs(worst)) worst = diff;
        }
    int imax = 0, imin = 0;
    for (int n = 0; n < 512; ++n) {
        // Strict comparisons keep the first index on a tie. The maximum is checked for place and
        // value, the minimum for value only.
        if (analysis_window[n] > analysis_window[imax]) imax = n;
        if (analysis_window[n] < analysis_window[imin]) imin = n;
    }
    EXPECT_EQ(imax, 8 * 11 + 4);
    EXPECT_NEAR(analysis_window[imax], 276851942, 8);
    EXPECT_NEAR(analysis_window[imin], -276851942, 8);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(analysis_window[8 * 48 + j], 0);
    // Largest row sum of |W|: the bound behind the filterbank's headroom.
    double row_max = 0;
    for (int i = 0; i < 64; ++i) {
        double s = 0;
        // Eight taps of one phase times samples of magnitude at most X cannot sum to more than X
        // times this row sum, so the limit below holds full-scale 16-bit input under about 5358
        // after dividing by 2^31.
        for (int j = 0; j < 8; ++j) s += fabs((double)analysis_window[8 * i + j]);
        row_max = fmax(row_max, s / kTwo31);
    }
    EXPECT_LT(row_max, 0.1635);
    RecordProperty("window_max_deviation_from_listed_rows", worst);
}

TEST(AnalysisTables, FftTables) {
    const int16_t first[] = {0, 4, 16, 36, 64, 100, 144, 196, 257, 325};
    for (int n = 0; n < 10; ++n) EXPECT_EQ(fft_window[n], first[n]);
    EXPECT_EQ(fft_window[126], 26738);
    EXPECT_EQ(fft_window[127], 26750);
    // The rule rounds down, not to nearest: at n = 127 it gives about 26750.93 and the table holds
    // 26750. Only the rising half, n < 128, is compared.
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(fft_window[n], (int)floor(32768 * sqrt(2.0 / 3) * (1 - cos(2 * kPi * n / 256)) / 2)) << n;
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        // Bit b moves to bit 7 - b, so 1 maps to 128 and 6 to 96.
        for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
        EXPECT_EQ(fft_bitrev[i], r);
    }
    EXPECT_EQ(fft_cos[0], 2147483647);
    EXPECT_EQ(fft_cos[128], 1518500249);
    EXPECT_EQ(fft_cos[256], 0);
    // A full turn is 1024 steps, so 0..256 is a quarter turn with both ends included. The end
    // entry matters because a sine is read as fft_cos[256 - k], which for k = 0 is entry 256.
    for (int k = 0; k <= 256; ++k) EXPECT_NEAR(fft_cos[k], kTwo31 * cos(2 * kPi * k / 1024), 2) << k;
}

}  // namespace
