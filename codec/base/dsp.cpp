/*
 * Builds a kernel table in two steps: a complete plain fill, then a raise by the one vector family
 * the build macros compiled in. The caller's flags are masked with the detected sets, so a flag
 * can hold a level back but not force one the processor lacks. Nothing is kept here between calls;
 * the result lives wholly in the caller's table.
 */
#include "base/dsp.h"

#include "base/dsp_kernels.h"
#if defined(MP3ENC_X86_KERNELS) || defined(MP3ENC_SSE_KERNELS)
#include "base/x86/dsp_x86.h"
#endif

namespace mp3 {

namespace {

// Sets every field of DspTable, so the table may arrive uninitialised; a kernel added to the
// struct needs its line here too, or its pointer stays indeterminate in builds without vector
// kernels.
void dsp_init_plain(DspTable* t) {
    t->polyphase_window = polyphase_window_plain;
    t->dct32_x8 = dct32_x8_plain;
    t->mdct_granule = mdct_granule_plain;
    t->alias_reduce = alias_reduce_plain;
    t->fft256_x4 = fft256_x4_plain;
    t->block_energies = block_energies_plain;
    t->attack_magnitudes = attack_magnitudes_plain;
    t->xr_pow_segments = xr_pow_segments_plain;
    t->quantize_segments = quantize_segments_plain;
    t->pair_cost_sum = pair_cost_sum_plain;
    t->abs_sum = abs_sum_plain;
    t->abs_sum_clamped = abs_sum_clamped_plain;
    t->count_above = count_above_plain;
    t->abs_max = abs_max_plain;
    t->band_abs_sums = band_abs_sums_plain;
    t->band_abs_sums_clamped = band_abs_sums_clamped_plain;
    t->band_count_above = band_count_above_plain;
    t->ms_energies = ms_energies_plain;
    t->ms_transform = ms_transform_plain;
    t->psy_band_stats = psy_band_stats_plain;
    t->psy_spread = psy_spread_plain;
    t->psy_ms_band_energy = psy_ms_band_energy_plain;
    t->psy_quantize_run = psy_quantize_run_plain;
    t->psy_noise_sum = psy_noise_sum_plain;
    t->psy_prepare_lines = psy_prepare_lines_plain;
    t->psy_quantize_granule = psy_quantize_granule_plain;
    t->deinterleave_halve = deinterleave_halve_plain;
    t->double_saturate = double_saturate_plain;
    // Final value when no vector family is compiled in.
    t->cpu_flags = 0;
}

}  // namespace

void dsp_init(DspTable* t, uint32_t flags) {
    // Has to run first: it overwrites all entries and would undo a raise.
    dsp_init_plain(t);
    // Each processor family with vector kernels raises the table by its own
    // init (one per family, beside its kernels' declarations).
#if defined(MP3ENC_X86_KERNELS)
    dsp_init_x86(t, flags & cpu_detect());
#elif defined(MP3ENC_SSE_KERNELS)
    // Under SIMD128 cpu_detect gives 1 | 2 = 3, so CPU_ALL (7) arrives as 3, without AVX2.
    dsp_init_wasm(t, flags & cpu_detect());
#else
    (void)flags;
#endif
}

}  // namespace mp3
