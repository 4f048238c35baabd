// Four 256-point real FFTs at once in AVX2 (the file is compiled for it,
// codec/CMakeLists.txt), with the operation sequence of real_fft256
// (fft_kernels.h) and so its bits.
//
// Up to the stage of half-size 32 the butterflies of the 128-point complex
// transform stay inside blocks of 64 entries, so entries m and m + 64 take
// the same operations with the same twiddles: one 256-bit vector carries
// entry m of the four frames in its low half and entry m + 64 in its high
// half, and those six stages run over 64 such vectors.  The last stage and
// the split mix the halves: they pair entries j and 64 - j, whose halves
// are exchanged by 128-bit permutes.  Like the other vector
// files this one includes no header with inline functions of the core.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/fft_kernels.h"
#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_avx2.h"
#include "base/x86/lanes_sse41.h"

namespace mp3 {

namespace {

// Entries n..n+3 of the four frames, as four vectors (frame f in lane f).
inline void load_x4(const int32_t (*a)[256], int n, V4* v) {
    const __m128i r0 = _mm_loadu_si128((const __m128i*)(a[0] + n)), r1 = _mm_loadu_si128((const __m128i*)(a[1] + n));
    const __m128i r2 = _mm_loadu_si128((const __m128i*)(a[2] + n)), r3 = _mm_loadu_si128((const __m128i*)(a[3] + n));
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    v[0] = (V4)_mm_unpacklo_epi64(t0, t1);
    v[1] = (V4)_mm_unpackhi_epi64(t0, t1);
    v[2] = (V4)_mm_unpacklo_epi64(t2, t3);
    v[3] = (V4)_mm_unpackhi_epi64(t2, t3);
}

// The inverse of load_x4.
inline void store_x4(const V4* v, int n, int32_t (*a)[256]) {
    const __m128i r0 = (__m128i)v[0], r1 = (__m128i)v[1], r2 = (__m128i)v[2], r3 = (__m128i)v[3];
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    _mm_storeu_si128((__m128i*)(a[0] + n), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128((__m128i*)(a[1] + n), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128((__m128i*)(a[2] + n), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128((__m128i*)(a[3] + n), _mm_unpackhi_epi64(t2, t3));
}

inline V8 join(V4 lo, V4 hi) { return (V8)_mm256_inserti128_si256(_mm256_castsi128_si256((__m128i)lo), (__m128i)hi, 1); }
inline V4 low(V8 v) { return (V4)_mm256_castsi256_si128((__m256i)v); }
inline V4 high(V8 v) { return (V4)_mm256_extracti128_si256((__m256i)v, 1); }

// The twiddle products with their halves from the tables, on the eight
// lanes (LaneOps8) or the four (LaneOps).
template <class Lanes>
struct FftOps : Lanes {
    using L = typename Lanes::L;
    static L mul_cos(L a, int k) { return Lanes::mul_halves(a, fft_cos_halves + 2 * k, false); }
    static L mul_cos_diff(L a, int k) {
        return Lanes::mul_halves(a, fft_diff_halves + k / 4, fft_cos[k] < fft_cos[256 - k]);
    }
};
using FftOps8 = FftOps<LaneOps8>;
using FftOps4 = FftOps<LaneOps>;

using K8 = FftKernel<FftOps8>;
using K4 = FftKernel<FftOps4>;

// 128-bit halves of a and b by _mm256_permute2x128_si256's selector.
inline V8 pick(V8 a, V8 b, const int sel) {
    switch (sel) {
    case 0x20: return (V8)_mm256_permute2x128_si256((__m256i)a, (__m256i)b, 0x20);
    case 0x31: return (V8)_mm256_permute2x128_si256((__m256i)a, (__m256i)b, 0x31);
    default: return (V8)_mm256_permute2x128_si256((__m256i)a, (__m256i)b, 0x13);
    }
}

// c in the low four lanes, d in the high four.
inline V8 two(int32_t c, int32_t d) { return V8{c, c, c, c, d, d, d, d}; }

// -x in the high four lanes (modulo 2^32), x in the low four.
inline V8 neg_high(V8 x) {
    const V8 s = {0, 0, 0, 0, -1, -1, -1, -1};
    return (x ^ s) - s;
}

// The stage of half-size 64 (FftKernel::stage with h = 64) on the packed
// entries: y[j] and y[64 + j] are the halves of Y[j].  Butterflies j and
// 64 - j (1 <= j < 32) run side by side, j in the low halves, 64 - j in the
// high ones.  The two forms of FftKernel::stage differ only in signs:
// butterfly 64 - j computes x' = p.re + b - w and o = pp - (b + w) with
// pp = mul(cs, q.re - q.im), which is t = neg(w) + b and e = pp + neg(b) - w
// with pp = mul(cs, q.re + neg(q.im)); negation comes only after a product
// or before a sum, so modulo 2^32 every lane keeps its bits.
inline void last_stage(K8::Cx* Y) {
    {
        const V4 pr = low(Y[0].re), pi = low(Y[0].im), qr = high(Y[0].re), qi = high(Y[0].im);
        Y[0] = {join(pr + qr, pr - qr), join(pi + qi, pi - qi)};
    }
    for (int j = 1; j < 32; ++j) {
        const K8::Cx P = {pick(Y[j].re, Y[64 - j].re, 0x20), pick(Y[j].im, Y[64 - j].im, 0x20)};
        const K8::Cx Q = {pick(Y[j].re, Y[64 - j].re, 0x31), pick(Y[j].im, Y[64 - j].im, 0x31)};
        const V8 l = FftOps8::mul_cos(Q.re, 8 * j), m = FftOps8::mul_cos(Q.im, 256 - 8 * j);
        const V8 pp = FftOps8::mul_cos_diff(Q.re + neg_high(Q.im), 8 * j);
        const V8 t = neg_high(l) + m;
        const V8 e = pp + neg_high(m) - l;
        const V8 xr = P.re + t, xi = P.im + e;  // entries j, 64 - j
        const V8 zr = P.re - t, zi = P.im - e;  // entries 64 + j, 128 - j
        Y[j] = {pick(xr, zr, 0x20), pick(xi, zi, 0x20)};
        Y[64 - j] = {pick(xr, zr, 0x31), pick(xi, zi, 0x31)};
    }
    {
        const V4 pr = low(Y[32].re), pi = low(Y[32].im), qr = high(Y[32].re), qi = high(Y[32].im);
        Y[32] = {join(pr + qi, pr - qi), join(pi - qr, pi + qr)};
    }
}

}  // namespace

void fft256_x4_avx2(int32_t (*a)[256]) {
    V4 v[256];
    for (int n = 0; n < 256; n += 4) load_x4(a, n, v + n);

    // Stage 1 with the bit reversal (as FftKernel::run): group g of the low
    // halves beside group g + 16 of the high halves.
    K8::Cx Y[64];
    auto z = [&v](int m, int m2) { return K8::Cx{join(v[2 * m], v[2 * m2]), join(v[2 * m + 1], v[2 * m2 + 1])}; };
    for (int g = 0; g < 16; ++g) {
        const int r = fft_bitrev[8 * g], r2 = fft_bitrev[8 * (g + 16)];
        K8::stage1_group(z(r, r2), z(r + 64, r2 + 64), z(r + 32, r2 + 32), z(r + 96, r2 + 96), Y + 4 * g);
    }
    K8::stages(Y, 64, 32);

    last_stage(Y);

    // The split: bin k (low halves) beside bin 64 - k (high halves), from
    // y[k], y[64 - k] (the low halves of Y[k], Y[64 - k]) and y[128 - k],
    // y[64 + k] (the high halves of Y[64 - k], Y[k]).
    v[0] = low(Y[0].re) + low(Y[0].im);
    v[1] = low(Y[0].re) - low(Y[0].im);
    for (int k = 1; k < 32; ++k) {
        const K8::Cx A = {pick(Y[k].re, Y[64 - k].re, 0x20), pick(Y[k].im, Y[64 - k].im, 0x20)};
        const K8::Cx B = {pick(Y[k].re, Y[64 - k].re, 0x13), pick(Y[k].im, Y[64 - k].im, 0x13)};
        const V8 co = two(fft_cos[4 * k], fft_cos[4 * (64 - k)]);
        const V8 si = two(fft_cos[256 - 4 * k], fft_cos[256 - 4 * (64 - k)]);
        V8 lo[2], hi[2];
        K8::split_bin(A, B, co, si, lo, hi);
        v[2 * k] = low(lo[0]);
        v[2 * k + 1] = low(lo[1]);
        v[2 * (128 - k)] = low(hi[0]);
        v[2 * (128 - k) + 1] = low(hi[1]);
        v[2 * (64 - k)] = high(lo[0]);
        v[2 * (64 - k) + 1] = high(lo[1]);
        v[2 * (64 + k)] = high(hi[0]);
        v[2 * (64 + k) + 1] = high(hi[1]);
    }
    // Bins 32 (y[32], y[96]: both halves of Y[32]) and 64 (y[64] twice).
    K4::split_bin({low(Y[32].re), low(Y[32].im)}, {high(Y[32].re), high(Y[32].im)}, LaneOps::splat(fft_cos[128]),
                  LaneOps::splat(fft_cos[128]), v + 64, v + 192);
    const K4::Cx m = {high(Y[0].re), high(Y[0].im)};
    K4::split_bin(m, m, LaneOps::splat(fft_cos[256]), LaneOps::splat(fft_cos[0]), v + 128, v + 128);
    for (int n = 0; n < 256; n += 4) store_x4(v + n, n, a);
}

}  // namespace mp3
