/*
 * Runs the shared FFT kernel on plain int32_t values, one frame per call, and covers four frames
 * by repeating that call in place.
 */
#include "analysis/fft.h"

#include "analysis/analysis_tables.h"
#include "analysis/fft_kernels.h"
#include "base/fixedpoint.h"
#include "base/dsp_kernels.h"

namespace mp3 {

namespace {

struct ScalarOps {
    using L = int32_t;
    static L splat(int32_t c) { return c; }
    static L mul(L a, L b) { return mul_q31(a, b); }
    static L mulc(L a, int32_t c) { return mul_q31(a, c); }
    static L mul_cos(L a, int k) { return mul_q31(a, fft_cos[k]); }
    // Cosine minus sine of one first-quadrant angle, so the difference still fits Q31.
    static L mul_cos_diff(L a, int k) { return mul_q31(a, fft_cos[k] - fft_cos[256 - k]); }
    // Not a shift: -3 gives -1 here, while >> 1 would give -2.
    static L half(L v) { return v / 2; }
};

}  // namespace

void real_fft256(int32_t* a) { FftKernel<ScalarOps>::run(a); }

void fft256_x4_plain(int32_t (*a)[256]) {
    for (int f = 0; f < 4; ++f) real_fft256(a[f]);
}

}  // namespace mp3
