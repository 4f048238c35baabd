// Windowing and folding of one filterbank time slot (polyphase_window),
// sixteen phases per step in AVX2 (the file is compiled for it,
// codec/CMakeLists.txt): the window products of window_sse2.cpp on twice the
// lanes, so the bits of the plain kernel.  The 16-bit unpacks work within
// each 128-bit half, so an accumulator pair holds phases r..r+3, r+8..r+11
// and r+4..r+7, r+12..r+15; the halves are put back in order once, at the
// end.  Like the other vector files this one includes no header with inline
// functions of the core.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/analysis_tables.h"
#include "analysis/x86/kernels_x86.h"

namespace mp3 {

namespace {

// trunc(q / 2^15) lane by lane.
inline __m256i shift15(__m256i q) {
    return _mm256_srai_epi32(_mm256_add_epi32(q, _mm256_and_si256(_mm256_srai_epi32(q, 31), _mm256_set1_epi32(0x7FFF))),
                             15);
}

}  // namespace

__attribute__((force_align_arg_pointer)) void polyphase_window_avx2(const int16_t* x, int32_t* y) {
    __m256i acc[8];
    for (int v = 0; v < 8; ++v) acc[v] = _mm256_setzero_si256();
    for (int j = 0; j < 8; ++j) {
        const int16_t* xs = x + 448 - 64 * j;
        const int16_t* hi = window_taps_hi + 64 * j;
        const int16_t* lo = window_taps_lo + 64 * j;
        for (int r = 0; r < 64; r += 16) {
            const __m256i s = _mm256_loadu_si256((const __m256i*)(xs + r));
            const __m256i h = _mm256_loadu_si256((const __m256i*)(hi + r));
            const __m256i l = _mm256_loadu_si256((const __m256i*)(lo + r));
            const __m256i ql = _mm256_mullo_epi16(s, l), qh = _mm256_mulhi_epi16(s, l);
            const __m256i hl = _mm256_mullo_epi16(s, h), hh = _mm256_mulhi_epi16(s, h);
            const __m256i p0 = _mm256_add_epi32(_mm256_unpacklo_epi16(hl, hh), shift15(_mm256_unpacklo_epi16(ql, qh)));
            const __m256i p1 = _mm256_add_epi32(_mm256_unpackhi_epi16(hl, hh), shift15(_mm256_unpackhi_epi16(ql, qh)));
            acc[r / 8] = _mm256_add_epi32(acc[r / 8], p0);
            acc[r / 8 + 1] = _mm256_add_epi32(acc[r / 8 + 1], p1);
        }
    }
    int32_t zr[64];
    for (int q = 0; q < 4; ++q) {
        _mm256_storeu_si256((__m256i*)(zr + 16 * q), _mm256_permute2x128_si256(acc[2 * q], acc[2 * q + 1], 0x20));
        _mm256_storeu_si256((__m256i*)(zr + 16 * q + 8), _mm256_permute2x128_si256(acc[2 * q], acc[2 * q + 1], 0x31));
    }
    const int32_t* z = zr;  // z[i] is zr[63 - i], as in the plain kernel
    y[0] = z[63 - 16];
    for (int k = 1; k <= 16; ++k) y[k] = z[63 - 16 - k] + z[63 - 16 + k];
    for (int k = 17; k < 32; ++k) y[k] = z[63 - 16 - k] - z[63 - 80 + k];
}

}  // namespace mp3
