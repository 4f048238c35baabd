// Granule rate control: budgets from the frame mean and bit_pool,
// scalefactors, the global gain search; fills every GranuleInfo and sets
// frame_bits and stuffing_bits.
#pragma once
#include <stdint.h>

#include "core/context.h"

void rate_control_frame(EncoderContext* ctx);
