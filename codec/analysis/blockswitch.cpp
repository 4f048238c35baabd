#include "analysis/blockswitch.h"

#include "analysis/analysis_tables.h"
#include "analysis/fft.h"
#include "base/fixedpoint.h"
#include "base/dsp_kernels.h"
#include "base/dsp.h"

namespace mp3 {

namespace {

// Smoothing weights, Q31.
constexpr int32_t kFifth = 0x19999999;        // 0.2
constexpr int32_t kTwoFifths = 0x33333333;    // 0.4
constexpr int32_t kThreeFifths = 0x4CCCCCCD;  // 0.6
constexpr int32_t kNineSixteenths = 0x48000000;  // 0.5625
constexpr int32_t kThreeTenths = 0x26666666;  // 0.3
constexpr int32_t kSevenTenths = 0x5999999A;  // 0.7

// Energies below this floor count as the floor (0.4 of 33555 is 13422).
constexpr int32_t kEnergyFloor = 33554;
constexpr int32_t kEnergyFloorShare = 13422;

constexpr int32_t kShortPoolMin = 900;  // bit_pool needed for a short block

// Left shift of a possibly negative value (the arithmetic intent, no UB).
inline int32_t shl(int32_t v, int s) { return (int32_t)((uint32_t)v << s); }

}  // namespace

void block_energies_plain(const int16_t* x, int32_t* energy) {
    for (int b = 0; b < 8; ++b) {
        const int16_t* p = x + 128 * b;
        int32_t E = 0;
        for (int k = 0; k < 128; ++k) E += (p[k] * p[k]) >> 5;
        energy[b] = E;
    }
}

void attack_magnitudes_plain(const int32_t (*a)[256], int32_t (*mag)[60]) {
    for (int f = 0; f < 4; ++f) {
        const int32_t* af = a[f];
        // Magnitudes of bins 50..109, normalised for the square root.
        const int32_t s = norm_shift(max_abs32(af + 100, 120));
        for (int k = 0; k < 60; ++k) {
            const int32_t re = shl(af[100 + 2 * k], s), im = shl(af[101 + 2 * k], s);
            mag[f][k] = sqrt_q(sat_add(mul_q31(re, re), mul_q31(im, im))) >> s;
        }
    }
}

int32_t spectral_attack_count(const DspTable* dsp, const int16_t* x, ChannelState* st) {
    const int32_t h = st->pcm_headroom;
    int32_t count = 0;
    // The four windowed frames; their transforms do not depend on the band
    // levels, so they are all taken before the levels are updated frame by
    // frame (four at once on the vector path).
    int32_t a[4][256];
    // Normalise by the headroom of the history, keeping the values below
    // 2^24 (so their sum stays below 2^31 for the FFT): a left shift by
    // h - 6 or a right shift by 6 - h, one of the two by 0.  Windowing and
    // shift are one pass per half in sample order, which the compiler
    // vectorises; the second half meets the symmetric window backwards, so
    // the window is reversed once for the four frames.
    const int up = h >= 6 ? h - 6 : 0, down = h >= 6 ? 0 : 6 - h;
    int16_t wr[128];
    for (int n = 0; n < 128; ++n) wr[n] = fft_window[127 - n];
    for (int f = 0; f < 4; ++f) {
        const int16_t* p = x + 64 + 256 * f;
        int32_t* af = a[f];
        for (int n = 0; n < 128; ++n) af[n] = shl(p[n] * fft_window[n], up) >> down;
        for (int n = 0; n < 128; ++n) af[128 + n] = shl(p[128 + n] * wr[n], up) >> down;
    }
    dsp->fft256_x4(a);
    int32_t mags[4][60];
    dsp->attack_magnitudes(a, mags);
    for (int f = 0; f < 4; ++f) {
        const int32_t* mag = mags[f];
        for (int j = 0; j < 10; ++j) {
            int32_t d = 0;
            for (int k = 6 * j; k < 6 * j + 6; ++k) d += mag[k] >> 2;
            d >>= h;
            const int32_t L = st->band_level[j];
            if (d > 2621440) {
                if (mul_q31(kNineSixteenths, L) < (d >> 4)) ++count;  // d above nine times the level
                st->band_level[j] = mul_q31(kSevenTenths, d) + mul_q31(kThreeTenths, L);
            } else if (d < 52429) {
                st->band_level[j] = mul_q31(kThreeTenths, L) + 3670;
            } else {
                st->band_level[j] = mul_q31(kSevenTenths, d) + mul_q31(kThreeTenths, L);
            }
        }
    }
    return st->energy_avg > kEnergyFloor ? count : 0;
}

void decide_block_type(const DspTable* dsp, const int16_t* x, ChannelState* st, int gr, int32_t bit_pool) {
    // Headroom of the 1152 samples from the peaks of the two granules.
    const int32_t old_peak = st->pcm_peak;
    const int32_t new_peak = max_abs16(x + GRANULE_SAMPLES, GRANULE_SAMPLES);
    st->pcm_peak = new_peak;
    const int32_t n = norm_shift(old_peak > new_peak ? old_peak : new_peak);
    st->pcm_headroom = (n > 20 ? n - 1 : n) - 16;

    // Energy detector over eight blocks of 128 samples.  With |x| <= 16384
    // each block's sum stays below 2^30.
    bool attack = false;
    int32_t energy[8];
    dsp->block_energies(x + 64, energy);
    int32_t sum = 0;
    for (int b = 0; b < 8; ++b) {
        const int32_t E = energy[b];
        sum += E >> 3;
        if (mul_q31(E, kFifth) > st->energy_avg) attack = true;  // five times the average
        if (E > kEnergyFloor)
            st->energy_avg = mul_q31(kTwoFifths, E) + mul_q31(kThreeFifths, st->energy_avg);
        else
            st->energy_avg = mul_q31(kThreeFifths, st->energy_avg) + kEnergyFloorShare;
    }
    if ((sum >> 1) < st->attack_avg) attack = false;
    st->attack_avg = mul_q31(kTwoFifths, sum) + mul_q31(kThreeFifths, st->attack_avg);

    const bool spectral = spectral_attack_count(dsp, x, st) >= 6;
    const bool transient = attack || spectral;

    blockswitch_sequence(st, gr, transient, blockswitch_pool_allows_short(bit_pool));
}

bool blockswitch_pool_allows_short(int32_t bit_pool) { return bit_pool > kShortPoolMin; }

void blockswitch_sequence(ChannelState* st, int gr, bool transient, bool short_allowed) {
    // switch_pending holds the block type scheduled next (BLOCK_SHORT or
    // BLOCK_STOP), 0 when none is; only BLOCK_SHORT is acted on.
    const bool long_now = st->block_state == BLOCK_NORMAL || st->block_state == BLOCK_STOP;
    int32_t next;
    if (st->switch_pending == BLOCK_SHORT) {
        if (!short_allowed) {
            next = BLOCK_STOP;
            st->switch_pending = 0;
        } else {
            next = BLOCK_SHORT;
            st->switch_pending = transient ? BLOCK_SHORT : BLOCK_STOP;
        }
    } else if (transient) {
        next = long_now ? BLOCK_START : BLOCK_SHORT;
        st->switch_pending = BLOCK_SHORT;
    } else {
        next = long_now ? BLOCK_NORMAL : BLOCK_STOP;
        st->switch_pending = 0;
    }
    st->block_state = next;
    st->block_type[gr] = next;
    st->window_switching_flag[gr] = next != BLOCK_NORMAL;
    st->mixed_block_flag[gr] = 0;
}

}  // namespace mp3
