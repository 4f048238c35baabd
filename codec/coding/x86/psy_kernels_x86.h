// The x86 vector versions of the perceptual coding kernels (base/dsp.h gives
// each contract).  Declarations only: the vector files include this under
// their target flags.
#pragma once
#include <stdint.h>

namespace mp3 {

void psy_quantize_run_avx2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t start,
                           int32_t end, int32_t mul);
uint64_t psy_noise_sum_avx2(const int32_t* absx, const int32_t* ix, const int32_t* pow43, int32_t n, int32_t mant,
                            int32_t shift);
void psy_prepare_lines_avx2(const int32_t* xr, int32_t* xr_pow, int32_t* a16, int32_t* absx, const int16_t* seg_start,
                            int32_t nseg, int32_t shift, uint64_t* energy);
void psy_quantize_granule_avx2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                               const int16_t* seg_start, const int32_t* mul, int32_t nseg);
void psy_prepare_lines_sse41(const int32_t* xr, int32_t* xr_pow, int32_t* a16, int32_t* absx, const int16_t* seg_start,
                             int32_t nseg, int32_t shift, uint64_t* energy);
void psy_quantize_granule_sse41(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                                const int16_t* seg_start, const int32_t* mul, int32_t nseg);

}  // namespace mp3
