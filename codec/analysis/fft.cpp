#include "analysis/fft.h"

#include "analysis/fft_kernels.h"
#include "analysis/fixedpoint.h"

namespace {

struct ScalarOps {
    using L = int32_t;
    static L splat(int32_t c) { return c; }
    static L mul(L a, L b) { return mul_q31(a, b); }
    static L half(L v) { return v / 2; }
};

}  // namespace

void real_fft256(int32_t* a) { FftKernel<ScalarOps>::run(a); }
