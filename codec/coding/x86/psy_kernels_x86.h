// The x86 vector versions of the perceptual coding kernels (core/dsp.h gives
// each contract).  Declarations only: the vector files include this under
// their target flags.
#pragma once
#include <stdint.h>

namespace mp3 {

void psy_quantize_run_avx2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t start,
                           int32_t end, int32_t mul);
uint64_t psy_noise_sum_avx2(const int32_t* absx, const int32_t* ix, const int32_t* pow43, int32_t n, int32_t mant,
                            int32_t shift);

}  // namespace mp3
