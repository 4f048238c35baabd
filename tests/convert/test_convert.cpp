// The command line's input conversion (apps/mp3enc/convert.h): every version
// this machine runs against the plain one, bit for bit, on the edges of the
// clipping and rounding and on random samples, at every length around the
// vector widths; and the plain one on what it must give.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <vector>

#include "convert.h"
#include "support/random.h"

namespace {

struct Level {
    const char* name;
    uint32_t levels;
};
const Level kLevels[] = {{"sse2", mp3::CPU_SSE2}, {"avx2", mp3::CPU_SSE2 | mp3::CPU_AVX2}};

// Samples around every boundary of the conversion, as libsndfile may hand them.
std::vector<float> edge_samples() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 1e30f, -1e30f, inf, -inf,
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    // Ties and their neighbours (x.5 in 16-bit units) across the range, and
    // the clipping edges 32767 and -32768 from both sides.
    for (int k : {0, 1, 2, 3, 100, 32765, 32766, 32767, 32768}) {
        for (float u : {(float)k + 0.5f, (float)k, (float)k - 0.5f}) {
            for (float w : {u, nextafterf(u, 1e9f), nextafterf(u, -1e9f)}) {
                v.push_back(w / 32768.0f);
                v.push_back(-w / 32768.0f);
            }
        }
    }
    return v;
}

std::vector<float> random_samples(Rng& rng, size_t n) {
    std::vector<float> v(n);
    for (float& x : v) {
        const int r = rng.range(0, 9);
        if (r == 0) {  // any bit pattern: NaNs, infinities, denormals
            const uint32_t b = rng.bits32();
            memcpy(&x, &b, sizeof(x));
        } else if (r == 1) {  // beyond full scale
            x = (float)(rng.uniform() * 8.0 - 4.0);
        } else {
            x = (float)(rng.uniform() * 2.0 - 1.0);
        }
    }
    return v;
}

void expect_same(ConvertFn f, const std::vector<float>& in) {
    // Every length up to 40 (the tails after 8 and 16 samples) and the whole.
    for (size_t n = 0; n <= in.size(); n = n < 40 ? n + 1 : (n == in.size() ? n + 1 : in.size())) {
        std::vector<int16_t> a(n + 1, 0x5A5A), b(n + 1, 0x5A5A);
        convert_float_s16_plain(in.data(), a.data(), n);
        f(in.data(), b.data(), n);
        ASSERT_EQ(a, b) << "n = " << n;
    }
}

TEST(Convert, PlainRoundsClipsAndMapsNaNToZero) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {0.0f, 0},           {1.0f, 32767},         {-1.0f, -32768},       {4.0f, 32767},
        {-4.0f, -32768},     {0.5f / 32768, 0},     {1.5f / 32768, 2},     {2.5f / 32768, 2},
        {-2.5f / 32768, -2}, {32766.5f / 32768, 32766}, {32766.75f / 32768, 32767}, {-32767.5f / 32768, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    for (const auto& c : cases) {
        int16_t out = 0x5A5A;
        convert_float_s16_plain(&c.in, &out, 1);
        EXPECT_EQ(out, c.out) << c.in;
    }
    // 16-bit input read as float comes back unchanged.
    std::vector<float> in(65536);
    for (int i = 0; i < 65536; ++i) in[(size_t)i] = (float)(i - 32768) / 32768.0f;
    std::vector<int16_t> out(65536);
    convert_float_s16_plain(in.data(), out.data(), in.size());
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(out[(size_t)i], i - 32768);
}

TEST(Convert, EveryLevelGivesThePlainBits) {
    const uint32_t have = mp3::cpu_detect();
    EXPECT_EQ(convert_select(0), &convert_float_s16_plain);
    Rng rng(16);
    int checked = 0;
    for (const Level& l : kLevels) {
        if ((l.levels & have) != l.levels) continue;
        SCOPED_TRACE(l.name);
        const ConvertFn f = convert_select(l.levels);
        ASSERT_NE(f, &convert_float_s16_plain);
        expect_same(f, edge_samples());
        for (int it = 0; it < 20; ++it) expect_same(f, random_samples(rng, 1000 + (size_t)rng.range(0, 40)));
        ++checked;
    }
    printf("levels checked: %d\n", checked);
}

}  // namespace
