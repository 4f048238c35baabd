// Global gain search and quantization of one granule against its bit budget.
#pragma once
#include <stdint.h>

#include "core/context.h"

// On return global_gain, ix and every Huffman field describe a quantization
// whose huff_bits <= bit_budget.  global_gain holds the initial estimate on entry.
void search_global_gain(EncoderContext* ctx, int ch, int gr);
// 0 on success, 1 when the gain is too small (step exponent >= 15 or a
// magnitude above 8191).  `exponents` are the Q16 band exponents.
int32_t quantize_granule(EncoderContext* ctx, int ch, int gr, const int32_t* exponents);
