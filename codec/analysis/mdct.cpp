#include "analysis/mdct.h"

#include <string.h>

// Placeholder until the MDCT lands: silent spectrum.
void mdct_granule(ChannelWork* work, const ChannelState* state, const int32_t* current, int gr) {
    (void)state;
    (void)current;
    memset(work->xr[gr], 0, sizeof(work->xr[gr]));
}

void mdct_block(int32_t* in, int32_t* out, int32_t block_type) {
    (void)in;
    (void)block_type;
    memset(out, 0, sizeof(int32_t) * 18);
}

void alias_reduce(int32_t* xr) { (void)xr; }
