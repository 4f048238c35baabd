#include "coding/scalefactor.h"

// Placeholder until scalefactor estimation lands.
void estimate_channel_scalefactors(EncoderContext* ctx, int ch) {
    (void)ctx;
    (void)ch;
}

void estimate_granule_scalefactors(EncoderContext* ctx, int ch, int gr) {
    (void)ctx;
    (void)ch;
    (void)gr;
}
