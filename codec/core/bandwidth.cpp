#include "core/bandwidth.h"

// Placeholder: the spectrum is silent until the analysis lands, and a silent
// granule codes no band.
void limit_bandwidth(EncoderContext* ctx) {
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) ctx->granules[ch][gr].sfb_count = 0;
}
