// Band statistics and the mid/side transform eight lines at once (AVX2: the
// file is compiled for it, codec/CMakeLists.txt): the lane operations of
// stats_sse41.cpp on twice the lanes, and the last lines (fewer than eight)
// by the SSE4.1 versions.  Wrapping sums are order-free, and a saturating
// sum of nonnegative terms is the true sum clamped to 2^31 - 1 however it is
// grouped, so the parts combine to the plain result.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <stdint.h>

#include "analysis/x86/lanes_avx2.h"
#include "coding/x86/kernels_x86.h"

namespace mp3 {

namespace {

typedef V8 V;
typedef U8 U;

inline V load(const int32_t* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}
inline void store(int32_t* p, V v) { __builtin_memcpy(p, &v, sizeof(v)); }
inline V splat(int32_t c) { return V{c, c, c, c, c, c, c, c}; }
inline V wrap_add(V a, V b) { return (V)((U)a + (U)b); }
inline V wrap_sub(V a, V b) { return (V)((U)a - (U)b); }
inline uint32_t lanes_sum(V v) {
    uint32_t s = 0;
    for (int k = 0; k < 8; ++k) s += (uint32_t)v[k];
    return s;
}
inline int32_t wrap(uint32_t a, uint32_t b) { return (int32_t)(a + b); }

// sat_add / sat_sub lane by lane.
inline V sat_add_v(V a, V b) {
    const V s = wrap_add(a, b);
    const V over = ((a ^ s) & (b ^ s)) >> 31;
    return (s & ~over) | (((a >> 31) ^ splat(INT32_MAX)) & over);
}
inline V sat_sub_v(V a, V b) {
    const V d = wrap_sub(a, b);
    const V over = ((a ^ b) & (a ^ d)) >> 31;
    return (d & ~over) | (((a >> 31) ^ splat(INT32_MAX)) & over);
}
// acc + t for acc, t in [0, 2^31 - 1], clamped to 2^31 - 1.
inline V add_clamped(V acc, V t) {
    const V s = wrap_add(acc, t);
    return (s | (s >> 31)) & splat(INT32_MAX);
}
inline int32_t add_clamped(int32_t acc, int32_t t) {
    const int32_t s = (int32_t)((uint32_t)acc + (uint32_t)t);
    return s < 0 ? INT32_MAX : s;
}

// The band kernels fold their eight lanes to four, take a rest of four or
// more lines in one 128-bit step, then fold to one lane; the last lines (at
// most three) go one by one.  Fewer calls and no per-lane extraction: bands
// are short (the first ones four lines).
inline __m128i lo_half(V v) { return _mm256_castsi256_si128((__m256i)v); }
inline __m128i hi_half(V v) { return _mm256_extracti128_si256((__m256i)v, 1); }
inline __m128i load4(const int32_t* p) { return _mm_loadu_si128((const __m128i*)p); }
inline __m128i sat_abs4(__m128i a) { return _mm_min_epu32(_mm_abs_epi32(a), _mm_set1_epi32(INT32_MAX)); }
inline __m128i shifted_abs4(const int32_t* p, int32_t shift) {
    return _mm_sra_epi32(sat_abs4(load4(p)), _mm_cvtsi32_si128(shift));
}
inline __m128i add_clamped4(__m128i acc, __m128i t) {
    const __m128i s = _mm_add_epi32(acc, t);
    return _mm_and_si128(_mm_or_si128(s, _mm_srai_epi32(s, 31)), _mm_set1_epi32(INT32_MAX));
}
// Lane 0 + lane 1 + ... of four lanes, each fold by `op`.
template <class Op>
inline int32_t fold4(__m128i v, Op op) {
    v = op(v, _mm_shuffle_epi32(v, 0x4E));
    v = op(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}
inline int32_t sat_abs_s(int32_t a) {
    const uint32_t m = (uint32_t)(a >> 31);
    const uint32_t v = ((uint32_t)a ^ m) - m;
    return v > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)v;
}

}  // namespace

__attribute__((force_align_arg_pointer)) int32_t abs_sum_avx2(const int32_t* x, int32_t n, int32_t shift) {
    V acc = splat(0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) acc = wrap_add(acc, sat_abs_v8(load(x + i)) >> shift);
    __m128i a4 = _mm_add_epi32(lo_half(acc), hi_half(acc));
    if (i + 4 <= n) {
        a4 = _mm_add_epi32(a4, shifted_abs4(x + i, shift));
        i += 4;
    }
    uint32_t sum = (uint32_t)fold4(a4, [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); });
    for (; i < n; ++i) sum += (uint32_t)(sat_abs_s(x[i]) >> shift);
    return (int32_t)sum;
}

