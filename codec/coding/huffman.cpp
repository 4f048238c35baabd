#include "coding/huffman.h"

// Placeholder: granules are all zero until quantization lands.
void write_huffman_data(EncoderContext* ctx, int ch, int gr) {
    (void)ctx;
    (void)ch;
    (void)gr;
}
