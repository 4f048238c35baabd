// One line's contribution to a segment's quantization noise, for the plain
// noise kernel (which the outer loop and the noise-target check both call).
// Internal linkage (static): the header may meet files compiled for other
// instruction sets without one copy standing in for another.
#pragma once
#include <stdint.h>

namespace mp3 {

// |x - q^(4/3) * mant * 2^-shift|^2 / 256 with the error clamped to
// INT32_MAX: x is |xr| (non-negative), q = |ix| (0..8191), pow43 the Q13
// table of q^(4/3); a left shift of more than 8 or one that would overflow
// stands for an error of 2^40, the largest any line can reach.
static inline uint64_t psy_line_noise(int64_t x, int32_t q, const int32_t* pow43, int32_t mant, int32_t shift) {
    int64_t deq = 0;
    if (q != 0) {
        const int64_t p = (int64_t)pow43[q] * mant;
        if (shift >= 63) deq = 0;
        else if (shift >= 0) deq = p >> shift;
        else deq = -shift > 8 || p > (INT64_MAX >> -shift) ? (int64_t)1 << 40 : p << -shift;
    }
    int64_t err = x - deq;
    if (err < 0) err = -err;
    if (err > INT32_MAX) err = INT32_MAX;
    return (uint64_t)(err * err) >> 8;
}

}  // namespace mp3
