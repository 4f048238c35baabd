#include "analysis/psystats.h"

#include "analysis/fixedpoint.h"

// The model's band statistics (psymodel.cpp, band_stats).
void psy_band_stats_plain(const int32_t* x, int32_t width, int32_t step, uint64_t* sum, int32_t* log_sum,
                          int32_t* zeros) {
    uint64_t e = 0;
    int32_t l = 0, z = 0;
    for (int32_t k = 0; k < width; ++k) {
        const int32_t a = sat_abs(x[k * step]);
        e += ((uint64_t)a * (uint64_t)a) >> 8;
        if (a == 0) {
            ++z;
        } else {
            // 2 log2(a) in Q8 minus 8 (the /256 of the energy unit).
            l += 2 * ((log2_q(a) >> 18) + 31 * 256) - 8 * 256;
        }
    }
    *sum = e;
    *log_sum = l;
    *zeros = z;
}
