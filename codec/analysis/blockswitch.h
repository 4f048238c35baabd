// Window-switching decision (channel 0 only): block type of granule gr from
// the channel's 1152-sample history, with the newer granule as look-ahead.
#pragma once
#include <stdint.h>

#include "core/context.h"

void decide_block_type(const int16_t* pcm_history, ChannelState* state, EncoderContext* ctx, int gr);
int32_t spectral_attack_count(const int16_t* pcm_history, ChannelState* state);
