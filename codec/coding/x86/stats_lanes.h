// Band statistics and the mid/side kernels (base/dsp.h) written once over a
// lane type Ops (base/x86/lanes_sse41.h: four lanes, lanes_avx2.h: eight):
// lane by lane the operations of the plain loops, the last lines of a run
// (fewer than a vector) as one partial vector whose missing lanes are 0.
// Wrapping sums are order-free, and a saturating sum of nonnegative terms is
// the true sum clamped to 2^31 - 1 however it is grouped, so every width
// gives the plain bits.  Included by stats_sse41.cpp and stats_avx2.cpp only,
// each compiled for its instruction set; internal linkage.
#pragma once
#include <stdint.h>

namespace mp3 {

namespace {

template <class Ops>
struct StatsKernels {
    using V = typename Ops::L;
    static constexpr int N = Ops::kLanes;

    static int32_t abs_sum(const int32_t* x, int32_t n, int32_t shift) {
        V acc = Ops::splat(0);
        int32_t i = 0;
        for (; i + N <= n; i += N) acc = Ops::wrap_add(acc, Ops::abs(Ops::load(x + i)) >> shift);
        if (i < n) acc = Ops::wrap_add(acc, Ops::abs(Ops::load_tail(x + i, n - i)) >> shift);
        return Ops::sum(acc);
    }

    static int32_t abs_sum_clamped(const int32_t* x, int32_t n, int32_t shift) {
        V acc = Ops::splat(0);
        int32_t i = 0;
        for (; i + N <= n; i += N) acc = Ops::add_clamped(acc, Ops::abs(Ops::load(x + i)) >> shift);
        if (i < n) acc = Ops::add_clamped(acc, Ops::abs(Ops::load_tail(x + i, n - i)) >> shift);
        int32_t sum = 0;
        for (int k = 0; k < N; ++k) {
            const int32_t s = (int32_t)((uint32_t)sum + (uint32_t)acc[k]);
            sum = s < 0 ? INT32_MAX : s;
        }
        return sum;
    }

    // The comparisons give -1 per lane above the level: the count is minus
    // their sum (the missing lanes of the last vector masked off).
    static int32_t count_above(const int32_t* x, int32_t n, int32_t shift, int32_t level) {
        V acc = Ops::splat(0);
        const V lv = Ops::splat(level);
        int32_t i = 0;
        for (; i + N <= n; i += N) acc -= (Ops::abs(Ops::load(x + i)) >> shift) > lv;
        if (i < n) acc -= ((Ops::abs(Ops::load_tail(x + i, n - i)) >> shift) > lv) & Ops::tail_mask(n - i);
        return Ops::sum(acc);
    }

    // The largest sat_abs: the largest |x| as unsigned (the missing lanes
    // give 0), clamped to 2^31 - 1.
    static int32_t abs_max(const int32_t* x, int32_t n) {
        V m = Ops::splat(0);
        int32_t i = 0;
        for (; i + N <= n; i += N) m = Ops::max_u(m, Ops::abs_u(Ops::load(x + i)));
        if (i < n) m = Ops::max_u(m, Ops::abs_u(Ops::load_tail(x + i, n - i)));
        const uint32_t r = Ops::max_u_lanes(m);
        return r > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)r;
    }

    // One vector of mid/side energies into the four sums (missing lanes 0).
    static void ms_energy_step(V a, V b, V* e) {
        e[0] = Ops::wrap_add(e[0], Ops::abs(a) >> 5);
        e[1] = Ops::wrap_add(e[1], Ops::abs(b) >> 5);
        e[2] = Ops::wrap_add(e[2], Ops::abs(Ops::sat_add(a, b)) >> 6);
        e[3] = Ops::wrap_add(e[3], Ops::abs(Ops::sat_sub(a, b)) >> 6);
    }

    static void ms_energies(const int32_t* l, const int32_t* r, int32_t n, int32_t* out) {
        V e[4] = {Ops::splat(0), Ops::splat(0), Ops::splat(0), Ops::splat(0)};
        int32_t i = 0;
        for (; i + N <= n; i += N) ms_energy_step(Ops::load(l + i), Ops::load(r + i), e);
        if (i < n) ms_energy_step(Ops::load_tail(l + i, n - i), Ops::load_tail(r + i, n - i), e);
        for (int k = 0; k < 4; ++k) out[k] = Ops::sum(e[k]);
    }

    // One vector of the transform: the new l and r in m and s, their
    // magnitudes into the sums (missing lanes give 0).
    static void ms_transform_step(V a, V b, V cv, V* m, V* s, V* sums) {
        *m = Ops::mul(Ops::wrap_add(a, b), cv);
        *s = Ops::mul(Ops::wrap_sub(a, b), cv);
        sums[0] = Ops::wrap_add(sums[0], Ops::abs(*m) >> 3);
        sums[1] = Ops::wrap_add(sums[1], Ops::abs(*s) >> 3);
    }

    static void ms_transform(int32_t* l, int32_t* r, int32_t n, int32_t c, int32_t* sums) {
        V acc[2] = {Ops::splat(0), Ops::splat(0)};
        const V cv = Ops::splat(c);
        V m, s;
        int32_t i = 0;
        for (; i + N <= n; i += N) {
            ms_transform_step(Ops::load(l + i), Ops::load(r + i), cv, &m, &s, acc);
            Ops::store(l + i, m);
            Ops::store(r + i, s);
        }
        if (i < n) {
            ms_transform_step(Ops::load_tail(l + i, n - i), Ops::load_tail(r + i, n - i), cv, &m, &s, acc);
            Ops::store_tail(l + i, m, n - i);
            Ops::store_tail(r + i, s, n - i);
        }
        sums[0] = Ops::sum(acc[0]);
        sums[1] = Ops::sum(acc[1]);
    }
};

}  // namespace

}  // namespace mp3
