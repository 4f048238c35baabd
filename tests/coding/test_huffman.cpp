// Regions, table choice, count1 choice and bit counts of quantized granules,
// and the written Huffman data read back by a decoder built from the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "coding_fixture.h"
#include "support/random.h"

// The tests drive the core's internal stages.
using mp3::GranuleInfo;
using mp3::HuffTable;
using mp3::LONG_BANDS;
using mp3::SHORT_BANDS;
using mp3::choose_region_counts;
using mp3::count_bigvalue_bits;
using mp3::count_count1_bits;
using mp3::huff_tables;
using mp3::partition_spectrum;
using mp3::sfb_long_table;

namespace {

// Code length of a pair in a table (magnitudes, escapes clamped to 15).
int32_t pair_length(int table, int32_t a, int32_t b) {
    const HuffTable& h = huff_tables[table];
    return h.lengths[a * (h.xmax + 1) + b];
}

TEST(HuffmanPartition, AllZeroGranuleHasNoCodedValues) {
    CodingFixture f;
    for (int bt : {0, 1, 2, 3}) {
        SCOPED_TRACE(bt);
        f.clear_granule(0, 0, bt);
        GranuleInfo* g = f.gi();
        g->table_select[0] = g->table_select[1] = g->table_select[2] = 9;
        EXPECT_EQ(f.count_all(), 0);
        EXPECT_EQ(g->zero_pairs, 288);
        EXPECT_EQ(g->count1_quads, 0);
        EXPECT_EQ(g->big_values, 0);
        EXPECT_EQ(g->table_select[0], 0);
        EXPECT_EQ(g->table_select[1], 0);
        if (bt == 0) {
            EXPECT_EQ(g->table_select[2], 0);
        }
        EXPECT_TRUE(f.write_bits().empty());
    }
}

TEST(HuffmanPartition, LongGranuleRegionsFromTheTop) {
    CodingFixture f;
    f.clear_granule(0, 0, 0);
    int32_t* ix = f.ix();
    // Magnitudes <= 1 up to index 9: the zero region starts at 10 and the
    // ten values below it give two quadruples, leaving one pair of big values.
    const int32_t v[10] = {1, 0, -1, 1, 0, 0, 1, -1, 0, 1};
    for (int i = 0; i < 10; ++i) ix[i] = v[i];
    partition_spectrum(f.gi(), f.block());
    EXPECT_EQ(f.gi()->zero_pairs, 283);
    EXPECT_EQ(f.gi()->count1_quads, 2);
    EXPECT_EQ(f.gi()->big_values, 1);

    // An odd count of trailing zeros leaves one zero below the zero region;
    // the count1 run stops at the first magnitude above 1.
    f.clear_granule(0, 0, 0);
    ix[0] = 3;
    ix[1] = 2;
    for (int i = 2; i < 11; ++i) ix[i] = 1;  // last nonzero at 10: 565 zeros
    partition_spectrum(f.gi(), f.block());
    EXPECT_EQ(f.gi()->zero_pairs, 282);    // zero region [12, 576)
    EXPECT_EQ(f.gi()->count1_quads, 2);    // values 11 down to 2: ten of them
    EXPECT_EQ(f.gi()->big_values, 2);      // [0, 4)

    // Values beyond the coded bands are never read.
    f.clear_granule(0, 0, 0);
    f.gi()->sfb_count = 10;  // coded part [0, 52) at 44100 Hz
    ix[51] = 2;
    for (int i = 52; i < 576; ++i) ix[i] = 7;
    partition_spectrum(f.gi(), f.block());
    EXPECT_EQ(f.gi()->zero_pairs, 262);
    EXPECT_EQ(f.gi()->big_values, 26);
}

TEST(HuffmanPartition, ShortGranuleCountsZeroTriples) {
    CodingFixture f;
    f.clear_granule(0, 0, 2);
    f.gi()->sfb_count = 12;  // e = 136: coded part [0, 408)
    int32_t* ix = f.ix();
    ix[0] = 1;
    ix[100] = 1;  // triples [99, 102) and below are kept; 408..101 are zero
    for (int i = 408; i < 576; ++i) ix[i] = 5;
    partition_spectrum(f.gi(), f.block());
    // t = (192 - 136) + (408 - 102) / 3 = 56 + 102 = 158 triples.
    EXPECT_EQ(f.gi()->zero_pairs, 237);
    EXPECT_EQ(f.gi()->count1_quads, 0);
    EXPECT_EQ(f.gi()->big_values, 51);
    EXPECT_EQ(f.gi()->huff_bits, 0);
}

TEST(HuffmanRegions, RegionCountsByBlockType) {
    CodingFixture f;  // 44100 Hz long boundaries 0 4 8 12 16 20 24 30 36 44 ...
    struct Case {
        int block_type;
        int32_t big_values;
        int32_t r0, r1;
    };
    const Case cases[] = {
        {0, 0, 0, 0},   {0, 9, 0, 0},    // 2*bv = 18: first boundary above is 20 (i = 5)
        {0, 10, 1, 1},  // 20: i = 6
        {0, 18, 2, 2},  // 36: i = 9
        {0, 288, 6, 7}, // no boundary above 576: i = 23
        {1, 50, 7, 36}, {3, 50, 7, 36}, {2, 50, 8, 36}, {2, 0, 8, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bt " << c.block_type << " bv " << c.big_values);
        f.clear_granule(0, 0, c.block_type);
        f.gi()->big_values = c.big_values;
        choose_region_counts(f.gi(), f.block());
        EXPECT_EQ(f.gi()->region0_count, c.r0);
        EXPECT_EQ(f.gi()->region1_count, c.r1);
    }
    // Every long granule: i = 6-8 gives region0_count 1, 9-11 gives 2, ...,
    // 21-23 gives 6; region1_count = (i - region0_count) / 2 - 1.
    const int expect_g[24] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    for (int sf = 0; sf < 3; ++sf) {
        for (int32_t bv = 0; bv <= 288; ++bv) {
            f.ctx->sampling_frequency = (uint8_t)sf;
            f.clear_granule(0, 0, 0);
            f.gi()->big_values = bv;
            choose_region_counts(f.gi(), f.block());
            int i = 0;
            while (i < 23 && sfb_long_table[sf][i] <= 2 * bv) ++i;
            const int g = expect_g[i];
            ASSERT_EQ(f.gi()->region0_count, g) << bv;
            ASSERT_EQ(f.gi()->region1_count, i <= 5 ? 0 : (i - g) / 2 - 1) << bv;
            ASSERT_LE(f.gi()->region1_count, 7);
        }
    }
}

// One region holding the given pairs at its start (long granule, r0 = r1 = 0
// so that two pairs stay within region 0 = [0, 4)).
struct TableCase {
    std::vector<int32_t> values;
    int table;
};

TEST(HuffmanTables, ChoiceByLargestMagnitudeAndTies) {
    const TableCase cases[] = {
        {{1, 0}, 1},       {{0, -1}, 1},
        {{2, 0}, 2},       // tables 2 and 3 both cost 6: the lower wins
        {{3, 0}, 6},       // 8 bits in table 5, 7 in table 6
        {{0, 3}, 5},       // tie 8/8
        {{0, 5}, 7},       // three-way tie
        {{5, 0}, 7},       // 9, 10, 9: 7 and 9 tie
        {{1, 4}, 9},       // 9, 10, 8
        {{1, 7}, 10},      // three-way tie
        {{0, 7}, 11},      // 11, 10, 10: 11 and 12 tie
        {{2, 6}, 12},      // 11, 10, 9
        {{15, 0}, 13},     {{8, 15}, 13},
        {{16, 0}, 16},     {{0, -17}, 17},   {{18, 1}, 17}, {{19, 0}, 18},
        {{22, 0}, 18},     {{23, 0}, 19},    {{46, 0}, 20}, {{78, 0}, 20}, {{79, 0}, 21},
        {{270, 0}, 21},    {{271, 0}, 22},   {{1038, 0}, 22}, {{1039, 0}, 23}, {{8191, -8191}, 23},
    };
    CodingFixture f;
    for (const TableCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values[0] << "," << c.values[1]);
        f.clear_granule(0, 0, 0);
        f.ix()[0] = c.values[0];
        f.ix()[1] = c.values[1];
        f.gi()->big_values = 1;
        f.gi()->region0_count = f.gi()->region1_count = 0;
        const int32_t bits = count_bigvalue_bits(f.gi(), f.block());
        EXPECT_EQ(f.gi()->table_select[0], c.table);
        EXPECT_EQ(f.gi()->table_select[1], 0);
        EXPECT_EQ(f.gi()->table_select[2], 0);
        // Cost of the pair in the chosen table.
        const int32_t a = c.values[0] < 0 ? -c.values[0] : c.values[0];
        const int32_t b = c.values[1] < 0 ? -c.values[1] : c.values[1];
        const int lin = huff_tables[c.table].linbits;
        const int32_t a15 = lin && a > 15 ? 15 : a, b15 = lin && b > 15 ? 15 : b;
        const int32_t want = pair_length(c.table, a15, b15) + (a != 0) + (b != 0) + (lin && a15 == 15 ? lin : 0) +
                             (lin && b15 == 15 ? lin : 0);
        EXPECT_EQ(bits, want);
    }
}

TEST(HuffmanTables, MagnitudeFifteenInTableThirteenAndEscapes) {
    CodingFixture f;
    f.clear_granule(0, 0, 0);
    f.ix()[0] = 15;
    f.ix()[1] = 15;
    f.gi()->big_values = 1;
    EXPECT_EQ(count_bigvalue_bits(f.gi(), f.block()), pair_length(13, 15, 15) + 2);
    EXPECT_EQ(f.gi()->table_select[0], 13);
    // With a 16 in the region, the 15 is escaped too (extension 0).
    f.ix()[2] = 16;
    f.ix()[3] = 0;
    f.gi()->big_values = 2;
    EXPECT_EQ(count_bigvalue_bits(f.gi(), f.block()), pair_length(16, 15, 15) + 2 + 2 * 1 + pair_length(16, 15, 0) + 1 + 1);
    EXPECT_EQ(f.gi()->table_select[0], 16);
}

TEST(HuffmanTables, BigValueRegionsOfEachBlockType) {
    CodingFixture f;
    // Long granule: region 0 [0, 4), region 1 [4, 8), region 2 [8, 2*bv).
    f.clear_granule(0, 0, 0);
    f.ix()[0] = 1;
    f.ix()[5] = 3;
    f.ix()[9] = 20;
    f.gi()->big_values = 6;
    f.gi()->region0_count = 0;
    f.gi()->region1_count = 0;
    count_bigvalue_bits(f.gi(), f.block());
    EXPECT_EQ(f.gi()->table_select[0], 1);
    EXPECT_EQ(f.gi()->table_select[1], 5);  // (0, 3) ties, (0, 0) is 1 bit in table 5, 3 in 6
    EXPECT_EQ(f.gi()->table_select[2], 18);

    // Start and stop granules: region 1 runs to 2*big_values, no region 2.
    for (int bt : {1, 3}) {
        f.clear_granule(0, 0, bt);
        f.ix()[0] = 1;
        f.ix()[100] = 2;
        f.gi()->big_values = 60;
        f.gi()->table_select[2] = 11;
        choose_region_counts(f.gi(), f.block());
        EXPECT_EQ(f.gi()->region0_count, 7);
        EXPECT_EQ(f.gi()->region1_count, 36);
        count_bigvalue_bits(f.gi(), f.block());
        EXPECT_EQ(f.gi()->table_select[0], 1);  // [0, 36)
        EXPECT_NE(f.gi()->table_select[1], 0);
        EXPECT_EQ(f.gi()->table_select[2], 11);  // untouched
    }

    // Short granule: region 0 is the first 36 values; with 2*bv <= 36 there is
    // no region 1.
    f.clear_granule(0, 0, 2);
    f.ix()[35] = 2;
    f.gi()->big_values = 18;
    f.gi()->table_select[1] = 7;
    f.gi()->table_select[2] = 11;
    count_bigvalue_bits(f.gi(), f.block());
    EXPECT_EQ(f.gi()->table_select[0], 2);
    EXPECT_EQ(f.gi()->table_select[1], 0);
    EXPECT_EQ(f.gi()->table_select[2], 11);
    f.ix()[36] = 1;
    f.gi()->big_values = 19;
    count_bigvalue_bits(f.gi(), f.block());
    EXPECT_EQ(f.gi()->table_select[1], 1);
}

TEST(HuffmanCount1, TableChoiceAndBits) {
    struct Case {
        std::vector<int32_t> quads;  // magnitudes and signs, 4 per quadruple
        int table;
        int32_t bits;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, 0, 4 + 1},              // index 1: 4 bits in A and B, tie -> A
        {{1, 1, 1, -1}, 1, 4 + 4},             // index 15: 6 bits in A
        {{0, 0, 0, 0, 1, 1, 1, 1}, 0, 1 + 6 + 4},  // A 1 + 6, B 8
        {{1, 1, 1, 1, 1, 1, 1, 1}, 1, 8 + 8},
    };
    CodingFixture f;
    for (const Case& c : cases) {
        f.clear_granule(0, 0, 0);
        const int n = (int)c.quads.size();
        GranuleInfo* g = f.gi();
        g->zero_pairs = (576 - n) / 2;
        g->count1_quads = n / 4;
        for (int i = 0; i < n; ++i) f.ix()[i] = c.quads[(size_t)i];
        count_count1_bits(f.gi());
        EXPECT_EQ(g->count1table_select, c.table);
        EXPECT_EQ(g->huff_bits, c.bits);
    }
    // An empty count1 region: table A and no bits.
    f.clear_granule(0, 0, 0);
    f.gi()->zero_pairs = 288;
    f.gi()->count1table_select = 1;
    f.gi()->huff_bits = 99;
    count_count1_bits(f.gi());
    EXPECT_EQ(f.gi()->count1table_select, 0);
    EXPECT_EQ(f.gi()->huff_bits, 0);
}

