// Band statistics and the mid/side transform four lines at once (SSE4.1: the
// file is compiled for it, codec/CMakeLists.txt): stats_lanes.h over the
// four-lane type.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <stdint.h>

#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_sse41.h"
#include "coding/x86/stats_lanes.h"

namespace mp3 {

using Stats4 = StatsKernels<LaneOps>;

__attribute__((force_align_arg_pointer)) int32_t abs_sum_sse41(const int32_t* x, int32_t n, int32_t shift) {
    return Stats4::abs_sum(x, n, shift);
}

__attribute__((force_align_arg_pointer)) int32_t abs_sum_clamped_sse41(const int32_t* x, int32_t n, int32_t shift) {
    return Stats4::abs_sum_clamped(x, n, shift);
}

__attribute__((force_align_arg_pointer)) int32_t count_above_sse41(const int32_t* x, int32_t n, int32_t shift,
                                                                 int32_t level) {
    return Stats4::count_above(x, n, shift, level);
}

__attribute__((force_align_arg_pointer)) int32_t abs_max_sse41(const int32_t* x, int32_t n) {
    return Stats4::abs_max(x, n);
}

__attribute__((force_align_arg_pointer)) void ms_energies_sse41(const int32_t* l, const int32_t* r, int32_t n,
                                                              int32_t* out) {
    Stats4::ms_energies(l, r, n, out);
}

__attribute__((force_align_arg_pointer)) void ms_transform_sse41(int32_t* l, int32_t* r, int32_t n, int32_t c,
                                                               int32_t* sums) {
    Stats4::ms_transform(l, r, n, c, sums);
}

}  // namespace mp3
