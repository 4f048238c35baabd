// The plain band sums and mid/side kernels of the DSP table (contracts in
// base/dsp.h).
#include "base/fixedpoint.h"
#include "base/dsp_kernels.h"

namespace mp3 {

int32_t abs_sum_plain(const int32_t* x, int32_t n, int32_t shift) {
    int32_t sum = 0;
    // Wrapping addition gives the same bits in whatever order the lines are added, so vector lanes
    // can be summed separately.
    for (int32_t i = 0; i < n; ++i) sum = add_wrap(sum, sat_abs(x[i]) >> shift);
    return sum;
}

int32_t abs_max_plain(const int32_t* x, int32_t n) { return max_abs32(x, n); }

// Band b ends just before edges[b + 1], so edges needs nb + 1 entries.
void band_abs_sums_plain(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums) {
    for (int32_t b = 0; b < nb; ++b) sums[b] = abs_sum_plain(x + edges[b], edges[b + 1] - edges[b], shift);
}

void band_abs_sums_clamped_plain(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums) {
    for (int32_t b = 0; b < nb; ++b) sums[b] = abs_sum_clamped_plain(x + edges[b], edges[b + 1] - edges[b], shift);
}

void band_count_above_plain(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, const int32_t* levels,
                            int32_t* counts) {
    for (int32_t b = 0; b < nb; ++b)
        counts[b] = count_above_plain(x + edges[b], edges[b + 1] - edges[b], shift, levels[b]);
}

int32_t abs_sum_clamped_plain(const int32_t* x, int32_t n, int32_t shift) {
    int32_t sum = 0;
    // No term is negative, so a sum that reaches 2^31 - 1 stays there: two lines of 2^30 at shift
    // 0 give 2^31 - 1, where abs_sum_plain wraps to -2^31.
    for (int32_t i = 0; i < n; ++i) sum = sat_add(sum, sat_abs(x[i]) >> shift);
    return sum;
}

int32_t count_above_plain(const int32_t* x, int32_t n, int32_t shift, int32_t level) {
    int32_t count = 0;
    // With shift 3 and level 5, -47 shifts to 5 and is not counted; -48 gives 6 and is.
    for (int32_t i = 0; i < n; ++i) count += (sat_abs(x[i]) >> shift) > level;
    return count;
}

void ms_energies_plain(const int32_t* l, const int32_t* r, int32_t n, int32_t* out) {
    int32_t el = 0, er = 0, em = 0, es = 0;
    for (int32_t k = 0; k < n; ++k) {
        el = add_wrap(el, sat_abs(l[k]) >> 5);
        er = add_wrap(er, sat_abs(r[k]) >> 5);
        // The extra bit of shift halves the sum and difference: l = r = 640 adds 20, 20, 20 and 0.
        em = add_wrap(em, sat_abs(sat_add(l[k], r[k])) >> 6);
        es = add_wrap(es, sat_abs(sat_sub(l[k], r[k])) >> 6);
    }
    out[0] = el, out[1] = er, out[2] = em, out[3] = es;
}

void ms_transform_plain(int32_t* l, int32_t* r, int32_t n, int32_t c, int32_t* sums) {
    int32_t sm = 0, ss = 0;
    for (int32_t k = 0; k < n; ++k) {
        // Both products are formed before l[k] and r[k] are overwritten, since each needs the old
        // pair. With c = 2^30, 100 and 60 become 80 and 20.
        const int32_t m = mul_q31(add_wrap(l[k], r[k]), c);
        const int32_t s = mul_q31(sub_wrap(l[k], r[k]), c);
        l[k] = m;
        r[k] = s;
        sm = add_wrap(sm, sat_abs(m) >> 3);
        ss = add_wrap(ss, sat_abs(s) >> 3);
    }
    sums[0] = sm, sums[1] = ss;
}

}  // namespace mp3
