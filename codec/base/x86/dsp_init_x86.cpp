/*
 * Lays the AVX2 kernels over a table that dsp_init_sse has already raised, so a later, wider
 * version replaces the narrower one in the same entry.
 */
#include "base/x86/dsp_x86.h"

namespace mp3 {

void dsp_init_x86(DspTable* t, uint32_t levels) {
    // The SSE call stands first because it must run whatever the AVX2 bit says; SSE2 and AVX2
    // without SSE4.1 stop here with the SSE2 kernels.
    if (!dsp_init_sse(t, levels) || !(levels & CPU_AVX2)) return;
    // pair_cost_sum is not among these assignments, so it keeps its SSE2 kernel.
    t->polyphase_window = polyphase_window_avx2;
    t->attack_magnitudes = attack_magnitudes_avx2;
    t->fft256_x4 = fft256_x4_avx2;
    t->alias_reduce = alias_reduce_avx2;
    t->block_energies = block_energies_avx2;
    t->dct32_x8 = dct32_x8_avx2;
    t->mdct_granule = mdct_granule_avx2;
    t->quantize_segments = quantize_segments_avx2;
    t->xr_pow_segments = xr_pow_segments_avx2;
    t->abs_sum = abs_sum_avx2;
    t->abs_sum_clamped = abs_sum_clamped_avx2;
    t->count_above = count_above_avx2;
    t->abs_max = abs_max_avx2;
    t->band_abs_sums = band_abs_sums_avx2;
    t->band_abs_sums_clamped = band_abs_sums_clamped_avx2;
    t->band_count_above = band_count_above_avx2;
    t->ms_energies = ms_energies_avx2;
    t->ms_transform = ms_transform_avx2;
    t->psy_band_stats = psy_band_stats_avx2;
    t->psy_spread = psy_spread_avx2;
    t->psy_ms_band_energy = psy_ms_band_energy_avx2;
    t->psy_quantize_run = psy_quantize_run_avx2;
    t->psy_noise_sum = psy_noise_sum_avx2;
    t->psy_prepare_lines = psy_prepare_lines_avx2;
    t->psy_quantize_granule = psy_quantize_granule_avx2;
    t->deinterleave_halve = deinterleave_halve_avx2;
    t->double_saturate = double_saturate_avx2;
    t->cpu_flags |= CPU_AVX2;
}

}  // namespace mp3
