// The MDCT of four subbands at once in the lanes of a 128-bit vector
// (SSE4.1; the file is compiled with that target, codec/CMakeLists.txt).  The lanes run the very operations of the
// plain path (mdct_kernels.h with mul_q31 taken lane by lane), so the bits
// are the same; a group whose subbands would need different headroom in the
// alternating recursions falls back to the plain path.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for SSE4.1 can stand in for code that other files share.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/mdct_kernels.h"
#include "base/x86/dsp_x86.h"

#include "base/x86/lanes_sse41.h"

namespace mp3 {

// Declared in mdct.h; repeated here so that header's includes stay out.
void mdct_block(int32_t* in, int32_t* out, int32_t block_type);

namespace {

typedef V4 V;
typedef U4 U;

struct VectorOps : LaneOps {
    // The wide form only when some lane's sum left 32 bits (rare: a
    // full-scale tone near the top of a subband), then chosen per lane.
    static L post_scale(L a, L b, int32_t post) {
        const L s = (L)((U)a + (U)b);
        const L over = ((a ^ s) & (b ^ s)) >> 31;  // lanes whose sum left 32 bits
        const L plain = mulc(s, post);
        if (_mm_testz_si128((__m128i)over, (__m128i)over)) return plain;
        const L wide = mulc((a >> 1) + (b >> 1), post + post);
        return (wide & over) | (plain & ~over);
    }
    // 0 when no lane needs extra headroom, else -1 (plain path).
    static int headroom(const L* x, int count) {
        const int32_t safe = (int32_t)(2147483647 / (count / 2 + 1));
        L peak = splat(0);
        for (int i = 0; i < count; ++i) {
            const L a = sat_abs_v(x[i]);
            peak = a > peak ? a : peak;
        }
        const L big = peak >= splat(safe);
        return (big[0] | big[1] | big[2] | big[3]) ? -1 : 0;
    }
};

using Vector = MdctKernels<VectorOps>;

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void mdct_granule_sse41(const int32_t* history, const int32_t* current,
                                                                int32_t* xr, int32_t block_type) {
    for (int sb = 0; sb < 32; sb += 4) {
        V in[36], out[18];
        for (int n = 0; n < 18; ++n) {
            in[n] = V{history[18 * sb + n], history[18 * (sb + 1) + n], history[18 * (sb + 2) + n],
                      history[18 * (sb + 3) + n]};
            in[18 + n] = V{current[18 * sb + n], current[18 * (sb + 1) + n], current[18 * (sb + 2) + n],
                           current[18 * (sb + 3) + n]};
        }
        if (Vector::block(in, out, block_type)) {
            for (int lane = 0; lane < 4; ++lane)
                for (int k = 0; k < 18; ++k) xr[18 * (sb + lane) + k] = out[k][lane];
            continue;
        }
        for (int lane = 0; lane < 4; ++lane) {
            int32_t s[36];
            for (int n = 0; n < 18; ++n) {
                s[n] = history[18 * (sb + lane) + n];
                s[18 + n] = current[18 * (sb + lane) + n];
            }
            mdct_block(s, xr + 18 * (sb + lane), block_type);
        }
    }
}



// alias_reduce with the butterflies i = 0..3 and 4..7 of one boundary in
// the lanes: the same mul_q31 products and plain sums.
__attribute__((force_align_arg_pointer)) void alias_reduce_sse41(int32_t* xr) {
    V cs[2], ca[2];
    for (int h = 0; h < 2; ++h) {
        cs[h] = V{alias_cs[4 * h], alias_cs[4 * h + 1], alias_cs[4 * h + 2], alias_cs[4 * h + 3]};
        ca[h] = V{alias_ca[4 * h], alias_ca[4 * h + 1], alias_ca[4 * h + 2], alias_ca[4 * h + 3]};
    }
    for (int b = 1; b < 32; ++b) {
        int32_t* lo = xr + 18 * b - 1;  // lines below the boundary, downward
        int32_t* hi = xr + 18 * b;      // lines above, upward
        for (int h = 0; h < 2; ++h) {
            const int i = 4 * h;
            const V a = V{lo[-i], lo[-i - 1], lo[-i - 2], lo[-i - 3]};
            const V d = V{hi[i], hi[i + 1], hi[i + 2], hi[i + 3]};
            const V na = VectorOps::mul(a, cs[h]) + VectorOps::mul(d, ca[h]);
            const V nd = VectorOps::mul(d, cs[h]) - VectorOps::mul(a, ca[h]);
            for (int l = 0; l < 4; ++l) {
                lo[-i - l] = na[l];
                hi[i + l] = nd[l];
            }
        }
    }
}

}  // namespace mp3
