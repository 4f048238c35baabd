// Frame-by-frame mid/side decision and transform (joint stereo, two channels).
#pragma once
#include <stdint.h>

#include "core/context.h"

// 1 to code the frame mid/side, else 0; writes ms_share.
int32_t decide_mid_side(EncoderContext* ctx);
// Replaces left/right spectra by mid/side and sets channel_share.
void apply_mid_side(EncoderContext* ctx);
