// Constant tables of Layer III coding, with the values of ISO/IEC 11172-3
// (generated into tables_data.cpp by tools/gen_tables.py).
#pragma once
#include <stdint.h>

struct HuffTable {
    uint8_t xmax;             // largest magnitude coded directly
    uint8_t linbits;          // escape extension bits (0 for tables 0..15)
    const uint32_t* codes;    // right-aligned code words, index x*(xmax+1)+y
    const int8_t* lengths;    // code lengths in bits
};

extern const HuffTable huff_tables[32];   // by table_select; 4 and 14 unused (null arrays)
extern const uint8_t huff_linbits[16];    // linbits of tables 16..31
extern const HuffTable count1_tables[2];  // quadruple tables A (0) and B (1), index 8v+4w+2x+y

// Band boundaries by sampling_frequency (0 = 44100, 1 = 48000, 2 = 32000 Hz).
extern const uint16_t sfb_long_table[3][23];
extern const uint16_t sfb_short_table[3][14];
extern const int32_t pretab[22];

// Analysis window of the standard as integers k: C[i] = k[i] / 2^21.
extern const int32_t analysis_window_coeffs[512];

// 2^31 / sample rate, rounded, by sampling_frequency.
extern const int32_t inv_rate_table[3];
// Q31 reciprocals of band widths: entry i = floor(2^31 / (2i)), entry 0 = 0;
// looked up with half a band width.
extern const int32_t inv_width_table[100];
