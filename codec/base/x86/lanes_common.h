// What the lane types of lanes_sse41.h (four lanes) and lanes_avx2.h (eight)
// share, written once over the vector type: loads and stores, the wrapping
// and saturating sums lane by lane, and the partial vector at the end of a
// run.  Plain vector-extension code, compiled for the target of the file that
// includes it; everything here has internal linkage.
#pragma once
#include <stdint.h>

namespace mp3 {

namespace {

// V: int32 lanes, U: the same lanes unsigned, N: their number.  Self, the
// lane type built on this, gives abs (sat_abs lane by lane), sign(p, s) (p
// negated where s < 0, 0 where s = 0) and product, the 16-bit multiplies of
// mul_q31: product(A, b_hi, b_x) for A = |a| and, for B = |b|, b_hi =
// B & 0xFFFF0000, b_x = (B & 0xFFFF) 2^16 + 2 (B >> 16).
template <class Self, class V, class U, int N>
struct LaneCommon {
    using UL = U;
    static constexpr int kLanes = N;
    static V splat(int32_t c) { return V{} + c; }
    static V load(const int32_t* p) {
        V v;
        __builtin_memcpy(&v, p, sizeof(v));
        return v;
    }
    static void store(int32_t* p, V v) { __builtin_memcpy(p, &v, sizeof(v)); }
    // Lanes [0, left) from p, the others 0 (0 < left < N).
    static V load_tail(const int32_t* p, int32_t left) {
        V v = splat(0);
        for (int32_t k = 0; k < left; ++k) v[k] = p[k];
        return v;
    }
    // Lanes [0, left) of v to p.
    static void store_tail(int32_t* p, V v, int32_t left) {
        for (int32_t k = 0; k < left; ++k) p[k] = v[k];
    }
    // -1 in lanes [0, left), 0 in the others.
    static V tail_mask(int32_t left) {
        V lane;
        for (int k = 0; k < N; ++k) lane[k] = k;
        return splat(left) > lane;
    }
    static V wrap_add(V a, V b) { return (V)((U)a + (U)b); }
    static V wrap_sub(V a, V b) { return (V)((U)a - (U)b); }
    // The wrapping sum of the lanes.
    static int32_t sum(V v) {
        uint32_t s = 0;
        for (int k = 0; k < N; ++k) s += (uint32_t)v[k];
        return (int32_t)s;
    }
    // sat_add / sat_sub lane by lane.
    static V sat_add(V a, V b) {
        const V s = wrap_add(a, b);
        const V over = ((a ^ s) & (b ^ s)) >> 31;
        return (s & ~over) | (((a >> 31) ^ splat(INT32_MAX)) & over);
    }
    static V sat_sub(V a, V b) {
        const V d = wrap_sub(a, b);
        const V over = ((a ^ b) & (a ^ d)) >> 31;
        return (d & ~over) | (((a >> 31) ^ splat(INT32_MAX)) & over);
    }
    // acc + t for acc, t in [0, 2^31 - 1], clamped to 2^31 - 1.
    static V add_clamped(V acc, V t) {
        const V s = wrap_add(acc, t);
        return (s | (s >> 31)) & splat(INT32_MAX);
    }
    // mul_q31 lane by lane.  The sign goes on by the sign of a ^ b, with 1
    // or'ed in so that it is never 0 (the negation of -2^31 is -2^31 either
    // way).
    static V mul(V a, V b) {
        const U B = (U)Self::abs(b);
        const V p = Self::product(Self::abs(a), (V)(B & 0xFFFF0000u), (V)((B << 16) | ((B >> 15) & 0xFFFEu)));
        return Self::sign(p, (a ^ b) | 1);
    }
    // mul_q31(a, c) lane by lane for a constant c, whose halves are formed
    // once in scalar code (folded away when c is known at compile time); the
    // sign of a alone where c >= 0 (a = 0 gives a zero product anyway).
    static V mulc(V a, int32_t c) {
        const uint32_t m = (uint32_t)(c >> 31);
        uint32_t B = ((uint32_t)c ^ m) - m;
        B -= B >> 31;
        const uint32_t h[2] = {B & 0xFFFF0000u, (B << 16) | ((B >> 15) & 0xFFFEu)};
        return mul_halves(a, h, c < 0);
    }
    // mulc with the constant's halves from a table: h[0] = B & 0xFFFF0000,
    // h[1] = (B & 0xFFFF) 2^16 + 2 (B >> 16) for B = |c|, neg = c < 0.
    static V mul_halves(V a, const uint32_t* h, bool neg) {
        const V p = Self::product(Self::abs(a), splat((int32_t)h[0]), splat((int32_t)h[1]));
        const V r = Self::sign(p, a);
        return neg ? -r : r;
    }
    // Division by 2 rounding toward zero.
    static V half(V v) { return (V)((U)v + ((U)v >> 31)) >> 1; }
};

}  // namespace

}  // namespace mp3
