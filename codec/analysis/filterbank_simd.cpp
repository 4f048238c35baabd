// Four 32-point transforms of the filterbank at once, one per lane of a
// 128-bit vector (SSE4.1), with the operation sequence of dct32
// (dct32_kernels.h) and so its bits.  Like mdct_simd.cpp this file includes
// no header with inline functions of the core.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(MP3ENC_PLAIN_ANALYSIS)
#pragma GCC target("sse4.1")
#define MP3ENC_VECTOR_DCT 1
#endif

#include <stdint.h>

#include "analysis/dct32_kernels.h"
#include "analysis/simd.h"

void dct32(int32_t* y, int32_t* S);  // filterbank.h

#ifdef MP3ENC_VECTOR_DCT
#include "analysis/simd_lanes.h"

__attribute__((force_align_arg_pointer)) void dct32_x4(int32_t (*y)[32], int32_t (*S)[32]) {
    V4 v[32], s[32];
    for (int n = 0; n < 32; ++n) v[n] = V4{y[0][n], y[1][n], y[2][n], y[3][n]};
    Dct32Kernel<LaneOps>::run(v, s);
    for (int n = 0; n < 32; ++n)
        for (int f = 0; f < 4; ++f) S[f][n] = s[n][f];
}

#else

void dct32_x4(int32_t (*y)[32], int32_t (*S)[32]) {
    for (int f = 0; f < 4; ++f) dct32(y[f], S[f]);
}

#endif
