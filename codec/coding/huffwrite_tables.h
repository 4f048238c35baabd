// The Huffman writer's tables: code words with the sign bits merged in, so
// that a pair (or a quadruple) of values is one put.  An entry holds the
// bits in its low 24 bits, right-aligned, and their number in bits 24..29.
#pragma once
#include <stdint.h>

namespace mp3 {

// Big-value tables without linbits (1..15), looked up by signed values:
// pair (a, b), |a|, |b| <= xmax, is huff_write_data[center + a * stride + b]
// (stride = 2 xmax + 1): code word, sign of a if a != 0, sign of b if b != 0
// (1 = negative).  Entries of tables 0, 4, 14 and 16..31 are {0, 0}.
struct HuffWriteEntry {
    int16_t center;
    int16_t stride;
};
extern const HuffWriteEntry huff_write_entries[32];
extern const uint32_t huff_write_data[];

// Escape tables by 16 min(|a|, 15) + min(|b|, 15): the code word alone;
// 16..23 take huff_write_escape_16, 24..31 huff_write_escape_24.
extern const uint32_t huff_write_escape_16[256];
extern const uint32_t huff_write_escape_24[256];

// Count1 quadruples (v, w, x, y) of values -1, 0, 1 by 64 (v & 3) +
// 16 (w & 3) + 4 (x & 3) + (y & 3), table A (0) or B (1): code word, then
// the sign of each nonzero value in order.
extern const uint32_t count1_write[2][256];

}  // namespace mp3
