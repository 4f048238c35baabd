// 32-point transforms of the filterbank eight at once, one per lane of a
// 256-bit vector (AVX2; the file is compiled for it, codec/CMakeLists.txt),
// with the operation sequence of dct32 (dct32_kernels.h) and so its bits.
// Like mdct_sse41.cpp it includes no header with inline functions of the
// core.
#include <stdint.h>

#include "analysis/dct32_kernels.h"
#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_avx2.h"

namespace mp3 {

__attribute__((force_align_arg_pointer)) void dct32_x8_avx2(const int32_t (*y)[32], int32_t* out) {
    // The eight rows into lanes by 8x8 transposes of four column blocks;
    // coefficient n of the eight lanes is out[18 n .. 18 n + 7].
    V8 v[32], s[32];
    for (int n0 = 0; n0 < 32; n0 += 8) {
        __m256i r[8];
        for (int f = 0; f < 8; ++f) r[f] = _mm256_loadu_si256((const __m256i*)(y[f] + n0));
        transpose8(r);
        for (int i = 0; i < 8; ++i) v[n0 + i] = (V8)r[i];
    }
    Dct32Kernel<LaneOps8>::run(v, s);
    for (int n = 0; n < 32; ++n) _mm256_storeu_si256((__m256i*)(out + 18 * n), (__m256i)s[n]);
}

}  // namespace mp3
