#include "frame/vbr.h"

#include "base/fixedpoint.h"
#include "base/dsp.h"
#include "coding/tables.h"

namespace mp3 {

// A band is rated from its lines' magnitudes shifted right by 3 (the
// unscaled MDCT output): noise-like when more than a third of its lines lie
// above the band mean.  Bands 1..19 are rated; the result is count / 19.
int32_t band_noise_fraction(const DspTable* dsp, const ChannelWork* work, const ChannelState* state, int gr) {
    const int32_t* x = work->xr[gr];
    const uint16_t* t = state->sfb_table[gr];
    const int bands = state->sfb_bands[gr];
    // Bands 1..nb (a short table has no band 13 and up): their sums, then
    // the lines above the mean of each band whose mean is above 42 (no line
    // is above INT32_MAX: the other bands count nothing).
    const int nb = bands - 1 < 19 ? bands - 1 : 19;
    int32_t sums[19], levels[19], above[19];
    dsp->band_abs_sums(x, t + 1, nb, 3, sums);
    for (int i = 0; i < nb; ++i) {
        const int w = t[i + 2] - t[i + 1];
        const int32_t mean = w > 0 ? mul_q31(sums[i], inv_width_table[w >> 1]) : 0;
        levels[i] = mean > 42 ? mean : INT32_MAX;
    }
    dsp->band_count_above(x, t + 1, nb, 3, levels, above);
    int32_t count = 0;
    for (int i = 0; i < nb; ++i) {
        const int w = t[i + 2] - t[i + 1];
        // floor(w / 3): what mul_q31(w << 16, 1/3 in Q31) >> 16 gives for
        // every width up to 4096 (tests/fixedpoint checks it), by an integer
        // division.  A band left out has a count of 0, never above it.
        if (above[i] > w / 3) ++count;
    }
    return mul_q31(count << 16, 0x06BCA1AF) << 15;  // count / 19 in Q31
}

namespace {

// The bitrate index's step from the configured one by the largest noise
// fraction (Q31): the first row whose fraction the frame's exceeds; none,
// index 1.  From a configured index of 10 up the steps are wider.
struct VbrStep {
    int32_t above;
    int32_t delta;
};
const VbrStep kStepsHigh[] = {{0x73333333, 3}, {0x60000000, 2}, {0x33333333, 0}, {0x19999999, -1}, {0x0CCCCCCC, -2}};
const VbrStep kStepsLow[] = {{0x73333333, 2}, {0x60000000, 1}, {0x33333333, 0}, {0x0CCCCCCC, -1}};

}  // namespace

int32_t vbr_bitrate_index(int32_t noise_fraction_max, int32_t base_bitrate_index, int32_t channels) {
    const int32_t b = base_bitrate_index;
    const VbrStep* steps = b >= 10 ? kStepsHigh : kStepsLow;
    const int32_t n = b >= 10 ? (int32_t)(sizeof kStepsHigh / sizeof kStepsHigh[0]) : (int32_t)(sizeof kStepsLow / sizeof kStepsLow[0]);
    int32_t idx = 1;
    for (int32_t i = 0; i < n; ++i)
        if (noise_fraction_max > steps[i].above) {
            idx = b + steps[i].delta;
            break;
        }
    idx = clamp_i32(idx, 1, kMaxBitrateIndex);
    if (channels == 1) {
        if (idx > 11) idx = 11;
    } else if (idx < 5) {
        idx = 5;
    }
    return idx;
}

}  // namespace mp3
