// 32-point transforms of the filterbank four at once, one per lane of a
// 128-bit vector (SSE4.1), with the operation sequence of dct32
// (dct32_kernels.h) and so its bits.  Compiled with the SSE4.1 flags
// (codec/CMakeLists.txt); like mdct_sse41.cpp it includes no header with
// inline functions of the core.
#include <stdint.h>

#include "analysis/dct32_kernels.h"
#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_sse41.h"

namespace mp3 {

// Eight transforms as two groups of four lanes.
// Coefficient n of the four lanes is out[18 n + g .. 18 n + g + 3].
__attribute__((force_align_arg_pointer)) void dct32_x8_sse41(const int32_t (*y)[32], int32_t* out) {
    for (int g = 0; g < 8; g += 4) {
        V4 v[32], s[32];
        for (int n = 0; n < 32; ++n) v[n] = V4{y[g][n], y[g + 1][n], y[g + 2][n], y[g + 3][n]};
        Dct32Kernel<LaneOps>::run(v, s);
        for (int n = 0; n < 32; ++n) __builtin_memcpy(out + 18 * n + g, &s[n], sizeof(s[n]));
    }
}

}  // namespace mp3
