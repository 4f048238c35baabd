// The x86 vector versions of the DSP table's kernels (base/dsp.h gives each
// contract), named by the instruction set their file is compiled for; each is
// defined in its stage's x86/ folder.  Declarations only, by the entries'
// function types: the vector files include this under their target flags.
#pragma once
#include <stdint.h>

#include "base/dsp.h"

namespace mp3 {

// SSE2
polyphase_window_fn polyphase_window_sse2;
quantize_segments_fn quantize_segments_sse2;
pair_cost_sum_fn pair_cost_sum_sse2;
double_saturate_fn double_saturate_sse2;

// SSE4.1
dct32_x8_fn dct32_x8_sse41;
mdct_granule_fn mdct_granule_sse41;
alias_reduce_fn alias_reduce_sse41;
fft256_x4_fn fft256_x4_sse41;
abs_sum_fn abs_sum_sse41;
abs_sum_clamped_fn abs_sum_clamped_sse41;
count_above_fn count_above_sse41;
abs_max_fn abs_max_sse41;
ms_energies_fn ms_energies_sse41;
ms_transform_fn ms_transform_sse41;
psy_prepare_lines_fn psy_prepare_lines_sse41;
psy_quantize_granule_fn psy_quantize_granule_sse41;

// AVX2
polyphase_window_fn polyphase_window_avx2;
dct32_x8_fn dct32_x8_avx2;
mdct_granule_fn mdct_granule_avx2;
alias_reduce_fn alias_reduce_avx2;
fft256_x4_fn fft256_x4_avx2;
block_energies_fn block_energies_avx2;
attack_magnitudes_fn attack_magnitudes_avx2;
xr_pow_segments_fn xr_pow_segments_avx2;
quantize_segments_fn quantize_segments_avx2;
abs_sum_fn abs_sum_avx2;
abs_sum_clamped_fn abs_sum_clamped_avx2;
count_above_fn count_above_avx2;
abs_max_fn abs_max_avx2;
band_abs_sums_fn band_abs_sums_avx2;
band_abs_sums_clamped_fn band_abs_sums_clamped_avx2;
band_count_above_fn band_count_above_avx2;
ms_energies_fn ms_energies_avx2;
ms_transform_fn ms_transform_avx2;
psy_band_stats_fn psy_band_stats_avx2;
psy_spread_fn psy_spread_avx2;
psy_ms_band_energy_fn psy_ms_band_energy_avx2;
psy_quantize_run_fn psy_quantize_run_avx2;
psy_noise_sum_fn psy_noise_sum_avx2;
psy_prepare_lines_fn psy_prepare_lines_avx2;
psy_quantize_granule_fn psy_quantize_granule_avx2;
deinterleave_halve_fn deinterleave_halve_avx2;
double_saturate_fn double_saturate_avx2;
// Raises t (filled with the plain kernels) by each level of `levels`
// (CpuFlag bits the processor has), in the order SSE2, SSE4.1, AVX2: a
// level is taken only together with the levels before it.
void dsp_init_x86(DspTable* t, uint32_t levels);
// Its SSE2 and SSE4.1 levels, as far as `levels` reaches: true when both
// were set (the AVX2 level builds on them).
bool dsp_init_sse(DspTable* t, uint32_t levels);
// The same SSE kernels as WebAssembly SIMD128 (base/wasm/dsp_init_wasm.cpp).
void dsp_init_wasm(DspTable* t, uint32_t levels);

}  // namespace mp3
