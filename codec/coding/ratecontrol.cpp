#include "coding/ratecontrol.h"

#include <string.h>

// Placeholder until quantization lands: every granule codes an all-zero
// spectrum with all-zero scalefactors (74 scalefactor bits per long granule,
// no scfsi sharing).
void rate_control_frame(EncoderContext* ctx) {
    ctx->frame_bits = 0;
    for (int ch = 0; ch < ctx->channels; ++ch) {
        for (int gr = 0; gr < GRANULES; ++gr) {
            GranuleInfo* gi = &ctx->granules[ch][gr];
            int32_t* ix = gi->ix;
            memset(gi, 0, sizeof(*gi));
            gi->ix = ix;
            memset(ix, 0, sizeof(int32_t) * GRANULE_SAMPLES);
            gi->scalefac_compress = 15;
            gi->slen1 = 4;
            gi->slen2 = 3;
            gi->global_gain = -38;
            gi->zero_pairs = 288;
            const ChannelState* cs = &ctx->chan_state[ch];
            gi->part2_bits = (cs->window_switching_flag[gr] && cs->block_type[gr] == 2) ? 126 : 74;
            gi->part2_3_length = gi->part2_bits;
            if (cs->window_switching_flag[gr]) {
                gi->region0_count = cs->block_type[gr] == 2 ? 8 : 7;
                gi->region1_count = 36;
            }
            ctx->frame_bits += gi->part2_3_length;
        }
    }
    ctx->stuffing_bits = 0;
}
