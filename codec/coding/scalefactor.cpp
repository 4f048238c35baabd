#include "coding/scalefactor.h"

#include "base/fixedpoint.h"
#include "base/dsp.h"
#include "coding/tables.h"

namespace mp3 {

namespace {

constexpr int32_t kLevelScale = 0x60546093;     // 2.5 * log10(2), Q31
constexpr int32_t kSixth = 0x15555555;          // 1/6, Q31
constexpr int32_t kUnder7 = 0x6FFFFFF9;         // just under 7, Q28
constexpr int32_t kUnder15 = 0x77FFFFF1;        // just under 15, Q27
constexpr int32_t kLevelFloor = (int32_t)0x9C000000;  // -25.0, Q26

// x << s, saturated; equal to the plain shift whenever that fits.
inline int32_t shl_sat(int32_t x, int s) { return x > (INT32_MAX >> s) ? INT32_MAX : x * (1 << s); }

// Q26 level of a band: 2.5 * log10 of its mean magnitude (sum / width),
// scaled by 2^shift before the logarithm.
inline int32_t band_level(int32_t sum, int32_t width, int shift) {
    return mul_q31(kLevelScale, log2_q(shl_sat(mul_q31(sum, inv_width_table[width / 2]), shift)));
}

// Scalefactor of a level below the granule's loudest: one unit per 6 dB.
inline int32_t level_scalefactor(int32_t max_level, int32_t level) {
    return mul_q31(max_level - level, kSixth) >> 23;
}

// x scaled by k/m (0 <= x <= m, m > 0): the quotient of the normalised
// values, shifted back by the difference of their exponents, times k (Q(31-h)).
int32_t rescale(int32_t x, int32_t m, int32_t k, int h) {
    const int32_t s1 = norm_shift(x);
    const int32_t s2 = norm_shift(m);
    int32_t q = div_q((x << s1) >> 1, m << s2);
    const int32_t d = s1 - s2 - 1;
    if (d >= 0) {
        q >>= d;
    } else {
        q = (int32_t)((uint32_t)q << -d);
    }
    return mul_q31(q, k) >> h;
}

void estimate_long(const DspTable* dsp, GranuleInfo* gi, const ChannelState* cs, int gr, const int32_t* xr) {
    gi->preflag = 0;
    gi->scalefac_scale = 0;
    const uint16_t* sfb = cs->sfb_table[gr];
    const int32_t n = gi->sfb_count < 21 ? gi->sfb_count : 21;
    int32_t* sf = gi->scalefac_l;

    int32_t level[21];
    int32_t max_level = kLevelFloor;
    // Saturating: equal to the plain sums while they fit.
    int32_t sums[21];
    dsp->band_abs_sums_clamped(xr, sfb, n, 0, sums);
    for (int32_t b = 0; b < n; ++b) {
        level[b] = band_level(sums[b], sfb[b + 1] - sfb[b], 6);
        if (level[b] > max_level) max_level = level[b];
    }
    for (int32_t b = 0; b < n; ++b) sf[b] = level_scalefactor(max_level, level[b]);

    // The lowest bands get two more steps when they are well below the peak.
    for (int b = 0; b < 3; ++b)
        if (sf[b] > 4) sf[b] += 2;

    // A jump from a low scalefactor to a high one is softened by two steps.
    for (int32_t b = 0; b < n;) {
        if (sf[b] < 3 && sf[b + 1] > 3) {
            sf[b + 1] -= 2;
            b += 2;
        } else {
            b += 1;
        }
    }

    bool pre = true;
    for (int32_t b = 0; b < n; ++b)
        if (sf[b] < pretab[b]) pre = false;
    if (pre) {
        gi->preflag = 1;
        for (int32_t b = 0; b < n; ++b) sf[b] -= pretab[b];
    }

    // Fit the 4-bit (bands 0..10) and 3-bit (bands 11..20) fields.
    int32_t u = 0, v = 0;
    for (int32_t b = 0; b < n && b < 11; ++b)
        if (sf[b] > u) u = sf[b];
    for (int32_t b = 11; b < n; ++b)
        if (sf[b] > v) v = sf[b];
    if (u <= 15) {
        if (v > 7)
            for (int32_t b = 11; b < n; ++b) sf[b] = rescale(sf[b], v, kUnder7, 28);
    } else if (v <= 7) {
        for (int32_t b = 0; b < n; ++b) sf[b] = rescale(sf[b], u, kUnder15, 27);
    } else {
        for (int32_t b = 0; b < n && b < 11; ++b) sf[b] = rescale(sf[b], u, kUnder15, 27);
        for (int32_t b = 11; b < n; ++b)
            if (sf[b] > 7) sf[b] = 7;
    }
}

void estimate_short(const DspTable* dsp, GranuleInfo* gi, const ChannelState* cs, int gr, const int32_t* xr) {
    gi->preflag = 0;
    gi->scalefac_scale = 0;
    const uint16_t* sfb = cs->sfb_table[gr];
    const int32_t n = gi->sfb_count < 13 ? gi->sfb_count : 13;

    int32_t level[13][3];
    int32_t max_level[3] = {kLevelFloor, kLevelFloor, kLevelFloor};
    // The windows of each band one after the other in the lines.
    uint16_t edges[3 * 13 + 1];
    edges[0] = 0;
    for (int32_t b = 0; b < n; ++b)
        for (int w = 0; w < 3; ++w) edges[3 * b + w + 1] = (uint16_t)(edges[3 * b + w] + sfb[b + 1] - sfb[b]);
    // Values divided by 8 keep the sum of a window's band in range; the
    // level scale makes up for it (2^9 instead of 2^6).
    int32_t sums[3 * 13];
    dsp->band_abs_sums_clamped(xr, edges, 3 * n, 3, sums);
    for (int32_t b = 0; b < n; ++b) {
        const int32_t width = sfb[b + 1] - sfb[b];
        for (int w = 0; w < 3; ++w) {
            level[b][w] = band_level(sums[3 * b + w], width, 9);
            if (level[b][w] > max_level[w]) max_level[w] = level[b][w];
        }
    }
    for (int w = 0; w < 3; ++w) {
        int32_t m = 0;
        for (int32_t b = 0; b < n; ++b) {
            gi->scalefac_s[b][w] = level_scalefactor(max_level[w], level[b][w]);
            if (gi->scalefac_s[b][w] > m) m = gi->scalefac_s[b][w];
        }
        if (m > 7)
            for (int32_t b = 0; b < n; ++b) gi->scalefac_s[b][w] = rescale(gi->scalefac_s[b][w], m, kUnder7, 28);
    }
}

}  // namespace

void estimate_granule_scalefactors(const DspTable* dsp, GranuleInfo* gi, const ChannelState* cs, int gr,
                                   const int32_t* xr) {
    if (cs->block_type[gr] == BLOCK_SHORT) {
        estimate_short(dsp, gi, cs, gr, xr);
    } else {
        estimate_long(dsp, gi, cs, gr, xr);
    }
}

void estimate_channel_scalefactors(const DspTable* dsp, GranuleInfo* granules, const ChannelState* cs,
                                   const ChannelWork* work) {
    for (int gr = 0; gr < GRANULES; ++gr) {
        GranuleInfo* gi = &granules[gr];
        const bool is_short = cs->block_type[gr] == BLOCK_SHORT;
        for (int b = 0; b < 22; ++b) gi->scalefac_l[b] = 0;
        if (is_short)
            for (int b = 0; b < 13; ++b) gi->scalefac_s[b][0] = gi->scalefac_s[b][1] = gi->scalefac_s[b][2] = 0;
        estimate_granule_scalefactors(dsp, gi, cs, gr, work->xr[gr]);
        // The last band never carries a scalefactor.
        if (is_short) {
            gi->scalefac_s[12][0] = gi->scalefac_s[12][1] = gi->scalefac_s[12][2] = 0;
        } else {
            gi->scalefac_l[21] = 0;
        }
    }

    GranuleInfo* g0 = &granules[0];
    GranuleInfo* g1 = &granules[1];
    for (int g = 0; g < 4; ++g) {
        int32_t bit = 0;
        if (cs->block_type[0] != BLOCK_SHORT && cs->block_type[1] != BLOCK_SHORT && (g < 2 || g0->preflag == g1->preflag)) {
            bit = 1;
            for (int b = kScfsiGroupStart[g]; b < kScfsiGroupStart[g + 1]; ++b) {
                const int32_t diff = g0->scalefac_l[b] - g1->scalefac_l[b];
                if (diff > 1 || diff < -1) bit = 0;
            }
            if (bit)
                for (int b = kScfsiGroupStart[g]; b < kScfsiGroupStart[g + 1]; ++b) g1->scalefac_l[b] = g0->scalefac_l[b];
        }
        g0->scfsi[g] = bit;
        g1->scfsi[g] = bit;
    }
}

}  // namespace mp3
