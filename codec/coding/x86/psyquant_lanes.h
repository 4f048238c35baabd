// The outer loop's line preparation and whole-granule trial quantization
// (psy_prepare_lines, psy_quantize_granule of base/dsp.h) written once over a
// lane type Lanes (base/x86/lanes_sse41.h: four lanes, lanes_avx2.h: eight).
// Lanes adds the steps its instruction set forms its own way:
//   magnitudes(a16, mul)  ((a16 * mul) >> 31) + 1661) >> 12 per lane from the
//                         exact 64-bit products (a16, mul in [0, 2^31));
//   store_pairs(q0, q1, p) the pair entries 16 min(u, 15) + min(v, 15) of the
//                         2 N magnitudes q0, q1 (non-negative) to p[0, N);
//   energy(absx, i, end)  the wrapping 64-bit sum over the even run [i, end)
//                         of (absx * absx) >> 8.
// The last lines (fewer than a step) take the plain steps.  Included by
// psyquant_sse41.cpp and psyquant_avx2.cpp only, each compiled for its
// instruction set; internal linkage.
#pragma once
#include <stdint.h>

namespace mp3 {

namespace {

template <class Lanes>
struct PsyQuantLanes {
    using V = typename Lanes::L;
    static constexpr int N = Lanes::kLanes;

    // Lines j and j + 1 one at a time, at multipliers mu and mv.
    static void quantize_pair(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t j,
                              int32_t mu, int32_t mv) {
        const int32_t u = (int32_t)((((int64_t)a16[j] * mu) >> 31) + 1661) >> 12;
        const int32_t v = (int32_t)((((int64_t)a16[j + 1] * mv) >> 31) + 1661) >> 12;
        ix[j] = xr_pow[j] < 0 ? -u : u;
        ix[j + 1] = xr_pow[j + 1] < 0 ? -v : v;
        pairs[j / 2] = (uint8_t)(16 * (u < 15 ? u : 15) + (v < 15 ? v : 15));
    }

    // Lines j .. j + 2N - 1 from their magnitudes: ix with the signs of
    // xr_pow (or'ed with 1, never 0), and their pair entries.
    static void store_lines(const int32_t* xr_pow, int32_t* ix, uint8_t* pairs, int32_t j, V q0, V q1) {
        Lanes::store(ix + j, Lanes::sign(q0, Lanes::load(xr_pow + j) | 1));
        Lanes::store(ix + j + N, Lanes::sign(q1, Lanes::load(xr_pow + j + N) | 1));
        Lanes::store_pairs(q0, q1, pairs + j / 2);
    }

    // The magnitude shift is a left shift then a right shift, one of them by
    // 0.  |xr_pow| is below 2^31, so abs is sat_abs there; for xr sat_abs
    // turns |-2^31| into 2^31 - 1.
    static void prepare_lines(const int32_t* xr, int32_t* xr_pow, int32_t* a16, int32_t* absx,
                              const int16_t* seg_start, int32_t nseg, int32_t shift, uint64_t* energy) {
        const int32_t n = nseg > 0 ? seg_start[nseg] : 0;
        const int32_t left = shift > 0 ? shift : 0, right = shift < 0 ? -shift : 0;
        int32_t j = 0;
        for (; j + N <= n; j += N) {
            const V p = Lanes::load(xr_pow + j);
            const V m = (V)((typename Lanes::UL)(Lanes::abs_u(p) << left) >> right);
            Lanes::store(xr_pow + j, Lanes::sign(m, p));
            Lanes::store(a16 + j, m << 4);
            Lanes::store(absx + j, Lanes::abs(Lanes::load(xr + j)));
        }
        for (; j < n; ++j) {
            const int32_t p = xr_pow[j];
            const int32_t v = p < 0 ? -p : p;
            const int32_t m = shift >= 0 ? v << shift : v >> -shift;
            xr_pow[j] = p < 0 ? -m : m;
            a16[j] = m * 16;
            const int32_t x = xr[j];
            absx[j] = x == INT32_MIN ? INT32_MAX : x < 0 ? -x : x;
        }
        for (int32_t k = 0; k < nseg; ++k) energy[k] = Lanes::energy(absx, seg_start[k], seg_start[k + 1]);
    }

    // The segments' multipliers spread over their lines first (N at a time;
    // a store that runs past a segment's end is overwritten by the next
    // segment's, the last one's lands in the spare lines), then one pass of
    // 2N lines per step over the whole granule.
    static void quantize_granule(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                                 const int16_t* seg_start, const int32_t* mul, int32_t nseg) {
        int32_t line_mul[576 + N];
        const int32_t n = nseg > 0 ? seg_start[nseg] : 0;
        for (int32_t k = 0; k < nseg; ++k) {
            const V mk = Lanes::splat(mul[k]);
            for (int32_t j = seg_start[k]; j < seg_start[k + 1]; j += N) Lanes::store(line_mul + j, mk);
        }
        int32_t j = 0;
        for (; j + 2 * N <= n; j += 2 * N) {
            const V q0 = Lanes::magnitudes(Lanes::load(a16 + j), Lanes::load(line_mul + j));
            const V q1 = Lanes::magnitudes(Lanes::load(a16 + j + N), Lanes::load(line_mul + j + N));
            store_lines(xr_pow, ix, pairs, j, q0, q1);
        }
        for (; j < n; j += 2) quantize_pair(xr_pow, a16, ix, pairs, j, line_mul[j], line_mul[j + 1]);
    }
};

}  // namespace

}  // namespace mp3
