#include "core/vbr.h"

// Placeholders until variable bitrate lands.
int32_t band_noise_fraction(const ChannelWork* work, const ChannelState* state, int gr) {
    (void)work;
    (void)state;
    (void)gr;
    return 0;
}

void choose_vbr_bitrate(EncoderContext* ctx) { (void)ctx; }
