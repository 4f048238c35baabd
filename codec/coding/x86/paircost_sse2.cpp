// Bit counting's pair-cost sum (pair_cost_sum, base/dsp.h) for x86 from the
// SSE2 level on: scalar loads, four entries per 32-bit load and four sums
// side by side.  x86 has no fast gather (AVX2's vpgatherdq is slower here
// than the loads, and the compiler's vectorisation of the plain loop
// emulates gathers at twice the time), so this file is compiled without
// the vectoriser (codec/CMakeLists.txt).  The sums wrap modulo 2^64 as in
// the plain kernel, so their order and the byte order of the load do not
// matter.
#include <stdint.h>
#include <string.h>

#include "base/x86/dsp_x86.h"

namespace mp3 {

uint64_t pair_cost_sum_sse2(const uint64_t* costs, const uint8_t* pairs, int32_t count) {
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int32_t p = 0;
    for (; p + 4 <= count; p += 4) {
        uint32_t w;
        memcpy(&w, pairs + p, 4);
        s0 += costs[w & 255];
        s1 += costs[(w >> 8) & 255];
        s2 += costs[(w >> 16) & 255];
        s3 += costs[w >> 24];
    }
    for (; p < count; ++p) s0 += costs[pairs[p]];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace mp3
