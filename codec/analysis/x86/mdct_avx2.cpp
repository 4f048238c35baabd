// The MDCT of eight subbands at once in the lanes of a 256-bit vector
// (AVX2; the file is compiled for it, codec/CMakeLists.txt): mdct_lanes.h
// over the eight-lane type, the rows turned into lanes by 8x8 transposes.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for AVX2 can stand in for code that other files share.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/x86/mdct_lanes.h"
#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_avx2.h"

namespace mp3 {

namespace {

// Samples n0..n0+7 of the eight rows of 18 (row `lane` at src + 18 lane)
// into the lanes of v[n0 + keep .. n0 + 7].
inline void gather_columns(const int32_t* src, int n0, int keep, V8* v) {
    __m256i r[8];
    for (int lane = 0; lane < 8; ++lane) r[lane] = _mm256_loadu_si256((const __m256i*)(src + 18 * lane + n0));
    transpose8(r);
    for (int i = keep; i < 8; ++i) v[n0 + i] = (V8)r[i];
}

// The inverse: v[k0..k0+7] lane by lane into the rows (k0..k0+7 of each).
inline void scatter_columns(const V8* v, int k0, int32_t* dst) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i) r[i] = (__m256i)v[k0 + i];
    transpose8(r);
    for (int lane = 0; lane < 8; ++lane) _mm256_storeu_si256((__m256i*)(dst + 18 * lane + k0), r[lane]);
}

struct Moves8 : LaneOps8 {
    // Columns 0..7, 8..15 and 10..17 (of which 16 and 17 are kept); the
    // output goes back the same way (columns 10..15 are then written twice
    // with the same values).
    static void gather(const int32_t* rows, L* in) {
        gather_columns(rows, 0, 0, in);
        gather_columns(rows, 8, 0, in);
        gather_columns(rows, 10, 6, in);
    }
    static void scatter(const L* out, int32_t* rows) {
        scatter_columns(out, 0, rows);
        scatter_columns(out, 8, rows);
        scatter_columns(out, 10, rows);
    }
};

using Mdct8 = MdctLanes<Moves8>;

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void mdct_granule_avx2(const int32_t* history, const int32_t* current,
                                                               int32_t* xr, int32_t block_type) {
    Mdct8::granule(history, current, xr, block_type);
}

__attribute__((force_align_arg_pointer)) void alias_reduce_avx2(int32_t* xr) { Mdct8::alias(xr); }

}  // namespace mp3
