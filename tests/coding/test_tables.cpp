// The standard's tables as transcribed: complete prefix codes, the check
// values of the code tables, band boundaries and preemphasis.
#include <gtest/gtest.h>

#include <vector>

#include "coding/tables.h"

// The tests drive the core's internal stages.
using mp3::HuffTable;
using mp3::count1_tables;
using mp3::huff_linbits;
using mp3::huff_tables;
using mp3::inv_rate_table;
using mp3::inv_width_table;
using mp3::pretab;
using mp3::sfb_long_table;
using mp3::sfb_short_table;

namespace {

// Kraft sum scaled by 2^20 (no code is longer than 19 bits) and a check
// that no code word is a prefix of another.
void expect_complete_prefix_code(const HuffTable& t, int entries) {
    // A complete code fills the sum exactly, since a code of length n adds 2^(20 - n). Lengths 1,
    // 3, 2, 3 add 2^19 + 2^17 + 2^18 + 2^17 = 2^20.
    int64_t kraft = 0;
    for (int i = 0; i < entries; ++i) {
        // The bounds come first because the shifts below use the length. A failed ASSERT leaves
        // only this helper, so the caller goes on to its next table.
        ASSERT_GE(t.lengths[i], 1);
        ASSERT_LE(t.lengths[i], 19);
        ASSERT_LT(t.codes[i], 1u << t.lengths[i]);
        kraft += int64_t(1) << (20 - t.lengths[i]);
    }
    EXPECT_EQ(kraft, int64_t(1) << 20);
    for (int i = 0; i < entries; ++i) {
        for (int j = 0; j < entries; ++j) {
            // A longer code cannot prefix a shorter one, and that pair is also met with i and j
            // swapped. Equal lengths stay in, so the shift is 0 and duplicate codes are caught.
            if (i == j || t.lengths[j] < t.lengths[i]) continue;
            EXPECT_NE(t.codes[j] >> (t.lengths[j] - t.lengths[i]), t.codes[i]) << i << " prefixes " << j;
        }
    }
}

TEST(Tables, HuffmanCodesAreCompletePrefixCodes) {
    // The entries for 0, 4 and 14 are placeholders that the loop never compares.
    const int xmax[32] = {0, 1, 2, 2, 0, 3, 3, 5, 5, 5, 7, 7, 7, 15, 0, 15,
                          15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    for (int k = 1; k < 32; ++k) {
        // Tables 4 and 14 hold no codes, so they must be skipped before the helper reads through
        // the null pointer.
        if (k == 4 || k == 14) {
            EXPECT_EQ(huff_tables[k].codes, nullptr);
            continue;
        }
        SCOPED_TRACE(k);
        EXPECT_EQ(huff_tables[k].xmax, xmax[k]);
        // One code per pair of values 0..xmax: 4 entries for table 1, 256 where xmax is 15.
        expect_complete_prefix_code(huff_tables[k], (xmax[k] + 1) * (xmax[k] + 1));
    }
    // Table 0 codes its single pair in zero bits, which the helper's minimum length of 1 would
    // reject.
    EXPECT_EQ(huff_tables[0].xmax, 0);
    EXPECT_EQ(huff_tables[0].lengths[0], 0);
    expect_complete_prefix_code(count1_tables[0], 16);
    expect_complete_prefix_code(count1_tables[1], 16);
}

TEST(Tables, CheckValuesAndSharedArrays) {
    const HuffTable& t1 = huff_tables[1];
    // Codes are right-aligned and the length supplies the leading zeros: here 1, 001, 01, 000.
    const uint32_t c1[4] = {1, 1, 1, 0};
    const int8_t l1[4] = {1, 3, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t1.codes[i], c1[i]);
        EXPECT_EQ(t1.lengths[i], l1[i]);
    }
    EXPECT_EQ(huff_tables[16].codes[0], 1u);
    EXPECT_EQ(huff_tables[16].lengths[0], 1);
    EXPECT_EQ(huff_tables[16].codes[15], 17u);
    EXPECT_EQ(huff_tables[16].lengths[15], 9);
    const uint32_t a[16] = {1, 5, 4, 5, 6, 5, 4, 4, 7, 3, 6, 0, 7, 2, 3, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(count1_tables[0].codes[i], a[i]);
        // The second count1 table is a fixed 4-bit code, the complement of the index: entry 0 is
        // 1111, entry 15 is 0000.
        EXPECT_EQ(count1_tables[1].codes[i], 15u - i);
        EXPECT_EQ(count1_tables[1].lengths[i], 4);
    }
    const uint8_t lin[16] = {1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (int k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(huff_tables[k].linbits, k < 16 ? 0 : lin[k - 16]);
        if (k >= 16) {
            EXPECT_EQ(huff_linbits[k - 16], lin[k - 16]);
            // Addresses are compared, not contents: 16..23 share one pair of arrays and 24..31
            // another, so only linbits sets the tables of a group apart.
            const int src = k < 24 ? 16 : 24;
            EXPECT_EQ(huff_tables[k].codes, huff_tables[src].codes);
            EXPECT_EQ(huff_tables[k].lengths, huff_tables[src].lengths);
        }
    }
}

TEST(Tables, BandBoundariesAndPreemphasis) {
    const uint16_t long44[9] = {0, 4, 8, 12, 16, 20, 24, 30, 36};
    const uint16_t short44[8] = {0, 4, 8, 12, 16, 22, 30, 40};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(sfb_long_table[0][i], long44[i]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sfb_short_table[0][i], short44[i]);
    // Widths of the standard's band tables (44.1, 48, 32 kHz).
    const int long_width[3][22] = {
        {4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 10, 12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158},
        {4, 4, 4, 4, 4, 4, 6, 6, 6, 8, 10, 12, 16, 18, 22, 28, 34, 40, 46, 54, 54, 192},
        {4, 4, 4, 4, 4, 4, 6, 6, 8, 10, 12, 16, 20, 24, 30, 38, 46, 56, 68, 84, 102, 26}};
    const int short_width[3][13] = {{4, 4, 4, 4, 6, 8, 10, 12, 14, 18, 22, 30, 56},
                                    {4, 4, 4, 4, 6, 6, 10, 12, 14, 16, 20, 26, 66},
                                    {4, 4, 4, 4, 6, 8, 12, 16, 20, 26, 34, 42, 12}};
    for (int sf = 0; sf < 3; ++sf) {
        SCOPED_TRACE(sf);
        // A zero start plus the widths fixes every boundary, and the last one must then reach 576
        // lines, or 192 for each of three short windows.
        EXPECT_EQ(sfb_long_table[sf][0], 0);
        EXPECT_EQ(sfb_short_table[sf][0], 0);
        for (int b = 0; b < 22; ++b) EXPECT_EQ(sfb_long_table[sf][b + 1] - sfb_long_table[sf][b], long_width[sf][b]);
        for (int b = 0; b < 13; ++b) EXPECT_EQ(sfb_short_table[sf][b + 1] - sfb_short_table[sf][b], short_width[sf][b]);
        EXPECT_EQ(sfb_long_table[sf][22], 576);
        EXPECT_EQ(sfb_short_table[sf][13], 192);
        EXPECT_EQ(sfb_short_table[sf][3], 12);  // three short bands of three windows: 36 values
    }
    const int32_t pre[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
    for (int b = 0; b < 22; ++b) EXPECT_EQ(pretab[b], pre[b]);
    // Width 0 has no reciprocal, so its entry is pinned to 0 and the loop starts at 1.
    EXPECT_EQ(inv_width_table[0], 0);
    EXPECT_EQ(inv_width_table[1], 0x40000000);
    // The quotient is truncated: i = 3 gives 2^31 / 6 = 357913941. The 64-bit one is needed
    // because 2^31 does not fit in int32_t.
    for (int i = 1; i < 100; ++i) EXPECT_EQ(inv_width_table[i], (int32_t)((int64_t(1) << 31) / (2 * i))) << i;
    // 2^31 / sample rate, rounded to the nearest integer.
    const int64_t rates[3] = {44100, 48000, 32000};
    // Halving after adding 1 rounds to nearest: 2^32 / 44100 truncates to 97391, and 97392 / 2 =
    // 48696, where 2^31 / 44100 is about 48695.8.
    for (int sf = 0; sf < 3; ++sf) EXPECT_EQ(inv_rate_table[sf], (int32_t)(((int64_t(1) << 32) / rates[sf] + 1) / 2));
}

}  // namespace
