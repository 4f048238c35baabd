// The driver's plain kernels of the DSP table: input deinterleave and the
// saturated doubling of the spectra.
#include <string.h>

#include "base/dsp_kernels.h"

namespace mp3 {

void deinterleave_halve_plain(const int16_t* src, int16_t* left, int16_t* right, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        left[k] = (int16_t)(src[2 * k] / 2);
        right[k] = (int16_t)(src[2 * k + 1] / 2);
    }
}

void double_saturate_plain(int32_t* x, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const int32_t v = x[k];
        x[k] = v > 0x3FFFFFFF ? INT32_MAX : v < -0x40000000 ? INT32_MIN : 2 * v;
    }
}

}  // namespace mp3
