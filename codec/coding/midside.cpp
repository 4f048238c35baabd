#include "coding/midside.h"

int32_t decide_mid_side(EncoderContext* ctx) {
    (void)ctx;
    return 0;
}

void apply_mid_side(EncoderContext* ctx) { (void)ctx; }
