/*
 * Points the entries that have SSE2 or SSE4.1 kernels at them, one level at a time, recording each
 * level taken in cpu_flags; the other entries keep what the caller put there.
 */
#include "base/x86/dsp_x86.h"

namespace mp3 {

bool dsp_init_sse(DspTable* t, uint32_t levels) {
    if (!(levels & CPU_SSE2)) return false;
    t->polyphase_window = polyphase_window_sse2;
    t->quantize_segments = quantize_segments_sse2;
    t->pair_cost_sum = pair_cost_sum_sse2;
    t->double_saturate = double_saturate_sse2;
    t->cpu_flags |= CPU_SSE2;

    // The SSE2 entries stay set on this return; false only keeps dsp_init_x86 from going on to
    // AVX2.
    if (!(levels & CPU_SSE41)) return false;
    t->dct32_x8 = dct32_x8_sse41;
    t->mdct_granule = mdct_granule_sse41;
    t->alias_reduce = alias_reduce_sse41;
    t->fft256_x4 = fft256_x4_sse41;
    t->abs_sum = abs_sum_sse41;
    t->abs_sum_clamped = abs_sum_clamped_sse41;
    t->count_above = count_above_sse41;
    t->abs_max = abs_max_sse41;
    t->ms_energies = ms_energies_sse41;
    t->ms_transform = ms_transform_sse41;
    t->psy_prepare_lines = psy_prepare_lines_sse41;
    t->psy_quantize_granule = psy_quantize_granule_sse41;
    t->cpu_flags |= CPU_SSE41;

    return true;
}

}  // namespace mp3
