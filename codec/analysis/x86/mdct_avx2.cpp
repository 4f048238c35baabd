// The MDCT of eight subbands at once in the lanes of a 256-bit vector
// (AVX2; the file is compiled for it, codec/CMakeLists.txt).  As in
// mdct_sse41.cpp the lanes run the very operations of the plain path
// (mdct_kernels.h with mul_q31 taken lane by lane), so the bits are the
// same; a group whose subbands would need different headroom in the
// alternating recursions falls back to the plain path.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for AVX2 can stand in for code that other files share.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/mdct_kernels.h"
#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_avx2.h"

namespace mp3 {

// Declared in mdct.h; repeated here so that header's includes stay out.
void mdct_block(int32_t* in, int32_t* out, int32_t block_type);

namespace {

typedef V8 V;
typedef U8 U;

struct VectorOps : LaneOps8 {
    // The wide form only when some lane's sum left 32 bits (rare: a
    // full-scale tone near the top of a subband), then chosen per lane.
    static L post_scale(L a, L b, int32_t post) {
        const L s = (L)((U)a + (U)b);
        const L over = ((a ^ s) & (b ^ s)) >> 31;  // lanes whose sum left 32 bits
        const L plain = mulc(s, post);
        if (_mm256_testz_si256((__m256i)over, (__m256i)over)) return plain;
        const L wide = mulc((a >> 1) + (b >> 1), post + post);
        return (wide & over) | (plain & ~over);
    }
    // 0 when no lane needs extra headroom, else -1 (plain path).
    static int headroom(const L* x, int count) {
        const int32_t safe = (int32_t)(2147483647 / (count / 2 + 1));
        L peak = splat(0);
        for (int i = 0; i < count; ++i) {
            const L a = sat_abs_v8(x[i]);
            peak = a > peak ? a : peak;
        }
        const L big = peak >= splat(safe);
        return _mm256_testz_si256((__m256i)big, (__m256i)big) ? 0 : -1;
    }
};

using Vector = MdctKernels<VectorOps>;

// Samples n0..n0+7 of the eight subbands' rows of 18 (row `lane` at
// src + 18 lane) into the lanes of v[n0 + keep .. n0 + 7].
inline void gather_columns(const int32_t* src, int n0, int keep, V* v) {
    __m256i r[8];
    for (int lane = 0; lane < 8; ++lane) r[lane] = _mm256_loadu_si256((const __m256i*)(src + 18 * lane + n0));
    transpose8(r);
    for (int i = keep; i < 8; ++i) v[n0 + i] = (V)r[i];
}

// The inverse: v[k0..k0+7] lane by lane into the rows (k0..k0+7 of each).
inline void scatter_columns(const V* v, int k0, int32_t* dst) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = (__m256i)v[k0 + i];
    transpose8(r);
    for (int lane = 0; lane < 8; ++lane) _mm256_storeu_si256((__m256i*)(dst + 18 * lane + k0), r[lane]);
}

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void mdct_granule_avx2(const int32_t* history, const int32_t* current,
                                                               int32_t* xr, int32_t block_type) {
    for (int sb = 0; sb < 32; sb += 8) {
        // The subbands' rows of 18 samples turned into lanes by 8x8
        // transposes of columns 0..7, 8..15 and 10..17 (of which 16 and 17
        // are kept), and the transform's output back the same way (columns
        // 10..15 are then written twice with the same values).
        V in[36], out[18];
        for (int h = 0; h < 2; ++h) {
            const int32_t* src = (h == 0 ? history : current) + 18 * sb;
            V* v = in + 18 * h;
            gather_columns(src, 0, 0, v);
            gather_columns(src, 8, 0, v);
            gather_columns(src, 10, 6, v);
        }
        if (Vector::block(in, out, block_type)) {
            scatter_columns(out, 0, xr + 18 * sb);
            scatter_columns(out, 8, xr + 18 * sb);
            scatter_columns(out, 10, xr + 18 * sb);
            continue;
        }
        for (int lane = 0; lane < 8; ++lane) {
            int32_t s[36];
            for (int n = 0; n < 18; ++n) {
                s[n] = history[18 * (sb + lane) + n];
                s[18 + n] = current[18 * (sb + lane) + n];
            }
            mdct_block(s, xr + 18 * (sb + lane), block_type);
        }
    }
}

// alias_reduce with the eight butterflies of one boundary in the lanes: the
// lines below it are taken downward (a reversed load), those above upward;
// the same mul_q31 products and plain sums as the plain kernel.  The lines
// of one boundary (18b - 8 .. 18b + 7) meet no other boundary's.
// The lanes in reverse order (clang has no __builtin_shuffle, older gcc no
// __builtin_shufflevector).
static inline V reverse_lanes(V a) {
#if defined(__clang__)
    return __builtin_shufflevector(a, a, 7, 6, 5, 4, 3, 2, 1, 0);
#else
    return __builtin_shuffle(a, V{7, 6, 5, 4, 3, 2, 1, 0});
#endif
}

void alias_reduce_avx2(int32_t* xr) {
    const V cs = V{alias_cs[0], alias_cs[1], alias_cs[2], alias_cs[3], alias_cs[4], alias_cs[5], alias_cs[6], alias_cs[7]};
    const V ca = V{alias_ca[0], alias_ca[1], alias_ca[2], alias_ca[3], alias_ca[4], alias_ca[5], alias_ca[6], alias_ca[7]};
    for (int b = 1; b < 32; ++b) {
        int32_t* lo = xr + 18 * b - 8;  // lines 18b - 8 .. 18b - 1
        int32_t* hi = xr + 18 * b;      // lines 18b .. 18b + 7
        V a, d;
        __builtin_memcpy(&a, lo, sizeof(a));
        __builtin_memcpy(&d, hi, sizeof(d));
        a = reverse_lanes(a);  // lane i: line 18b - 1 - i
        const V na = VectorOps::mul(a, cs) + VectorOps::mul(d, ca);
        const V nd = VectorOps::mul(d, cs) - VectorOps::mul(a, ca);
        const V out = reverse_lanes(na);
        __builtin_memcpy(lo, &out, sizeof(out));
        __builtin_memcpy(hi, &nd, sizeof(nd));
    }
}

}  // namespace mp3
