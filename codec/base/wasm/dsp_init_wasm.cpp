#include "base/dsp_kernels.h"
#include "base/x86/dsp_x86.h"

namespace mp3 {

// WebAssembly with SIMD128: the SSE2 and SSE4.1 kernels, whose intrinsics
// emscripten's headers turn into SIMD128 instructions, except those that run
// slower there than the plain kernels.
void dsp_init_wasm(DspTable* t, uint32_t levels) {
    dsp_init_sse(t, levels);
    t->pair_cost_sum = pair_cost_sum_plain;
    t->double_saturate = double_saturate_plain;
    t->ms_transform = ms_transform_plain;
}

}  // namespace mp3
