// The plain kernel of the model's band statistics in the DSP table
// (core/dsp.h), the reference of its vector versions.  Declarations only.
#pragma once
#include <stdint.h>

void psy_band_stats_plain(const int32_t* x, int32_t width, int32_t step, uint64_t* sum, int32_t* log_sum,
                          int32_t* zeros);
