#include "analysis/blockswitch.h"

#include "coding/tables.h"

// Placeholder until the decision lands: always a long block.
void decide_block_type(const int16_t* pcm_history, ChannelState* state, EncoderContext* ctx, int gr) {
    (void)pcm_history;
    state->window_switching_flag[gr] = 0;
    state->block_type[gr] = 0;
    state->mixed_block_flag[gr] = 0;
    state->block_state = 0;
    state->sfb_table[gr] = sfb_long_table[ctx->sampling_frequency];
    state->sfb_bands[gr] = LONG_BANDS;
}

int32_t spectral_attack_count(const int16_t* pcm_history, ChannelState* state) {
    (void)pcm_history;
    (void)state;
    return 0;
}
