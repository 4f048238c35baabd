#include "analysis/mdct.h"

#include <string.h>

#include "analysis/analysis_tables.h"
#include "base/fixedpoint.h"
#include "analysis/mdct_kernels.h"
#include "base/dsp_kernels.h"
#include "base/dsp.h"

namespace mp3 {

// The right shifts inside the transforms keep every intermediate within 32
// bits for inputs up to 2^30 without saturation; additions are plain.  The
// two alternating-sum recursions take extra headroom only for blocks that
// could carry them out of range (see alternating_headroom).

namespace {

// Extra right shift (0..3) that keeps an alternating sum of `terms` values
// of magnitude up to `peak`, each halved, within 32 bits.  0 whenever the
// plain recursion cannot overflow, so that case keeps its exact bits.
int alternating_headroom(int32_t peak, int terms) {
    const int32_t safe = (int32_t)(2147483647 / (terms / 2 + 1));
    int e = 0;
    while (e < 3 && peak >= safe) {
        peak >>= 1;
        ++e;
    }
    return e;
}

struct ScalarOps {
    using L = int32_t;
    static L splat(int32_t c) { return c; }
    static L mulc(L a, int32_t c) { return mul_q31(a, c); }
    // mul_q31(a + b, post), where the sum may leave 32 bits: the post
    // factors of the top lines are small (line 17's is below 0.01), so a
    // full-scale tone there makes s = out / post exceed 2^31.  Such a sum is
    // formed from the halves against twice the factor (every factor is below
    // 2^30); every other sum keeps the plain form and its bits.
    static L post_scale(L a, L b, int32_t post) {
        const int32_t s = (int32_t)((uint32_t)a + (uint32_t)b);
        if (((a ^ s) & (b ^ s)) < 0) return mul_q31((a >> 1) + (b >> 1), post + post);
        return mul_q31(s, post);
    }
    static int headroom(const L* x, int count) { return alternating_headroom(max_abs32(x, count), count); }
};

using Scalar = MdctKernels<ScalarOps>;

}  // namespace

void kernel9(const int32_t* x, int32_t* out) { Scalar::kernel9(x, out); }
void mdct18(const int32_t* z, int32_t* out) { Scalar::mdct18(z, out); }
void mdct6(const int32_t* t, int32_t* out) { Scalar::mdct6(t, out); }
void mdct_block(int32_t* in, int32_t* out, int32_t block_type) { Scalar::block(in, out, block_type); }

void mdct_granule_plain(const int32_t* history, const int32_t* current, int32_t* xr, int32_t block_type) {
    for (int sb = 0; sb < 32; ++sb) {
        int32_t in[36];
        memcpy(in, history + 18 * sb, 18 * sizeof(int32_t));
        memcpy(in + 18, current + 18 * sb, 18 * sizeof(int32_t));
        mdct_block(in, xr + 18 * sb, block_type);
    }
}

void mdct_granule(const DspTable* dsp, ChannelWork* work, const ChannelState* state, const int32_t* current, int gr) {
    dsp->mdct_granule(work->subband_history, current, work->xr[gr], state->block_type[gr]);
}

void alias_reduce_plain(int32_t* xr) {
    for (int b = 1; b < 32; ++b) {
        int32_t* lo = xr + 18 * b - 1;  // lines below the boundary, downward
        int32_t* hi = xr + 18 * b;      // lines above, upward
        for (int i = 0; i < 8; ++i) {
            const int32_t a = lo[-i], d = hi[i];
            lo[-i] = mul_q31(a, alias_cs[i]) + mul_q31(d, alias_ca[i]);
            hi[i] = mul_q31(d, alias_cs[i]) - mul_q31(a, alias_ca[i]);
        }
    }
}

}  // namespace mp3
