// 256-point real FFT, in place, unscaled: X[k] = sum_n a[n] e^(-2 pi i k n/256).
// out[0] = X[0], out[1] = X[128], out[2k], out[2k+1] = Re, Im of X[k] for
// k = 1..127.  The caller keeps the sum of |a[n]| below 2^31, so nothing
// overflows; for inputs up to 2^23 the result is within about 70 units.
#pragma once
#include <stdint.h>

namespace mp3 {

void real_fft256(int32_t* a);

}  // namespace mp3
