// The vector MDCT (mdct_granule, alias_reduce of base/dsp.h) written once
// over a lane type Lanes (base/x86/lanes_sse41.h: four subbands at once,
// lanes_avx2.h: eight).  The lanes run the very operations of the plain path
// (mdct_kernels.h with mul_q31 taken lane by lane), so the bits are the
// same; a group whose subbands would need different headroom in the
// alternating recursions falls back to the plain path.  Lanes adds to its
// primitives: bool any(L) (some lane nonzero), L reverse(L) (the lanes in
// reverse order) and the moves between a group of subband rows and lanes,
// gather(rows, in) and scatter(out, rows) (row k at rows + 18 k, k < lanes).
//
// Included by mdct_sse41.cpp and mdct_avx2.cpp only, each compiled for its
// instruction set; internal linkage.
#pragma once
#include <stdint.h>

#include "analysis/analysis_tables.h"
#include "analysis/mdct_kernels.h"

namespace mp3 {

// Declared in mdct.h; repeated here so that header's includes stay out.
void mdct_block(int32_t* in, int32_t* out, int32_t block_type);

namespace {

template <class Lanes>
struct MdctLanes : Lanes {
    using L = typename Lanes::L;
    static constexpr int N = Lanes::kLanes;

    // The wide form only when some lane's sum left 32 bits (rare: a
    // full-scale tone near the top of a subband), then chosen per lane.
    static L post_scale(L a, L b, int32_t post) {
        const L s = Lanes::wrap_add(a, b);
        const L over = ((a ^ s) & (b ^ s)) >> 31;  // lanes whose sum left 32 bits
        const L plain = Lanes::mulc(s, post);
        if (!Lanes::any(over)) return plain;
        const L wide = Lanes::mulc((a >> 1) + (b >> 1), post + post);
        return (wide & over) | (plain & ~over);
    }
    // 0 when no lane needs extra headroom, else -1 (plain path).
    static int headroom(const L* x, int count) {
        const int32_t safe = (int32_t)(2147483647 / (count / 2 + 1));
        L peak = Lanes::splat(0);
        for (int i = 0; i < count; ++i) {
            const L a = Lanes::abs(x[i]);
            peak = a > peak ? a : peak;
        }
        return Lanes::any(peak >= Lanes::splat(safe)) ? -1 : 0;
    }

    using Kernels = MdctKernels<MdctLanes>;

    static void granule(const int32_t* history, const int32_t* current, int32_t* xr, int32_t block_type) {
        for (int sb = 0; sb < 32; sb += N) {
            L in[36], out[18];
            Lanes::gather(history + 18 * sb, in);
            Lanes::gather(current + 18 * sb, in + 18);
            if (Kernels::block(in, out, block_type)) {
                Lanes::scatter(out, xr + 18 * sb);
                continue;
            }
            for (int lane = 0; lane < N; ++lane) {
                int32_t s[36];
                for (int n = 0; n < 18; ++n) {
                    s[n] = history[18 * (sb + lane) + n];
                    s[18 + n] = current[18 * (sb + lane) + n];
                }
                mdct_block(s, xr + 18 * (sb + lane), block_type);
            }
        }
    }

    // The eight butterflies of each of the 31 subband boundaries, N at a
    // time: the lines below a boundary taken downward (a reversed load),
    // those above upward; the same mul_q31 products and plain sums as the
    // plain kernel.  The lines of one boundary (18b - 8 .. 18b + 7) meet no
    // other boundary's.
    static void alias(int32_t* xr) {
        for (int b = 1; b < 32; ++b) {
            for (int i = 0; i < 8; i += N) {
                int32_t* lo = xr + 18 * b - i - N;  // lines 18b - i - N .. 18b - i - 1
                int32_t* hi = xr + 18 * b + i;      // lines 18b + i .. 18b + i + N - 1
                const L cs = Lanes::load(alias_cs + i), ca = Lanes::load(alias_ca + i);
                const L a = Lanes::reverse(Lanes::load(lo));  // lane l: line 18b - 1 - i - l
                const L d = Lanes::load(hi);
                const L na = Lanes::mul(a, cs) + Lanes::mul(d, ca);
                const L nd = Lanes::mul(d, cs) - Lanes::mul(a, ca);
                Lanes::store(lo, Lanes::reverse(na));
                Lanes::store(hi, nd);
            }
        }
    }
};

}  // namespace

}  // namespace mp3
