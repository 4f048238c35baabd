// Global gain search and quantization of one granule against its bit budget.
#pragma once
#include <stdint.h>

#include "base/dsp.h"
#include "base/records.h"

namespace mp3 {

// On return global_gain, ix and every Huffman field of gi describe a
// quantization whose huff_bits <= bit_budget.  global_gain holds the initial
// estimate on entry and stays within -210..45 (the side information holds it
// + 210 in 8 bits): when even 45 does not fit, the granule is quantized to
// all zeros at 45.  The coded part of the spectrum (xr, the same storage as
// ix) is overwritten; its 3/4 powers go to xr_pow[576].
void search_global_gain(const DspTable* dsp, GranuleInfo* gi, const GranuleBlock& blk, int32_t* xr_pow);
// The same search trial by trial as stated (every trial quantizes every
// coded line and counts its bits in full): the same outcome bit for bit,
// kept as the tests' reference of search_global_gain.
void search_global_gain_reference(GranuleInfo* gi, const GranuleBlock& blk, int32_t* xr_pow);
// Quantizes the coded lines of xr_pow (3/4 powers) into gi->ix at
// gi->global_gain: 0 on success, 1 when the gain is too small (step exponent
// >= 15 or a magnitude above 8191).  `exponents` are the Q16 band exponents.
int32_t quantize_granule(GranuleInfo* gi, const GranuleBlock& blk, const int32_t* xr_pow, const int32_t* exponents);

}  // namespace mp3
