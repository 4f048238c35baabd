#include "coding/quantize.h"

// Placeholder until quantization lands.
void search_global_gain(EncoderContext* ctx, int ch, int gr) {
    (void)ctx;
    (void)ch;
    (void)gr;
}

int32_t quantize_granule(EncoderContext* ctx, int ch, int gr, const int32_t* exponents) {
    (void)ctx;
    (void)ch;
    (void)gr;
    (void)exponents;
    return 0;
}
