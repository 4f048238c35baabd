// Huffman bit counting (regions, table choice) and writing of one granule.
#pragma once
#include <stdint.h>

#include "core/context.h"

// Appends the granule's big-value and count1 data to ctx->main_writer:
// exactly huff_bits bits.
void write_huffman_data(EncoderContext* ctx, int ch, int gr);
