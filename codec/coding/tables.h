// Constant tables of Layer III coding, with the values of ISO/IEC 11172-3
// and, for the low sampling rates, ISO/IEC 13818-3 (generated into
// tables_data.cpp by tools/gen_tables.py).
#pragma once
#include <stdint.h>

namespace mp3 {

struct HuffTable {
    uint8_t xmax;             // largest magnitude coded directly
    uint8_t linbits;          // escape extension bits (0 for tables 0..15)
    const uint32_t* codes;    // right-aligned code words, index x*(xmax+1)+y
    const int8_t* lengths;    // code lengths in bits
};

// The tables by index: huff_tables[table_select] (4 and 14 unused: null
// arrays), count1_tables[count1table_select] (quadruple tables A (0) and B
// (1), index 8v+4w+2x+y).  Looked up from the pointer-free data below, so
// that no constant of the core needs a relocated section.
struct HuffTables {
    HuffTable operator[](int table_select) const;
};
struct Count1Tables {
    HuffTable operator[](int count1table_select) const;
};
extern const HuffTables huff_tables;
extern const Count1Tables count1_tables;
extern const uint8_t huff_linbits[16];    // linbits of tables 16..31

// The data behind them: every table's codes and lengths at its offset.
struct HuffEntry {
    uint8_t xmax;
    uint8_t linbits;
    int16_t offset;  // into huff_code_data and huff_length_data; -1: unused table
};
extern const HuffEntry huff_entries[32];
extern const uint32_t huff_code_data[];
extern const int8_t huff_length_data[];
extern const uint32_t count1_code_data[32];   // A then B
extern const int8_t count1_length_data[32];

// Per-pair costs of the bit counting, indexed by a pair entry 16 min(|a|, 15)
// + min(|b|, 15) (layout in coding/huffman.cpp), by table group: 1 | 2, 3 |
// 5, 6 | 7, 8, 9 | 10, 11, 12 | 13 | escape (16..23).
extern const uint64_t huff_pair_costs[7][256];
// By quadruple index: cost in table A | cost in table B << 16 (code length
// plus sign bits).
extern const uint32_t count1_quad_costs[16];

// Band boundaries by rate index: 0 = 44100, 1 = 48000, 2 = 32000 Hz
// (MPEG-1), 3 = 22050, 4 = 24000, 5 = 16000 (MPEG-2), 6 = 11025, 7 = 12000,
// 8 = 8000 (2.5); index % 3 is the header's sampling_frequency.
extern const uint16_t sfb_long_table[9][23];
extern const uint16_t sfb_short_table[9][14];
extern const int32_t pretab[22];

// The low rates' scalefactors: the 9-bit scalefac_compress gives the widths
// slen[0..3] of four partitions and a row of sfb_partitions, the number of
// scalefactors of each partition by kind (0 long, 1 short: band x window
// entries, 2 mixed).  Rows 0..2 are those of channels without intensity
// stereo; row 2 implies preflag.
extern const uint8_t sfb_partitions[3][3][4];
// slen of scalefac_compress sfc (0..511); returns the row.
int32_t low_rate_slen(int32_t sfc, int32_t slen[4]);
// The scalefac_compress of widths slen in row 0 (slen 0..4, 0..4, 0..3,
// 0..3), 1 (0..4, 0..4, 0..3, 0) or 2 (0..3, 0..2, 0, 0).
int32_t low_rate_compress(int32_t row, const int32_t slen[4]);

// Analysis window of the standard as integers k: C[i] = k[i] / 2^21.
extern const int32_t analysis_window_coeffs[512];

// 2^31 / sample rate, rounded, by sampling_frequency.
extern const int32_t inv_rate_table[3];
// Q31 reciprocals of band widths: entry i = floor(2^31 / (2i)), entry 0 = 0;
// looked up with half a band width.
extern const int32_t inv_width_table[100];

}  // namespace mp3
