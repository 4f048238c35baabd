// The x86 vector versions of the model's band statistics (base/dsp.h gives
// the contract).  Declarations only: the vector files include this under
// their target flags.
#pragma once
#include <stdint.h>

namespace mp3 {

void psy_band_stats_avx2(const int32_t* x, int32_t width, int32_t step, uint64_t* sum, int32_t* log_sum,
                         int32_t* zeros);
void psy_spread_avx2(const int32_t* energy, const int32_t* offset, const int16_t* spread, int32_t n, int32_t* thr);
void psy_ms_band_energy_avx2(const int32_t* l, const int32_t* r, const uint16_t* edges, int32_t nb, int32_t step,
                             uint64_t* em, uint64_t* es);

}  // namespace mp3
