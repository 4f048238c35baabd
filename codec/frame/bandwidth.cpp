#include "frame/bandwidth.h"

#include "base/fixedpoint.h"
#include "coding/tables.h"
#include "base/dsp.h"

namespace mp3 {

int32_t coded_band_count(const DspTable* dsp, const int32_t* x, const ChannelState* cs, int gr,
                         int32_t sampling_frequency, uint32_t bitrate) {
    const uint16_t* t = cs->sfb_table[gr];
    const int n = cs->sfb_bands[gr];
    // 2^31 / rate << 10: products with it below are bitrate * k / rate in Q10.
    const int32_t R = inv_rate_table[sampling_frequency] << 10;

    // E: the wrapping sum of sat_abs(x) >> 5 over the granule; L the same
    // over bands 0..9 (long granules).  The sum wraps, so E = L + the rest.
    const int32_t split = cs->block_type[gr] == BLOCK_SHORT ? 0 : t[10];
    const int32_t L = dsp->abs_sum(x, split, 5);
    const int32_t E = add_wrap(L, dsp->abs_sum(x + split, GRANULE_SAMPLES - split, 5));
    if (E == 0) return 0;

    if (cs->block_type[gr] == BLOCK_SHORT) {
        // Lines of one short window: about bitrate * 40 / rate.
        const int32_t v = mul_q31((int32_t)(bitrate * 640u), R) >> 14;
        int i = 0;
        while (i < n && !(v < t[i])) ++i;
        return i - 1;  // bands wholly below v; short band 12 never
    }

    // Lines of a long granule: about bitrate * 135 / rate.
    const int32_t v = mul_q31((int32_t)(bitrate * 2160u), R) >> 14;
    const int32_t ratio = L == 0 ? 0 : ratio_q31(L, E);  // share of bands 0..9

    int32_t b = 15;
    if (n > 15) {
        b = 15;
        while (b < n && !(v < t[b])) ++b;
    }
    int32_t q = b;
    if (ratio >= 0x26666666)  // b * (1 + (ratio - 0.3) / 4), rounded
        q = (mul_q31(b << 25, ((ratio - 0x26666666) >> 3) + 0x3FFFFFFF) + 0x800000) >> 24;
    // Within 8 % of b, in Q19.
    const int32_t hi = mul_q31(b << 20, 0x451EB852);
    const int32_t lo = mul_q31(b << 19, 0x75C28F5C);
    int32_t r = q << 19;
    if (r > hi) r = hi;
    if (r < lo) r = lo;
    int32_t count = r >> 19;
    if (count > n) count = n - 1;
    return count;
}

}  // namespace mp3
