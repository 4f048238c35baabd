#include "core/vbr.h"

#include "analysis/fixedpoint.h"
#include "core/dsp.h"
#include "coding/tables.h"

namespace mp3 {

// A band is rated from its lines' magnitudes shifted right by 3 (the
// unscaled MDCT output): noise-like when more than a third of its lines lie
// above the band mean.  Bands 1..19 are rated; the result is count / 19.
int32_t band_noise_fraction(const DspTable* dsp, const ChannelWork* work, const ChannelState* state, int gr) {
    const int32_t* x = work->xr[gr];
    const uint16_t* t = state->sfb_table[gr];
    const int bands = state->sfb_bands[gr];
    int32_t count = 0;
    for (int b = 1; b <= 19; ++b) {
        if (b + 1 > bands) break;  // a short table has no band 13 and up
        const int lo = t[b], hi = t[b + 1];
        if (lo >= hi) continue;
        const int w = hi - lo;
        const int32_t sum = dsp->abs_sum(x + lo, w, 3);
        const int32_t mean = mul_q31(sum, inv_width_table[w >> 1]);
        if (mean <= 42) continue;
        const int32_t n = dsp->count_above(x + lo, w, 3, mean);
        const int32_t limit = mul_q31(w << 16, 0x2AAAAAAB) >> 16;  // floor(w / 3)
        if (n > limit) ++count;
    }
    return mul_q31(count << 16, 0x06BCA1AF) << 15;  // count / 19 in Q31
}

int32_t vbr_bitrate_index(int32_t noise_fraction_max, int32_t base_bitrate_index, int32_t channels) {
    const int32_t f = noise_fraction_max;
    const int32_t b = base_bitrate_index;
    int32_t idx;
    if (b >= 10) {
        if (f > 0x73333333)
            idx = b + 3;
        else if (f > 0x60000000)
            idx = b + 2;
        else if (f > 0x33333333)
            idx = b;
        else if (f > 0x19999999)
            idx = b - 1;
        else if (f > 0x0CCCCCCC)
            idx = b - 2;
        else
            idx = 1;
    } else {
        if (f > 0x73333333)
            idx = b + 2;
        else if (f > 0x60000000)
            idx = b + 1;
        else if (f > 0x33333333)
            idx = b;
        else if (f > 0x0CCCCCCC)
            idx = b - 1 < 1 ? 1 : b - 1;
        else
            idx = 1;
    }
    if (idx > 14) idx = 14;
    if (channels == 1) {
        if (idx > 11) idx = 11;
    } else if (idx < 5) {
        idx = 5;
    }
    return idx;
}

}  // namespace mp3
