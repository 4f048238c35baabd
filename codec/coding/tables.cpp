/*
 * Supplies the reciprocals used by the fixed-point divisions of rate control and scalefactor
 * estimation, converts the low rates' scalefac_compress to and from slen widths, and builds
 * Huffman table views on demand from flat arrays. The views are returned by value and point into
 * constant data, so they stay valid.
 */
#include "coding/tables.h"

namespace mp3 {

// granule_bit_budget shifts an entry left by 10, so entries must stay below 2^21.
const int32_t inv_rate_table[3] = {48696, 44739, 67109};

// floor(2^31 / (2i)) for i = 1..99; entry 1 is 0x40000000.
const int32_t inv_width_table[100] = {
    0, 1073741824, 536870912, 357913941, 268435456, 214748364, 178956970, 153391689, 134217728,
    119304647, 107374182, 97612893, 89478485, 82595524, 76695844, 71582788, 67108864, 63161283,
    59652323, 56512727, 53687091, 51130563, 48806446, 46684427, 44739242, 42949672, 41297762, 39768215,
    38347922, 37025580, 35791394, 34636833, 33554432, 32537631, 31580641, 30678337, 29826161, 29020049,
    28256363, 27531841, 26843545, 26188824, 25565281, 24970740, 24403223, 23860929, 23342213, 22845570,
    22369621, 21913098, 21474836, 21053761, 20648881, 20259279, 19884107, 19522578, 19173961, 18837575,
    18512790, 18199013, 17895697, 17602324, 17318416, 17043521, 16777216, 16519104, 16268815, 16025997,
    15790320, 15561475, 15339168, 15123124, 14913080, 14708792, 14510024, 14316557, 14128181, 13944699,
    13765920, 13591668, 13421772, 13256071, 13094412, 12936648, 12782640, 12632256, 12485370, 12341860,
    12201611, 12064514, 11930464, 11799360, 11671106, 11545611, 11422785, 11302545, 11184810, 11069503,
    10956549, 10845877};

int32_t low_rate_slen(int32_t sfc, int32_t slen[4]) {
    if (sfc < 400) {
        // Mixed radix: sfc 187 gives 187 >> 4 = 11, so 2 and 1, then the low bits 11 give 2 and 3.
        slen[0] = (sfc >> 4) / 5;
        slen[1] = (sfc >> 4) % 5;
        slen[2] = (sfc & 15) >> 2;
        slen[3] = sfc & 3;
        return 0;
    }
    if (sfc < 500) {
        const int32_t s = sfc - 400;
        slen[0] = (s >> 2) / 5;
        slen[1] = (s >> 2) % 5;
        slen[2] = s & 3;
        slen[3] = 0;
        return 1;
    }
    // At most 11 here, so the widths reach 3 and 2.
    const int32_t s = sfc - 500;
    slen[0] = s / 3;
    slen[1] = s % 3;
    slen[2] = slen[3] = 0;
    return 2;
}

// Inverse of low_rate_slen. Widths are not checked: in row 0 a slen[1] of 5 would read back as one
// more in slen[0] and 0 in slen[1].
int32_t low_rate_compress(int32_t row, const int32_t slen[4]) {
    if (row == 0) return ((slen[0] * 5 + slen[1]) << 4) + (slen[2] << 2) + slen[3];
    if (row == 1) return 400 + ((slen[0] * 5 + slen[1]) << 2) + slen[2];
    return 500 + slen[0] * 3 + slen[1];
}

const HuffTables huff_tables = {};
const Count1Tables count1_tables = {};

HuffTable HuffTables::operator[](int k) const {
    const HuffEntry& e = huff_entries[k];
    // Tested before the offset is added, since -1 would point ahead of the arrays.
    if (e.offset < 0) return HuffTable{e.xmax, e.linbits, nullptr, nullptr};
    return HuffTable{e.xmax, e.linbits, huff_code_data + e.offset, huff_length_data + e.offset};
}

HuffTable Count1Tables::operator[](int k) const {
    // Each table has 16 quadruples of values 0 or 1, so table 1 starts at entry 16.
    return HuffTable{1, 0, count1_code_data + 16 * k, count1_length_data + 16 * k};
}

}  // namespace mp3