TEST(HuffmanWrite, EscapesSignsAndQuadruples) {
    CodingFixture f;
    const HuffTable& t16 = huff_tables[16];
    // (-16, 3) in table 16: code of (15, 3), extension 1, sign 1, sign 0.
    f.clear_granule(0, 0, 0);
    f.ix()[0] = -16;
    f.ix()[1] = 3;
    f.ix()[2] = 15;
    f.ix()[3] = 0;
    f.gi()->big_values = 2;
    f.gi()->table_select[0] = 16;
    std::vector<uint8_t> want;
    append_bits(&want, t16.lengths[16 * 15 + 3], t16.codes[16 * 15 + 3]);
    append_bits(&want, 1, 1);
    append_bits(&want, 1, 1);
    append_bits(&want, 1, 0);
    // (15, 0): code of (15, 0), a linbits field of 0, sign 0; nothing for the zero.
    append_bits(&want, t16.lengths[16 * 15], t16.codes[16 * 15]);
    append_bits(&want, 1, 0);
    append_bits(&want, 1, 0);
    // Quadruple (0, -1, 0, 1) in table B: code 10 in 4 bits, signs 1, 0.
    f.gi()->zero_pairs = 284;
    f.gi()->count1_quads = 1;
    f.gi()->count1table_select = 1;
    f.ix()[4] = 0;
    f.ix()[5] = -1;
    f.ix()[6] = 0;
    f.ix()[7] = 1;
    append_bits(&want, 4, 10);
    append_bits(&want, 1, 1);
    append_bits(&want, 1, 0);
    EXPECT_EQ(f.write_bits(), want);
}

