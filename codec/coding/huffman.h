// Huffman bit counting (regions, table choice) and writing of one granule.
//
// Every operation works on one granule's GranuleInfo together with its
// block decision and band tables (GranuleBlock).  The quantized values are
// read from the granule's ix; values at and above the end of the coded part
// (sfb_count bands) count as zero.
#pragma once
#include <stdint.h>

#include "base/bitwriter.h"
#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// Splits ix into big-value, count1 and all-zero regions: sets zero_pairs,
// count1_quads and big_values (2*big_values + 4*count1_quads + 2*zero_pairs
// = 576).  Long blocks then choose the count1 table (count_count1_bits), so
// huff_bits holds the count1 bits; short blocks set huff_bits to 0.
void partition_spectrum(GranuleInfo* gi, const GranuleBlock& blk);

// Sets region0_count and region1_count from big_values and the block type.
void choose_region_counts(GranuleInfo* gi, const GranuleBlock& blk);

// Chooses table_select of each big-value region and returns the bits of the
// big-value data (code words, sign bits and linbits).
int32_t count_bigvalue_bits(GranuleInfo* gi, const GranuleBlock& blk);

// Chooses count1table_select (ties go to table A) and sets huff_bits to the
// bits of the count1 data.
void count_count1_bits(GranuleInfo* gi);

// Appends the granule's big-value and count1 data to `out`: exactly
// huff_bits bits.
// Magnitudes must fit the chosen tables (count1 values -1, 0, 1).
void write_huffman_data(BitWriter* out, const GranuleInfo* gi, const GranuleBlock& blk);
// The same into a run of puts already begun on the writer.
void write_huffman_data(BitSink* out, const GranuleInfo* gi, const GranuleBlock& blk);

// The quantized granule as the vector quantizer describes it beside ix: one
// entry per pair of values and the peak of every segment (long: band;
// short: band and window, in coding order).
struct HuffScan {
    const uint8_t* pairs;      // pair p: 16 min(|ix[2p]|, 15) + min(|ix[2p+1]|, 15)
    const int32_t* seg_max;    // largest |ix| of segment k
    const int16_t* seg_start;  // nseg + 1 boundaries; the last is the end of the coded part
    int32_t nseg;
};

// partition_spectrum, choose_region_counts and count_bigvalue_bits in one,
// from the scan: when the Huffman bits of ix are at most `limit`, sets every
// field that sequence sets, huff_bits included, and returns huff_bits.
// Otherwise it returns some value above `limit` as soon as that is certain,
// with the fields in no defined state (a trial that does not fit).
int32_t count_huffman_scan(const DspTable* dsp, GranuleInfo* gi, const GranuleBlock& blk, const HuffScan* scan,
                           int32_t limit);

}  // namespace mp3
