// The plain version of every kernel of the DSP table (base/dsp.h gives each
// contract), the reference of its vector versions.  Each is defined by its
// stage (analysis/, coding/); declared here once, by the entry's function type.
#pragma once
#include "base/dsp.h"

namespace mp3 {

polyphase_window_fn polyphase_window_plain;
dct32_x8_fn dct32_x8_plain;
mdct_granule_fn mdct_granule_plain;
alias_reduce_fn alias_reduce_plain;
fft256_x4_fn fft256_x4_plain;
block_energies_fn block_energies_plain;
attack_magnitudes_fn attack_magnitudes_plain;
xr_pow_segments_fn xr_pow_segments_plain;
quantize_segments_fn quantize_segments_plain;
pair_cost_sum_fn pair_cost_sum_plain;
abs_sum_fn abs_sum_plain;
abs_sum_clamped_fn abs_sum_clamped_plain;
count_above_fn count_above_plain;
abs_max_fn abs_max_plain;
band_abs_sums_fn band_abs_sums_plain;
band_abs_sums_clamped_fn band_abs_sums_clamped_plain;
band_count_above_fn band_count_above_plain;
ms_energies_fn ms_energies_plain;
ms_transform_fn ms_transform_plain;
psy_band_stats_fn psy_band_stats_plain;
psy_spread_fn psy_spread_plain;
psy_ms_band_energy_fn psy_ms_band_energy_plain;
psy_quantize_run_fn psy_quantize_run_plain;
psy_noise_sum_fn psy_noise_sum_plain;
psy_prepare_lines_fn psy_prepare_lines_plain;
psy_quantize_granule_fn psy_quantize_granule_plain;
deinterleave_halve_fn deinterleave_halve_plain;
double_saturate_fn double_saturate_plain;

}  // namespace mp3
