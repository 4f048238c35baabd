// Eight int32 lanes in a 256-bit vector and the core's primitives lane by
// lane, for the vector files compiled for AVX2 (see mdct_avx2.cpp); the
// operations of lanes_sse41.h on twice the lanes.  Everything here has
// internal linkage, so no code compiled for AVX2 is shared with other files.
#pragma once
#include <stdint.h>

namespace {

typedef int32_t V8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));

// sat_abs lane by lane: |a|, -2^31 giving 2^31 - 1.
inline V8 sat_abs_v8(V8 a) {
    const U8 m = (U8)(a >> 31);
    const U8 r = ((U8)a ^ m) - m;  // 2^31 for -2^31
    return (V8)(r - (r >> 31));
}

struct LaneOps8 {
    using L = V8;
    static L splat(int32_t c) { return L{c, c, c, c, c, c, c, c}; }
    // mul_q31 lane by lane: the same 16-bit partial products, truncation
    // toward zero and sign.
    static L mul(L a, L b) {
        const L neg = (a ^ b) >> 31;
        const L A = sat_abs_v8(a), B = sat_abs_v8(b);
        const L ah = A >> 16, al = A & 0xFFFF, bh = B >> 16, bl = B & 0xFFFF;
        const L p = 2 * ah * bh + ((ah * bl) >> 15) + ((al * bh) >> 15);
        return (p ^ neg) - neg;
    }
    // Division by 2 rounding toward zero.
    static L half(L v) { return (L)((U8)v + ((U8)v >> 31)) >> 1; }
};

}  // namespace
