// Windowing and folding of one filterbank time slot (polyphase_window),
// eight phases per step in SSE2 (the file is compiled for SSE2 alone,
// codec/CMakeLists.txt).  Each lane performs the plain kernel's window
// product: s hi + trunc(s lo / 2^15), the two 16 x 16-bit products formed
// whole from the low and high halves of pmullw / pmulhw; the tap sums are
// plain additions (they stay below 0.17 * 2^31), so the bits are the same.
// Like the other vector files this one includes no header with inline
// functions of the core.
#include <emmintrin.h>
#include <stdint.h>

#include "analysis/analysis_tables.h"
#include "base/x86/dsp_x86.h"

namespace mp3 {

namespace {

// The window products of eight samples s against eight taps (hi, lo), as
// two vectors of four int32 (phases r..r+3 and r+4..r+7).
inline void window_products(__m128i s, __m128i hi, __m128i lo, __m128i* p0, __m128i* p1) {
    const __m128i ql = _mm_mullo_epi16(s, lo), qh = _mm_mulhi_epi16(s, lo);
    const __m128i hl = _mm_mullo_epi16(s, hi), hh = _mm_mulhi_epi16(s, hi);
    const __m128i bias = _mm_set1_epi32(0x7FFF);  // makes >> truncate toward zero
    __m128i q = _mm_unpacklo_epi16(ql, qh);
    q = _mm_srai_epi32(_mm_add_epi32(q, _mm_and_si128(_mm_srai_epi32(q, 31), bias)), 15);
    *p0 = _mm_add_epi32(_mm_unpacklo_epi16(hl, hh), q);
    q = _mm_unpackhi_epi16(ql, qh);
    q = _mm_srai_epi32(_mm_add_epi32(q, _mm_and_si128(_mm_srai_epi32(q, 31), bias)), 15);
    *p1 = _mm_add_epi32(_mm_unpackhi_epi16(hl, hh), q);
}

}  // namespace

__attribute__((force_align_arg_pointer)) void polyphase_window_sse2(const int16_t* x, int32_t* y) {
    __m128i acc[16];
    for (int v = 0; v < 16; ++v) acc[v] = _mm_setzero_si128();
    for (int j = 0; j < 8; ++j) {
        const int16_t* xs = x + 448 - 64 * j;
        const int16_t* hi = window_taps_hi + 64 * j;
        const int16_t* lo = window_taps_lo + 64 * j;
        for (int r = 0; r < 64; r += 8) {
            __m128i p0, p1;
            window_products(_mm_loadu_si128((const __m128i*)(xs + r)), _mm_loadu_si128((const __m128i*)(hi + r)),
                            _mm_loadu_si128((const __m128i*)(lo + r)), &p0, &p1);
            acc[r / 4] = _mm_add_epi32(acc[r / 4], p0);
            acc[r / 4 + 1] = _mm_add_epi32(acc[r / 4 + 1], p1);
        }
    }
    int32_t zr[64];
    for (int v = 0; v < 16; ++v) _mm_storeu_si128((__m128i*)(zr + 4 * v), acc[v]);
    const int32_t* z = zr;  // z[i] is zr[63 - i], as in the plain kernel
    y[0] = z[63 - 16];
    for (int k = 1; k <= 16; ++k) y[k] = z[63 - 16 - k] + z[63 - 16 + k];
    for (int k = 17; k < 32; ++k) y[k] = z[63 - 16 - k] - z[63 - 80 + k];
}

}  // namespace mp3
