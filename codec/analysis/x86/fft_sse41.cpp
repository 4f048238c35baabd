// Four 256-point real FFTs at once, one per lane of a 128-bit vector
// (SSE4.1), with the operation sequence of real_fft256 (fft_kernels.h) and
// so its bits.  Compiled with the SSE4.1 flags (codec/CMakeLists.txt); like
// mdct_sse41.cpp it includes no header with inline functions of the core.
#include <stdint.h>

#include "analysis/fft_kernels.h"
#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_sse41.h"

namespace mp3 {

namespace {

// The twiddle products with their halves from the tables.
struct FftOps : LaneOps {
    static L mul_cos(L a, int k) { return mul_halves(a, fft_cos_halves + 2 * k, false); }
    static L mul_cos_diff(L a, int k) {
        return mul_halves(a, fft_diff_halves + k / 4, fft_cos[k] < fft_cos[256 - k]);
    }
};

}  // namespace

__attribute__((force_align_arg_pointer)) void fft256_x4_sse41(int32_t (*a)[256]) {
    V4 v[256];
    for (int n = 0; n < 256; ++n) v[n] = V4{a[0][n], a[1][n], a[2][n], a[3][n]};
    FftKernel<FftOps>::run(v);
    for (int n = 0; n < 256; ++n)
        for (int f = 0; f < 4; ++f) a[f][n] = v[n][f];
}

}  // namespace mp3
