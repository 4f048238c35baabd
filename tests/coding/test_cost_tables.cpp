// The generated per-pair cost tables of the bit counting against the code
// lengths they are derived from.
#include <gtest/gtest.h>

#include "coding/tables.h"

// The tests drive the core's internal stages.
using mp3::HuffTable;
using mp3::count1_quad_costs;
using mp3::count1_tables;
using mp3::huff_pair_costs;
using mp3::huff_tables;

namespace {

int nz(int v) { return v != 0; }

TEST(CostTables, PairCostsAreCodeLengthsPlusSignBits) {
    // Tables in a row share one xmax, so one pair index fits them all; sizes says how many entries
    // count, and the trailing zeros are padding.
    const int groups[6][3] = {{1, 0, 0}, {2, 3, 0}, {5, 6, 0}, {7, 8, 9}, {10, 11, 12}, {13, 15, 0}};
    const int sizes[6] = {1, 2, 2, 3, 3, 2};
    for (int g = 0; g < 6; ++g) {
        const int xmax = huff_tables[groups[g][0]].xmax;
        for (int a = 0; a < 16; ++a)
            for (int b = 0; b < 16; ++b) {
                // Stays 0 for pairs with a magnitude above xmax, so the table must hold 0 there.
                uint64_t want = 0;
                if (a <= xmax && b <= xmax)
                    for (int k = 0; k < sizes[g]; ++k) {
                        const HuffTable t = huff_tables[groups[g][k]];
                        ASSERT_EQ(t.xmax, xmax);
                        // One 21-bit field per table, three filling 63 bits: pair (2, 0) costs 6
                        // in both tables 2 and 3, giving 6 | 6 << 21.
                        want |= (uint64_t)(t.lengths[a * (xmax + 1) + b] + nz(a) + nz(b)) << (21 * k);
                    }
                ASSERT_EQ(huff_pair_costs[g][16 * a + b], want) << "group " << g << " pair " << a << "," << b;
            }
    }
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) {
            const uint64_t len = (uint64_t)(huff_tables[16].lengths[16 * a + b] + nz(a) + nz(b));
            const uint64_t len24 = (uint64_t)(huff_tables[24].lengths[16 * a + b] + nz(a) + nz(b));
            const uint64_t escapes = (uint64_t)((a == 15) + (b == 15));
            // The middle field counts the 15s, 1 for (15, 3), because linbits differ between
            // tables and are not in these lengths.
            ASSERT_EQ(huff_pair_costs[6][16 * a + b], len | escapes << 21 | len24 << 42) << a << "," << b;
        }
    for (int i = 0; i < 16; ++i) {
        // Set bits of i are the nonzero values, each needing a sign bit: index 15 costs 6 + 4 in
        // table 0.
        const int n = (i >> 3 & 1) + (i >> 2 & 1) + (i >> 1 & 1) + (i & 1);
        EXPECT_EQ(count1_quad_costs[i] & 0xFFFF, (uint32_t)(count1_tables[0].lengths[i] + n)) << i;
        EXPECT_EQ(count1_quad_costs[i] >> 16, (uint32_t)(count1_tables[1].lengths[i] + n)) << i;
    }
}

}  // namespace
