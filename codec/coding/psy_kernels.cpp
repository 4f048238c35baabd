#include "base/dsp_kernels.h"

#include "base/fixedpoint.h"
#include "coding/psy_line.h"

namespace mp3 {

// The outer loop's trial quantization (noisealloc.cpp): the exact 64-bit
// product, then rounding by 0.4054 (1661 in Q12).
void psy_quantize_run_plain(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs, int32_t start,
                            int32_t end, int32_t mul) {
    for (int32_t j = start; j < end; j += 2) {
        const int32_t u = (int32_t)((((int64_t)a16[j] * mul) >> 31) + 1661) >> 12;
        const int32_t v = (int32_t)((((int64_t)a16[j + 1] * mul) >> 31) + 1661) >> 12;
        ix[j] = xr_pow[j] < 0 ? -u : u;
        ix[j + 1] = xr_pow[j + 1] < 0 ? -v : v;
        pairs[j / 2] = (uint8_t)(16 * (u < 15 ? u : 15) + (v < 15 ? v : 15));
    }
}

// The outer loop's noise of one segment (noisealloc.cpp, measure_noise).
uint64_t psy_noise_sum_plain(const int32_t* absx, const int32_t* ix, const int32_t* pow43, int32_t n, int32_t mant,
                             int32_t shift) {
    uint64_t noise = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t q = ix[j] < 0 ? -ix[j] : ix[j];
        noise += psy_line_noise(absx[j], q, pow43, mant, shift);
    }
    return noise;
}

// The outer loop's line preparation (noisealloc.cpp): the 3/4 powers
// normalised by one shift, their magnitudes times 16, and the lines'
// magnitudes with each segment's energy.
void psy_prepare_lines_plain(const int32_t* xr, int32_t* xr_pow, int32_t* a16, int32_t* absx, const int16_t* seg_start,
                             int32_t nseg, int32_t shift, uint64_t* energy) {
    for (int32_t k = 0; k < nseg; ++k) {
        uint64_t e = 0;
        for (int32_t j = seg_start[k]; j < seg_start[k + 1]; ++j) {
            const int32_t v = sat_abs(xr_pow[j]);
            const int32_t n = shift >= 0 ? v << shift : v >> -shift;
            xr_pow[j] = xr_pow[j] < 0 ? -n : n;
            a16[j] = n * 16;
            const int32_t x = sat_abs(xr[j]);
            absx[j] = x;
            e += ((uint64_t)x * (uint64_t)x) >> 8;
        }
        energy[k] = e;
    }
}

// The outer loop's trial quantization of every segment of a granule.
void psy_quantize_granule_plain(const int32_t* xr_pow, const int32_t* a16, int32_t* ix, uint8_t* pairs,
                                const int16_t* seg_start, const int32_t* mul, int32_t nseg) {
    for (int32_t k = 0; k < nseg; ++k)
        psy_quantize_run_plain(xr_pow, a16, ix, pairs, seg_start[k], seg_start[k + 1], mul[k]);
}

}  // namespace mp3
