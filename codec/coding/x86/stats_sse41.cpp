// Band statistics and the mid/side transform four lines at once (SSE4.1: the
// file is compiled for it, codec/CMakeLists.txt), lane by lane the operations of the plain loops:
// wrapping sums are order-free, and a saturating sum of nonnegative terms is
// the true sum clamped to 2^31 - 1 however it is grouped.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.

#include <stdint.h>

#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_sse41.h"

namespace mp3 {

namespace {

typedef V4 V;
typedef U4 U;

inline V load(const int32_t* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}
inline void store(int32_t* p, V v) { __builtin_memcpy(p, &v, sizeof(v)); }
inline V splat(int32_t c) { return V{c, c, c, c}; }
inline V wrap_add(V a, V b) { return (V)((U)a + (U)b); }
inline V wrap_sub(V a, V b) { return (V)((U)a - (U)b); }
inline int32_t lanes_sum(V v) { return (int32_t)((uint32_t)v[0] + (uint32_t)v[1] + (uint32_t)v[2] + (uint32_t)v[3]); }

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
inline int32_t sat_abs_s(int32_t a) { return a >= 0 ? a : (a == INT32_MIN ? INT32_MAX : -a); }

}  // namespace

__attribute__((force_align_arg_pointer)) int32_t abs_sum_sse41(const int32_t* x, int32_t n, int32_t shift) {
    V acc = splat(0);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) acc = wrap_add(acc, sat_abs_v(load(x + i)) >> shift);
    int32_t sum = lanes_sum(acc);
    for (; i < n; ++i) sum = (int32_t)((uint32_t)sum + (uint32_t)(sat_abs_s(x[i]) >> shift));
    return sum;
}

__attribute__((force_align_arg_pointer)) int32_t abs_sum_clamped_sse41(const int32_t* x, int32_t n, int32_t shift) {
    V acc = splat(0);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) acc = add_clamped(acc, sat_abs_v(load(x + i)) >> shift);
    int32_t sum = 0;
    for (int k = 0; k < 4; ++k) sum = add_clamped(sum, acc[k]);
    for (; i < n; ++i) sum = add_clamped(sum, sat_abs_s(x[i]) >> shift);
    return sum;
}

__attribute__((force_align_arg_pointer)) int32_t count_above_sse41(const int32_t* x, int32_t n, int32_t shift,
                                                                 int32_t level) {
    V acc = splat(0);
    const V lv = splat(level);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) acc -= (sat_abs_v(load(x + i)) >> shift) > lv;
    int32_t count = acc[0] + acc[1] + acc[2] + acc[3];
    for (; i < n; ++i) count += (sat_abs_s(x[i]) >> shift) > level;
    return count;
}

__attribute__((force_align_arg_pointer)) void ms_energies_sse41(const int32_t* l, const int32_t* r, int32_t n,
                                                              int32_t* out) {
    V el = splat(0), er = el, em = el, es = el;
    for (int32_t i = 0; i < n; i += 4) {
        const V a = load(l + i), b = load(r + i);
        el = wrap_add(el, sat_abs_v(a) >> 5);
        er = wrap_add(er, sat_abs_v(b) >> 5);
        em = wrap_add(em, sat_abs_v(sat_add_v(a, b)) >> 6);
        es = wrap_add(es, sat_abs_v(sat_sub_v(a, b)) >> 6);
    }
    out[0] = lanes_sum(el);
    out[1] = lanes_sum(er);
    out[2] = lanes_sum(em);
    out[3] = lanes_sum(es);
}

__attribute__((force_align_arg_pointer)) void ms_transform_sse41(int32_t* l, int32_t* r, int32_t n, int32_t c,
                                                               int32_t* sums) {
    V sm = splat(0), ss = sm;
    const V cv = splat(c);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V a = load(l + i), b = load(r + i);
        const V m = LaneOps::mul(wrap_add(a, b), cv);
        const V s = LaneOps::mul(wrap_sub(a, b), cv);
        store(l + i, m);
        store(r + i, s);
        sm = wrap_add(sm, sat_abs_v(m) >> 3);
        ss = wrap_add(ss, sat_abs_v(s) >> 3);
    }
    if (i < n) {  // two lines left (band widths are even)
        V a = splat(0), b = splat(0);
        a[0] = l[i], a[1] = l[i + 1];
        b[0] = r[i], b[1] = r[i + 1];
        const V m = LaneOps::mul(wrap_add(a, b), cv);
        const V s = LaneOps::mul(wrap_sub(a, b), cv);
        l[i] = m[0], l[i + 1] = m[1];
        r[i] = s[0], r[i + 1] = s[1];
        sm = wrap_add(sm, sat_abs_v(m) >> 3);  // the zero lanes add 0
        ss = wrap_add(ss, sat_abs_v(s) >> 3);
    }
    sums[0] = lanes_sum(sm);
    sums[1] = lanes_sum(ss);
}

}  // namespace mp3