// Cost of [s, e) in one table, pair by pair (escapes for tables 16 and up).
int32_t naive_cost(const int32_t* ix, int32_t s, int32_t e, int table) {
    const HuffTable& h = huff_tables[table];
    int32_t bits = 0;
    for (int32_t j = s; j < e; j += 2) {
        int32_t a = ix[j] < 0 ? -ix[j] : ix[j], b = ix[j + 1] < 0 ? -ix[j + 1] : ix[j + 1];
        bits += (a != 0) + (b != 0);
        if (h.linbits) {
            if (a >= 15) {
                a = 15;
                bits += h.linbits;
            }
            if (b >= 15) {
                b = 15;
                bits += h.linbits;
            }
        }
        bits += h.lengths[a * (h.xmax + 1) + b];
    }
    return bits;
}

// The table a region must get: the cheapest of its group, the lowest on ties.
int expected_table(const int32_t* ix, int32_t s, int32_t e, bool all) {
    int32_t m = 0;
    for (int32_t j = s; j < e; ++j) m = std::max(m, ix[j] < 0 ? -ix[j] : ix[j]);
    if (e <= s || m == 0) return 0;
    std::vector<int> group;
    if (m == 1) group = {1};
    else if (m == 2) group = {2, 3};
    else if (m == 3) group = {5, 6};
    else if (m <= 5) group = {7, 8, 9};
    else if (m <= 7) group = {10, 11, 12};
    else if (m <= 15) group = all ? std::vector<int>{13, 15} : std::vector<int>{13};
    else {
        int t = 16;
        while ((1 << huff_tables[t].linbits) <= m - 15) ++t;  // linbits wide enough for m - 15
        group = {t};
        if (all) {
            int t24 = 24;
            while ((1 << huff_tables[t24].linbits) <= m - 15) ++t24;
            group.push_back(t24);
        }
    }
    int best = group[0];
    for (int t : group)
        if (naive_cost(ix, s, e, t) < naive_cost(ix, s, e, best)) best = t;
    return best;
}

