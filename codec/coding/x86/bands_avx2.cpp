// Band statistics eight lines at once (AVX2): the band sums of many bands in
// one call, each band's last lines through a masked load (the lanes past the
// band read as 0 and are left out of the counts).  Wrapping sums are
// order-free; a saturating sum of nonnegative terms is the true sum clamped
// to 2^31 - 1 however it is grouped.  Includes no header with inline
// functions of the core.
#include <immintrin.h>

#include "base/x86/dsp_x86.h"

namespace mp3 {

namespace {

// Lanes [0, r) all ones, the rest zero: loadu(kLaneMask + 8 - r), r <= 8.
const int32_t kLaneMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

inline __m256i tail_mask(int32_t r) { return _mm256_loadu_si256((const __m256i*)(kLaneMask + 8 - r)); }

// sat_abs per lane: |x| with INT32_MIN giving INT32_MAX.
inline __m256i sat_abs8(__m256i v) { return _mm256_min_epu32(_mm256_abs_epi32(v), _mm256_set1_epi32(0x7FFFFFFF)); }

inline int32_t lanes_sum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

// a + b clamped to 2^31 - 1 for lanes in [0, 2^31).
inline __m256i add_clamped8(__m256i a, __m256i b) {
    return _mm256_min_epu32(_mm256_add_epi32(a, b), _mm256_set1_epi32(0x7FFFFFFF));
}
inline __m128i add_clamped4(__m128i a, __m128i b) {
    return _mm_min_epu32(_mm_add_epi32(a, b), _mm_set1_epi32(0x7FFFFFFF));
}
inline int32_t lanes_sum_clamped(__m256i v) {
    __m128i s = add_clamped4(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = add_clamped4(s, _mm_shuffle_epi32(s, 0x4E));
    s = add_clamped4(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

// Each band's sum of sat_abs(x) >> shift, accumulated per lane by `add` and
// folded to one by `fold`.
template <__m256i (*add)(__m256i, __m256i), int32_t (*fold)(__m256i)>
inline void band_sums(const int32_t* x, const uint16_t* edges, int32_t nb, int32_t shift, int32_t* sums) {
    const __m128i sh = _mm_cvtsi32_si128(shift);
    for (int32_t b = 0; b < nb; ++b) {
        int32_t i = edges[b];
        const int32_t e = edges[b + 1];
        __m256i acc = _mm256_setzero_si256();
        for (; i + 8 <= e; i += 8)
            acc = add(acc, _mm256_srl_epi32(sat_abs8(_mm256_loadu_si256((const __m256i*)(x + i))), sh));
        if (i < e) acc = add(acc, _mm256_srl_epi32(sat_abs8(_mm256_maskload_epi32(x + i, tail_mask(e - i))), sh));
        sums[b] = fold(acc);
    }
}
inline __m256i add_wrapping8(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }

}  // namespace

__attribute__((force_align_arg_pointer)) void band_abs_sums_avx2(const int32_t* x, const uint16_t* edges, int32_t nb,
                                                                 int32_t shift, int32_t* sums) {
    band_sums<add_wrapping8, lanes_sum>(x, edges, nb, shift, sums);
}

__attribute__((force_align_arg_pointer)) void band_abs_sums_clamped_avx2(const int32_t* x, const uint16_t* edges,
                                                                         int32_t nb, int32_t shift, int32_t* sums) {
    band_sums<add_clamped8, lanes_sum_clamped>(x, edges, nb, shift, sums);
}

__attribute__((force_align_arg_pointer)) void band_count_above_avx2(const int32_t* x, const uint16_t* edges,
                                                                    int32_t nb, int32_t shift, const int32_t* levels,
                                                                    int32_t* counts) {
    const __m128i sh = _mm_cvtsi32_si128(shift);
    for (int32_t b = 0; b < nb; ++b) {
        int32_t i = edges[b];
        const int32_t e = edges[b + 1];
        const __m256i level = _mm256_set1_epi32(levels[b]);
        __m256i acc = _mm256_setzero_si256();  // minus the count per lane
        for (; i + 8 <= e; i += 8) {
            const __m256i a = _mm256_srl_epi32(sat_abs8(_mm256_loadu_si256((const __m256i*)(x + i))), sh);
            acc = _mm256_add_epi32(acc, _mm256_cmpgt_epi32(a, level));
        }
        if (i < e) {
            const __m256i m = tail_mask(e - i);
            const __m256i a = _mm256_srl_epi32(sat_abs8(_mm256_maskload_epi32(x + i, m)), sh);
            acc = _mm256_add_epi32(acc, _mm256_and_si256(_mm256_cmpgt_epi32(a, level), m));
        }
        counts[b] = -lanes_sum(acc);
    }
}

}  // namespace mp3
