// Four 256-point real FFTs at once, one per lane of a 128-bit vector
// (SSE4.1), with the operation sequence of real_fft256 (fft_kernels.h) and
// so its bits.  Like mdct_simd.cpp this file includes no header with inline
// functions of the core.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(MP3ENC_PLAIN_ANALYSIS)
#pragma GCC target("sse4.1")
#define MP3ENC_VECTOR_FFT 1
#endif

#include <stdint.h>

#include "analysis/fft_kernels.h"
#include "analysis/simd.h"

void real_fft256(int32_t* a);  // fft.h

#ifdef MP3ENC_VECTOR_FFT
#include "analysis/simd_lanes.h"

__attribute__((force_align_arg_pointer)) void real_fft256_x4(int32_t (*a)[256]) {
    V4 v[256];
    for (int n = 0; n < 256; ++n) v[n] = V4{a[0][n], a[1][n], a[2][n], a[3][n]};
    FftKernel<LaneOps>::run(v);
    for (int n = 0; n < 256; ++n)
        for (int f = 0; f < 4; ++f) a[f][n] = v[n][f];
}

#else

void real_fft256_x4(int32_t (*a)[256]) {
    for (int f = 0; f < 4; ++f) real_fft256(a[f]);
}

#endif
