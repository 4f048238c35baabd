/*
 * Reduces spectral lines to per-band figures in plain integer arithmetic: energy and log sums,
 * spread thresholds, and sum/difference energies of two channels. The three functions share no
 * state and write only through their output pointers.
 */
#include "base/dsp_kernels.h"

#include "base/fixedpoint.h"
#include "analysis/psymodel.h"

namespace mp3 {

// The model's band statistics (psymodel.cpp, band_stats).
void psy_band_stats_plain(const int32_t* x, int32_t width, int32_t step, uint64_t* sum, int32_t* log_sum,
                          int32_t* zeros) {
    uint64_t e = 0;
    int32_t l = 0, z = 0;
    for (int32_t k = 0; k < width; ++k) {
        const int32_t a = sat_abs(x[k * step]);
        // The shift comes before the sum, so a magnitude of 15 adds nothing (225 >> 8 = 0) yet
        // still enters the log sum; shifting the total instead would change the bits.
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

// The model's spreading (psymodel.cpp, spread_bands).
void psy_spread_plain(const int32_t* energy, const int32_t* offset, const int16_t* spread, int32_t n, int32_t* thr) {
    for (int32_t i = 0; i < n; ++i) {
        int32_t acc = PSY_L8_SILENT;
        for (int32_t j = 0; j < n; ++j) {
            // Silent maskers add nothing; if all are silent, the threshold stays PSY_L8_SILENT.
            if (energy[j] <= PSY_L8_SILENT) continue;
            acc = psy_log_add2(acc, energy[j] - offset[j] + spread[i * n + j]);
        }
        thr[i] = acc;
    }
}

// The mid/side decision's band energies (perceptual.cpp, choose_mid_side).
void psy_ms_band_energy_plain(const int32_t* l, const int32_t* r, const uint16_t* edges, int32_t nb, int32_t step,
                              uint64_t* em, uint64_t* es) {
    for (int32_t b = 0; b < nb; ++b) {
        uint64_t m = 0, s = 0;
        // edges needs nb + 1 entries; equal neighbours give zero energies.
        for (int32_t k = edges[b]; k < edges[b + 1]; ++k) {
            const int32_t j = k * step;
            // The sum is widened before adding; a negative one still squares correctly modulo 2^64
            // (-3 gives 9).
            const uint64_t a = (uint64_t)((int64_t)l[j] + r[j]), d = (uint64_t)((int64_t)l[j] - r[j]);
            m += (a * a) >> 7;
            s += (d * d) >> 7;
        }
        em[b] = m;
        es[b] = s;
    }
}

}  // namespace mp3