// Fills a granule with random quantized values: a decaying envelope, runs of
// zeros and of magnitudes <= 1 at the top, occasional large values, and
// garbage beyond the coded part (never to be read).
void random_granule(Rng* rng, CodingFixture* f, int ch, int gr, int block_type) {
    auto r = [&](int n) { return rng->range(0, n - 1); };
    f->clear_granule(ch, gr, block_type);
    GranuleInfo* g = f->gi(ch, gr);
    const int bands = block_type == 2 ? SHORT_BANDS : LONG_BANDS;
    g->sfb_count = r(8) == 0 ? r(bands + 1) : bands - r(3);
    const int32_t end = f->coded_end(ch, gr);
    int32_t* ix = f->ix(ch, gr);
    const int style = r(4);
    const int32_t peak = style == 0 ? 1 : style == 1 ? 15 : style == 2 ? 40 : 8191;
    const int32_t last = end == 0 ? 0 : r(end + 1);  // values at and above are 0
    const int32_t ones = last == 0 ? 0 : last - r(last + 1);  // magnitudes <= 1 above this
    for (int32_t i = 0; i < last; ++i) {
        int32_t m;
        if (i >= ones) {
            m = r(3) == 0 ? 0 : 1;
        } else {
            const int32_t env = 1 + (int32_t)((int64_t)peak * (end - i) / (end + 1));
            m = r(4) == 0 ? 0 : r(env + 1);
            if (r(200) == 0) m = r(peak + 1);
        }
        ix[i] = r(2) ? -m : m;
    }
    for (int32_t i = end; i < 576; ++i) ix[i] = 1000 + r(7000);
}

