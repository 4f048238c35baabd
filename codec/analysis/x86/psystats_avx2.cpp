// The model's band statistics (psy_band_stats, base/dsp.h) eight lines per
// step in AVX2 (the file is compiled for it, codec/CMakeLists.txt), for
// consecutive lines; strided lines (short windows) and the rest of a band
// take the plain steps.  log2_q without a count-leading-zeros: the float
// conversion's exponent gives the normalising shift, one too small when the
// conversion rounded up to the next power of two, which the top bit of the
// shifted value shows.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share (the plain steps below repeat fixedpoint.h's log2_q).
#include <immintrin.h>
#include <stdint.h>

#include "base/x86/dsp_x86.h"

namespace mp3 {

extern const int16_t log2_table[65];
extern const uint16_t psy_log_add[257];

namespace {

inline int32_t log2_term(int32_t a) {  // 2 ((log2_q(a) >> 18) + 7936) - 2048 for a > 0
    const int32_t n = __builtin_clrsb(a);
    const int32_t x = a << n;
    const int32_t i = x >> 25;
    const int32_t f = (x >> 10) & 0x7FFF;
    const int32_t v = log2_table[i] * 65536 + (log2_table[i + 1] - log2_table[i]) * f * 2;
    const int32_t l = (v >> 5) - n * (1 << 26);
    return 2 * ((l >> 18) + 31 * 256) - 8 * 256;
}

void stats_run(const int32_t* x, int32_t k, int32_t width, int32_t step, uint64_t* e, int32_t* l, int32_t* z) {
    for (; k < width; ++k) {
        const int32_t v = x[k * step];
        const int32_t a = v == INT32_MIN ? INT32_MAX : v < 0 ? -v : v;
        *e += ((uint64_t)a * (uint64_t)a) >> 8;
        if (a == 0) ++*z;
        else *l += log2_term(a);
    }
}

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void psy_band_stats_avx2(const int32_t* x, int32_t width, int32_t step,
                                                                uint64_t* sum, int32_t* log_sum, int32_t* zeros) {
    uint64_t e = 0;
    int32_t l = 0, z = 0;
    int32_t k = 0;
    if (step == 1) {
        __m256i acc_e = _mm256_setzero_si256(), acc_l = _mm256_setzero_si256(), acc_z = _mm256_setzero_si256();
        const __m256i top = _mm256_set1_epi32(1 << 30);
        // One step on eight loaded lines (lanes past a band's end are loaded
        // as 0: they add nothing but a zero count, taken back below).
        auto step8 = [&](__m256i raw) {
            const __m256i a = _mm256_min_epu32(_mm256_abs_epi32(raw), _mm256_set1_epi32(INT32_MAX));
            const __m256i ao = _mm256_srli_epi64(a, 32);
            acc_e = _mm256_add_epi64(acc_e, _mm256_srli_epi64(_mm256_mul_epu32(a, a), 8));
            acc_e = _mm256_add_epi64(acc_e, _mm256_srli_epi64(_mm256_mul_epu32(ao, ao), 8));
            const __m256i zero = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
            acc_z = _mm256_sub_epi32(acc_z, zero);
            // n = 30 - exponent (a zero line's shift passes 31 and gives 0;
            // its term is masked below).
            const __m256i expo = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(a)), 23);
            // (at least 0: a conversion rounded up to 2^31 would give -1).
            __m256i n = _mm256_max_epi32(_mm256_sub_epi32(_mm256_set1_epi32(157), expo), _mm256_setzero_si256());
            __m256i v = _mm256_sllv_epi32(a, n);
            const __m256i low = _mm256_cmpgt_epi32(top, v);  // rounded up: one more
            v = _mm256_add_epi32(v, _mm256_and_si256(low, v));
            n = _mm256_sub_epi32(n, low);
            const __m256i i = _mm256_srli_epi32(v, 25);
            const __m256i f = _mm256_and_si256(_mm256_srli_epi32(v, 10), _mm256_set1_epi32(0x7FFF));
            // table[i] in the low half, table[i + 1] in the high half.
            const __m256i g = _mm256_i32gather_epi32((const int*)log2_table, i, 2);
            const __m256i t0 = _mm256_srai_epi32(_mm256_slli_epi32(g, 16), 16);
            const __m256i t1 = _mm256_srai_epi32(g, 16);
            const __m256i interp = _mm256_add_epi32(_mm256_slli_epi32(t0, 16),
                                                    _mm256_slli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(t1, t0), f), 1));
            const __m256i lq = _mm256_sub_epi32(_mm256_srai_epi32(interp, 5), _mm256_slli_epi32(n, 26));
            const __m256i term = _mm256_sub_epi32(
                _mm256_slli_epi32(_mm256_add_epi32(_mm256_srai_epi32(lq, 18), _mm256_set1_epi32(31 * 256)), 1),
                _mm256_set1_epi32(8 * 256));
            acc_l = _mm256_add_epi32(acc_l, _mm256_andnot_si256(zero, term));
        };
        for (; k + 8 <= width; k += 8) step8(_mm256_loadu_si256((const __m256i*)(x + k)));
        if (k < width) {
            const int32_t rest = width - k;
            const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), lanes);
            step8(_mm256_maskload_epi32(x + k, mask));
            acc_z = _mm256_add_epi32(acc_z, _mm256_andnot_si256(mask, _mm256_set1_epi32(-1)));
            k = width;
        }
        alignas(32) uint64_t le[4];
        alignas(32) int32_t ll[8], lz[8];
        _mm256_store_si256((__m256i*)le, acc_e);
        _mm256_store_si256((__m256i*)ll, acc_l);
        _mm256_store_si256((__m256i*)lz, acc_z);
        e = le[0] + le[1] + le[2] + le[3];
        for (int32_t q = 0; q < 8; ++q) l += ll[q], z += lz[q];
    }
    stats_run(x, k, width, step, &e, &l, &z);
    *sum = e;
    *log_sum = l;
    *zeros = z;
}