__attribute__((force_align_arg_pointer)) int32_t abs_sum_clamped_avx2(const int32_t* x, int32_t n, int32_t shift) {
    V acc = splat(0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) acc = add_clamped(acc, sat_abs_v8(load(x + i)) >> shift);
    __m128i a4 = add_clamped4(lo_half(acc), hi_half(acc));
    if (i + 4 <= n) {
        a4 = add_clamped4(a4, shifted_abs4(x + i, shift));
        i += 4;
    }
    int32_t sum = fold4(a4, [](__m128i a, __m128i b) { return add_clamped4(a, b); });
    for (; i < n; ++i) sum = add_clamped(sum, sat_abs_s(x[i]) >> shift);
    return sum;
}

__attribute__((force_align_arg_pointer)) int32_t count_above_avx2(const int32_t* x, int32_t n, int32_t shift,
                                                                int32_t level) {
    V acc = splat(0);
    const V lv = splat(level);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) acc -= (sat_abs_v8(load(x + i)) >> shift) > lv;
    __m128i a4 = _mm_add_epi32(lo_half(acc), hi_half(acc));
    if (i + 4 <= n) {
        a4 = _mm_sub_epi32(a4, _mm_cmpgt_epi32(shifted_abs4(x + i, shift), _mm_set1_epi32(level)));
        i += 4;
    }
    int32_t count = fold4(a4, [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); });
    for (; i < n; ++i) count += (sat_abs_s(x[i]) >> shift) > level;
    return count;
}

__attribute__((force_align_arg_pointer)) void ms_energies_avx2(const int32_t* l, const int32_t* r, int32_t n,
                                                             int32_t* out) {
    V el = splat(0), er = el, em = el, es = el;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const V a = load(l + i), b = load(r + i);
        el = wrap_add(el, sat_abs_v8(a) >> 5);
        er = wrap_add(er, sat_abs_v8(b) >> 5);
        em = wrap_add(em, sat_abs_v8(sat_add_v(a, b)) >> 6);
        es = wrap_add(es, sat_abs_v8(sat_sub_v(a, b)) >> 6);
    }
    int32_t rest[4];
    ms_energies_sse41(l + i, r + i, n - i, rest);  // n is a multiple of 4
    out[0] = wrap(lanes_sum(el), (uint32_t)rest[0]);
    out[1] = wrap(lanes_sum(er), (uint32_t)rest[1]);
    out[2] = wrap(lanes_sum(em), (uint32_t)rest[2]);
    out[3] = wrap(lanes_sum(es), (uint32_t)rest[3]);
}

__attribute__((force_align_arg_pointer)) void ms_transform_avx2(int32_t* l, int32_t* r, int32_t n, int32_t c,
                                                              int32_t* sums) {
    V sm = splat(0), ss = sm;
    const V cv = splat(c);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const V a = load(l + i), b = load(r + i);
        const V m = LaneOps8::mul(wrap_add(a, b), cv);
        const V s = LaneOps8::mul(wrap_sub(a, b), cv);
        store(l + i, m);
        store(r + i, s);
        sm = wrap_add(sm, sat_abs_v8(m) >> 3);
        ss = wrap_add(ss, sat_abs_v8(s) >> 3);
    }
    int32_t rest[2];
    ms_transform_sse41(l + i, r + i, n - i, c, rest);  // n is even
    sums[0] = wrap(lanes_sum(sm), (uint32_t)rest[0]);
    sums[1] = wrap(lanes_sum(ss), (uint32_t)rest[1]);
}

}  // namespace mp3