// Also with all tables (the perceptual levels: 15 beside 13, 24..31 beside
// 16..23), whose choice and code words the reference never takes.
TEST(HuffmanProperty, CountedBitsAreWrittenAndReadBack) {
    Rng rng(20240611);
    for (uint32_t rate : {44100u, 48000u, 32000u}) {
        CodingFixture f(rate);
        for (int iter = 0; iter < 800; ++iter) {
            f.all_tables = iter >= 400;
            const int bt = iter % 4;
            const int ch = (iter / 4) % 2, gr = (iter / 8) % 2;
            random_granule(&rng, &f, ch, gr, bt);
            const std::vector<int32_t> orig(f.ix(ch, gr), f.ix(ch, gr) + 576);
            const int32_t end = f.coded_end(ch, gr);
            const int32_t counted = f.count_all(ch, gr);
            const GranuleInfo* g = f.gi(ch, gr);
            ASSERT_EQ(2 * g->big_values + 4 * g->count1_quads + 2 * g->zero_pairs, 576);
            ASSERT_LE(2 * g->big_values + 4 * g->count1_quads, end);
            if (bt == 2) {
                ASSERT_EQ(g->count1_quads, 0);
            }
            SCOPED_TRACE(testing::Message() << "rate " << rate << " iter " << iter << " bt " << bt << " all " << f.all_tables);
            // Each big-value region has the cheapest table of its group.
            const uint16_t* sfb = sfb_long_table[f.ctx->sampling_frequency];
            const int32_t b2 = 2 * g->big_values;
            int32_t ends[3] = {std::min(b2, 36), b2, b2};
            if (bt != 2) {
                ends[0] = std::min(b2, (int32_t)sfb[g->region0_count + 1]);
                if (bt == 0) ends[1] = std::min(b2, (int32_t)sfb[g->region0_count + g->region1_count + 2]);
            }
            const int regions = bt == 0 ? 3 : 2;
            for (int k = 0, s = 0; k < regions; s = std::max(s, ends[k]), ++k) {
                ASSERT_EQ(g->table_select[k], expected_table(orig.data(), s, ends[k], f.all_tables != 0)) << "region " << k;
            }
            const std::vector<uint8_t> bits = f.write_bits(ch, gr);
            ASSERT_EQ((int32_t)bits.size(), counted);
            // The values are untouched by counting and writing.
            ASSERT_TRUE(std::equal(orig.begin(), orig.end(), f.ix(ch, gr)));

            HuffmanReader reader(bits, (int32_t)bits.size());
            std::vector<int32_t> decoded;
            ASSERT_TRUE(reader.read_granule(*g, f.ctx->chan_state[ch], gr, f.ctx->sampling_frequency, &decoded));
            ASSERT_EQ(reader.quads(), g->count1_quads);
            for (int32_t i = 0; i < 576; ++i) {
                ASSERT_EQ(decoded[(size_t)i], i < end ? orig[(size_t)i] : 0) << i;
            }
        }
    }
}

}  // namespace
