// Fixed-point arithmetic primitives of the encoder core.
//
// Number formats: Qk means the integer v stands for v / 2^k.  Q31 (int32)
// for signal values, gains and coefficients; Q15 (int16) for samples and the
// function tables; Q26 for logarithms (range -31..0); Q29 for 2^x, x in
// [0, 1).  Only sat_add, sat_sub and sat_abs saturate; every fractional
// product is mul_q31, built from 16-bit halves (no 64-bit intermediate).
// Every result is defined bit for bit; the encoder's output depends on it.
#pragma once
#include <stdint.h>

namespace mp3 {

extern const int16_t pow34_table[65];
extern const int16_t sqrt_table[65];
extern const int16_t log2_table[65];
extern const int16_t exp2_neg_table[65];
extern const int32_t exp2_table[65];

// |a|; -2^31 gives 2^31 - 1.
inline int32_t sat_abs(int32_t a) {
    // Branch-free (signal values have random signs): m is 0 or all ones by
    // arithmetic shift; v = |a| modulo 2^32, and only -2^31 sets its top bit.
    const uint32_t m = (uint32_t)(a >> 31);
    const uint32_t v = ((uint32_t)a ^ m) - m;
    return (int32_t)(v - (v >> 31));
}

// a + b clamped to [-2^31, 2^31 - 1].
inline int32_t sat_add(int32_t a, int32_t b) {
    const int32_t s = (int32_t)((uint32_t)a + (uint32_t)b);
    if (((a ^ s) & (b ^ s)) < 0) return a < 0 ? INT32_MIN : INT32_MAX;
    return s;
}

// a - b clamped to [-2^31, 2^31 - 1].
inline int32_t sat_sub(int32_t a, int32_t b) {
    const int32_t d = (int32_t)((uint32_t)a - (uint32_t)b);
    if (((a ^ b) & (a ^ d)) < 0) return a < 0 ? INT32_MIN : INT32_MAX;
    return d;
}

// a + b and a - b modulo 2^32 (two's-complement wrap, never undefined).
inline int32_t add_wrap(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t sub_wrap(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

// v limited to [lo, hi] (lo <= hi).
inline int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Redundant sign bits, 0..31; 31 for 0 and -1.
inline int32_t norm_shift(int32_t a) { return __builtin_clrsb(a); }

// Fractional product a*b/2^31, truncated toward zero, never above the exact
// magnitude and less than 4 below it; symmetric in its operands.
inline int32_t mul_q31(int32_t a, int32_t b) {
    const int32_t A = sat_abs(a), B = sat_abs(b);
    const int32_t ah = A >> 16, al = A & 0xFFFF;
    const int32_t bh = B >> 16, bl = B & 0xFFFF;
    // Each partial product fits in 32 bits; al*bl is never formed.
    const int32_t p = 2 * ah * bh + ((ah * bl) >> 15) + ((al * bh) >> 15);
    // Negate without a branch when the signs differ: s is 0 or all ones.
    const uint32_t s = (uint32_t)((a ^ b) >> 31);
    return (int32_t)(((uint32_t)p ^ s) - s);
}

// Largest |x[i]|, i < count (count >= 1); -32768 counts as 32767.
inline int32_t max_abs16(const int16_t* x, int32_t count) {
    // The largest |x| is the larger of the largest x and minus the smallest;
    // two 16-bit reductions, which the compiler vectorises (no widening).
    int16_t hi = 0, lo = 0;
    for (int32_t i = 0; i < count; ++i) {
        hi = x[i] > hi ? x[i] : hi;
        lo = x[i] < lo ? x[i] : lo;
    }
    const int32_t m = -(int32_t)lo > hi ? -(int32_t)lo : hi;
    return m > 32767 ? 32767 : m;
}

// Largest |x[i]|, i < count (count >= 1); -2^31 counts as 2^31 - 1.
inline int32_t max_abs32(const int32_t* x, int32_t count) {
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = sat_abs(x[i]);
        if (v > m) m = v;
    }
    return m;
}

// Table interpolation for x in [0, 2^31): index from the six bits below the
// sign, a 15-bit fraction from the next bits (the low 10 bits are ignored).
// Exact in 32 bits for every table here.  Result Q31.
inline int32_t fx_interpolate(const int16_t* table, int32_t x) {
    const int32_t i = x >> 25;
    const int32_t f = (x >> 10) & 0x7FFF;
    return table[i] * 65536 + (table[i + 1] - table[i]) * f * 2;
}

// 2^31 * (a/2^31)^(3/4) for a >= 0 (Q31 in, Q31 out); pow34(0) = 0.
inline int32_t pow34(int32_t a) {
    if (a <= 0) return 0;
    const int32_t s = norm_shift(a) & ~3;  // multiple of 4 so the exponent 3s/4 is whole
    return fx_interpolate(pow34_table, a << s) >> (3 * s / 4);
}

// dst[i] = ±pow34(|src[i]| >> 2) with the sign of src[i]: |src|^(3/4) * 2^(-3/2).
inline void pow34_block(const int32_t* src, int32_t* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = pow34(sat_abs(src[i]) >> 2);
        dst[i] = src[i] < 0 ? -v : v;
    }
}

// 2^31 * sqrt(a/2^31) for a > 0; 0 for a <= 0.
inline int32_t sqrt_q(int32_t a) {
    if (a <= 0) return 0;
    const int32_t s = norm_shift(a) & ~1;  // even
    return fx_interpolate(sqrt_table, a << s) >> (s / 2);
}

// log2(a/2^31) in Q26 for a > 0; 2^26 (a value no positive input gives) for a <= 0.
inline int32_t log2_q(int32_t a) {
    if (a <= 0) return 1 << 26;
    const int32_t n = norm_shift(a);
    // v >> 5 is an arithmetic shift of a value in [-2^31, 0]: Q31 to Q26.
    return (fx_interpolate(log2_table, a << n) >> 5) - n * (1 << 26);
}

// 2^x in Q29 for a in [0, 2^31), x = a/2^31: linear interpolation over the
// whole interval between two table entries.
inline int32_t exp2_q(int32_t a) {
    const int32_t i = a >> 25;
    const int32_t f = a & ((1 << 25) - 1);
    const int32_t d = exp2_table[i + 1] - exp2_table[i];
    return exp2_table[i] + mul_q31(d, f * 64);
}

// 2^-(n + f/2^31) in Q31 for f in [0, 2^31), rounded; n <= 0 counts as 0,
// n > 32 gives 0.
inline int32_t exp2_neg_q(int32_t n, int32_t f) {
    const int32_t v = fx_interpolate(exp2_neg_table, f);
    if (n <= 0) return v;
    if (n > 32) return 0;
    return ((v >> (n - 1)) + 1) >> 1;  // right shift by n, rounded half up
}

// Q31 quotient a/b for a > 0 and b in [2^30, 2^31): a Newton-Raphson step on
// a 15-bit seed reciprocal; relative error below 4e-5.  a == b gives
// 2^31 - 1 (tested first); unnormalised b gives 2^31 - 1; a <= 0 gives 0.
inline int32_t div_q(int32_t a, int32_t b) {
    if (a == b) return INT32_MAX;
    if (b < (1 << 30)) return INT32_MAX;
    if (a <= 0) return 0;
    const int32_t h = b >> 16;  // 16384..32767
    // Seed: the 15 quotient bits of a restoring division of 16383 * 2^15 by
    // h, which for every h here equal the integer quotient (a test checks).
    const int32_t r = (16383 << 15) / h;
    // (b & 0xFFFF) * r and (t & 0xFFFF) * r reach 2^31 - 1 at most: unsigned products.
    const int32_t e = sat_add(2 * h * r, (int32_t)(((uint32_t)(b & 0xFFFF) * (uint32_t)r) >> 15));
    const int32_t t = INT32_MAX - e;
    const int32_t g = sat_add(2 * (t >> 16) * r, (int32_t)(((uint32_t)(t & 0xFFFF) * (uint32_t)r) >> 15));
    const int32_t p = mul_q31(a, g);
    return p >= (1 << 29) ? INT32_MAX : p << 2;
}

// a / b in Q31 for 0 <= a <= b, b > 0: div_q of the normalised operands,
// shifted by norm_shift(a) - norm_shift(b) - 1.  Both 0 gives -2.
inline int32_t ratio_q31(int32_t a, int32_t b) {
    const int32_t s1 = norm_shift(a), s2 = norm_shift(b);
    const int32_t d = s1 - s2 - 1;
    const int32_t q = div_q((int32_t)((uint32_t)a << s1) >> 1, (int32_t)((uint32_t)b << s2));
    return d >= 0 ? q >> d : (int32_t)((uint32_t)q << -d);
}

// The value log2_q8_u64 gives for 0 (no positive input comes near it).
#define LOG2_Q8_ZERO (-(1 << 20))
// log2(v) in Q8 (256 per factor 2) for v > 0, from the top 31 bits through
// log2_q: within one unit of the exact value; LOG2_Q8_ZERO for 0.
inline int32_t log2_q8_u64(uint64_t v) {
    if (v == 0) return LOG2_Q8_ZERO;
    const int32_t n = 63 - __builtin_clzll(v);
    const int32_t a = n >= 30 ? (int32_t)(v >> (n - 30)) : (int32_t)(v << (30 - n));  // [2^30, 2^31)
    return (n + 1) * 256 + (log2_q(a) >> 18);
}

}  // namespace mp3