// Eight masked bands per vector, the maskers in the plain order (the log-sum
// rounds, so the order is kept).  A 16-bit spreading entry comes from a
// 32-bit gather: the low half at its own index for the first masker, the
// high half one index before for the others (no read past either end).
__attribute__((force_align_arg_pointer)) void psy_spread_avx2(const int32_t* energy, const int32_t* offset,
                                                            const int16_t* spread, int32_t n, int32_t* thr) {
    const int32_t nv = (n + 7) / 8;  // n <= 24
    __m256i acc[3], row[3];
    for (int32_t v = 0; v < nv; ++v) {
        acc[v] = _mm256_set1_epi32(-(1 << 20));
        const __m256i i = _mm256_add_epi32(_mm256_set1_epi32(8 * v), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        row[v] = _mm256_mullo_epi32(_mm256_min_epi32(i, _mm256_set1_epi32(n - 1)), _mm256_set1_epi32(n));
    }
    for (int32_t j = 0; j < n; ++j) {
        if (energy[j] <= -(1 << 20)) continue;
        const __m256i c = _mm256_set1_epi32(energy[j] - offset[j]);
        for (int32_t v = 0; v < nv; ++v) {
            __m256i s;
            if (j == 0) {
                const __m256i g = _mm256_i32gather_epi32((const int*)spread, row[v], 2);
                s = _mm256_srai_epi32(_mm256_slli_epi32(g, 16), 16);
            } else {
                const __m256i g = _mm256_i32gather_epi32((const int*)spread, _mm256_add_epi32(row[v], _mm256_set1_epi32(j - 1)), 2);
                s = _mm256_srai_epi32(g, 16);
            }
            const __m256i b = _mm256_add_epi32(c, s);
            const __m256i hi = _mm256_max_epi32(acc[v], b);
            const __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(acc[v], b));
            const __m256i far = _mm256_cmpgt_epi32(d, _mm256_set1_epi32(16 * 256 - 1));
            const __m256i k = _mm256_min_epi32(_mm256_srli_epi32(d, 4), _mm256_set1_epi32(255));
            const __m256i add = _mm256_and_si256(_mm256_i32gather_epi32((const int*)psy_log_add, k, 2), _mm256_set1_epi32(0xFFFF));
            acc[v] = _mm256_add_epi32(hi, _mm256_andnot_si256(far, add));
        }
    }
    alignas(32) int32_t out[24];
    for (int32_t v = 0; v < nv; ++v) _mm256_store_si256((__m256i*)(out + 8 * v), acc[v]);
    for (int32_t i = 0; i < n; ++i) thr[i] = out[i];
}

namespace {

// (v * v mod 2^64) for 64-bit lanes with |v| <= 2^32 (a sum or difference
// of two int32): the square of |v|'s low 32 bits, as |v| = 2^32 squares to
// 0 modulo 2^64 just as its low half does.
inline __m256i square_mod64(__m256i v) {
    const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
    const __m256i a = _mm256_sub_epi64(_mm256_xor_si256(v, sign), sign);
    return _mm256_mul_epu32(a, a);
}

}  // namespace

// Four lines per step in 64-bit lanes for consecutive lines (long
// granules); strided lines and a band's last lines take the plain steps.
__attribute__((force_align_arg_pointer)) void psy_ms_band_energy_avx2(const int32_t* l, const int32_t* r,
                                                                    const uint16_t* edges, int32_t nb, int32_t step,
                                                                    uint64_t* em, uint64_t* es) {
    for (int32_t b = 0; b < nb; ++b) {
        uint64_t m = 0, s = 0;
        int32_t k = edges[b];
        const int32_t end = edges[b + 1];
        if (step == 1) {
            __m256i am = _mm256_setzero_si256(), as = _mm256_setzero_si256();
            for (; k + 4 <= end; k += 4) {
                const __m256i lv = _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i*)(l + k)));
                const __m256i rv = _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i*)(r + k)));
                am = _mm256_add_epi64(am, _mm256_srli_epi64(square_mod64(_mm256_add_epi64(lv, rv)), 7));
                as = _mm256_add_epi64(as, _mm256_srli_epi64(square_mod64(_mm256_sub_epi64(lv, rv)), 7));
            }
            uint64_t lm[4], ls[4];
            _mm256_storeu_si256((__m256i*)lm, am);
            _mm256_storeu_si256((__m256i*)ls, as);
            m = lm[0] + lm[1] + lm[2] + lm[3];
            s = ls[0] + ls[1] + ls[2] + ls[3];
        }
        for (; k < end; ++k) {
            const int32_t j = k * step;
            const uint64_t a = (uint64_t)((int64_t)l[j] + r[j]), d = (uint64_t)((int64_t)l[j] - r[j]);
            m += (a * a) >> 7;
            s += (d * d) >> 7;
        }
        em[b] = m;
        es[b] = s;
    }
}

}  // namespace mp3
