// 32-point transforms of the filterbank eight at once, one per lane of a
// 256-bit vector (AVX2; the file is compiled for it, codec/CMakeLists.txt),
// with the operation sequence of dct32 (dct32_kernels.h) and so its bits.
// Like mdct_sse41.cpp it includes no header with inline functions of the
// core.
#include <stdint.h>

#include "analysis/dct32_kernels.h"
#include "analysis/x86/kernels_x86.h"
#include "analysis/x86/lanes_avx2.h"

namespace mp3 {

__attribute__((force_align_arg_pointer)) void dct32_x8_avx2(int32_t (*y)[32], int32_t (*S)[32]) {
    V8 v[32], s[32];
    for (int n = 0; n < 32; ++n)
        for (int f = 0; f < 8; ++f) v[n][f] = y[f][n];
    Dct32Kernel<LaneOps8>::run(v, s);
    for (int n = 0; n < 32; ++n)
        for (int f = 0; f < 8; ++f) S[f][n] = s[n][f];
}

}  // namespace mp3
