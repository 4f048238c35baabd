// Four int32 lanes in a 128-bit vector and the core's primitives lane by
// lane, for the vector files compiled for SSE4.1 (see mdct_sse41.cpp);
// everything here has internal linkage, so
// no code compiled for the vector target is shared with other files.
#pragma once
#include <stdint.h>

namespace {

typedef int32_t V4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

// sat_abs lane by lane: |a|, -2^31 giving 2^31 - 1.
inline V4 sat_abs_v(V4 a) {
    const U4 m = (U4)(a >> 31);
    const U4 r = ((U4)a ^ m) - m;  // 2^31 for -2^31
    return (V4)(r - (r >> 31));
}

struct LaneOps {
    using L = V4;
    static L splat(int32_t c) { return L{c, c, c, c}; }
    // mul_q31 lane by lane: the same 16-bit partial products, truncation
    // toward zero and sign.
    static L mul(L a, L b) {
        const L neg = (a ^ b) >> 31;
        const L A = sat_abs_v(a), B = sat_abs_v(b);
        const L ah = A >> 16, al = A & 0xFFFF, bh = B >> 16, bl = B & 0xFFFF;
        const L p = 2 * ah * bh + ((ah * bl) >> 15) + ((al * bh) >> 15);
        return (p ^ neg) - neg;
    }
    // Division by 2 rounding toward zero.
    static L half(L v) { return (L)((U4)v + ((U4)v >> 31)) >> 1; }
};

}  // namespace
