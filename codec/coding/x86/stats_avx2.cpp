// Band statistics and the mid/side transform eight lines at once (AVX2: the
// file is compiled for it, codec/CMakeLists.txt): the lane operations of
// stats_sse41.cpp on twice the lanes, and the last lines (fewer than eight)
// of the band sums in one masked step (masked-off lanes load 0 and add
// nothing; the count skips them), those of the mid/side kernels by the
// SSE4.1 versions (masked stores are slow on some processors).  Wrapping
// sums are order-free, and a saturating sum of nonnegative terms is the true
// sum clamped to 2^31 - 1 however it is grouped, so the parts combine to the
// plain result.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <immintrin.h>
#include <stdint.h>

#include "base/x86/lanes_avx2.h"
#include "base/x86/dsp_x86.h"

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
// Lanes below `left` (0..7) set: the last lines of a run.
inline __m256i tail_mask(int32_t left) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
inline V load_tail(const int32_t* p, __m256i mask) { return (V)_mm256_maskload_epi32(p, mask); }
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

}  // namespace

__attribute__((force_align_arg_pointer)) int32_t abs_sum_avx2(const int32_t* x, int32_t n, int32_t shift) {
    V acc = splat(0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) acc = wrap_add(acc, sat_abs_v8(load(x + i)) >> shift);
    if (i < n) acc = wrap_add(acc, sat_abs_v8(load_tail(x + i, tail_mask(n - i))) >> shift);
    return (int32_t)lanes_sum(acc);
}

__attribute__((force_align_arg_pointer)) int32_t abs_sum_clamped_avx2(const int32_t* x, int32_t n, int32_t shift) {
    V acc = splat(0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) acc = add_clamped(acc, sat_abs_v8(load(x + i)) >> shift);
    if (i < n) acc = add_clamped(acc, sat_abs_v8(load_tail(x + i, tail_mask(n - i))) >> shift);
    int32_t sum = 0;
    for (int k = 0; k < 8; ++k) sum = add_clamped(sum, acc[k]);
    return sum;
}

__attribute__((force_align_arg_pointer)) int32_t count_above_avx2(const int32_t* x, int32_t n, int32_t shift,
                                                                int32_t level) {
    V acc = splat(0);
    const V lv = splat(level);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) acc -= (sat_abs_v8(load(x + i)) >> shift) > lv;
    if (i < n) {
        const __m256i mask = tail_mask(n - i);
        acc -= ((sat_abs_v8(load_tail(x + i, mask)) >> shift) > lv) & (V)mask;
    }
    return (int32_t)lanes_sum(acc);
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
