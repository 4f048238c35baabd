// Number of coded scalefactor bands of every granule (sfb_count).
#pragma once
#include "core/context.h"

void limit_bandwidth(EncoderContext* ctx);
