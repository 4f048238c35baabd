// Four 256-point real FFTs at once in AVX2 (the file is compiled for it,
// codec/CMakeLists.txt), with the operation sequence of real_fft256
// (fft_kernels.h) and so its bits.
//
// Up to the stage of half-size 32 the butterflies of the 128-point complex
// transform stay inside blocks of 64 entries, so entries m and m + 64 take
// the same operations with the same twiddles: one 256-bit vector carries
// entry m of the four frames in its low half and entry m + 64 in its high
// half, and those six stages run over 64 such vectors.  The last stage and
// the split mix the halves and run on four lanes.  Like the other vector
// files this one includes no header with inline functions of the core.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/fft_kernels.h"
#include "analysis/x86/kernels_x86.h"
#include "analysis/x86/lanes_avx2.h"
#include "analysis/x86/lanes_sse41.h"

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

using K8 = FftKernel<LaneOps8>;
using K4 = FftKernel<LaneOps>;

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

    K4::Cx y[128];
    for (int m = 0; m < 64; ++m) {
        y[m] = {low(Y[m].re), low(Y[m].im)};
        y[m + 64] = {high(Y[m].re), high(Y[m].im)};
    }
    K4::stage(y, 128, 64);
    K4::split(y, v);
    for (int n = 0; n < 256; n += 4) store_x4(v + n, n, a);
}
