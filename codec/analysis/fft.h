// 256-point real FFT, in place, unscaled: out[0] = X[0], out[1] = X[128],
// out[2k], out[2k+1] = Re, Im of X[k] for k = 1..127.
#pragma once
#include <stdint.h>

void real_fft256(int32_t* a);
