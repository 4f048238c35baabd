#include "analysis/fft.h"

void real_fft256(int32_t* a) { (void)a; }
