/*
 * Judges from left, right, mid and side energies whether a frame suits mid/side coding, then
 * transforms the spectra in place and derives a bit share per granule. The decision needs the
 * left/right spectra and fills ms_share, which the transform step reads for short blocks, so it
 * must run first. Shares are Q31 fractions.
 */
#include "coding/midside.h"

#include "base/fixedpoint.h"
#include "base/dsp.h"
#include "coding/tables.h"

namespace mp3 {

namespace {

const int32_t kInvSqrt2 = 0x5A827999;  // 1/sqrt(2), Q31
const int32_t kHalf = 0x40000000;
const int32_t kMargin = 0x0CCCCCCD;    // 0.1

}  // namespace

int32_t decide_mid_side(const DspTable* dsp, const ChannelState* cs, const ChannelWork* work, int32_t* ms_share) {
    const ChannelState* c0 = &cs[0];
    const ChannelState* c1 = &cs[1];
    // Mid and side combine lines of equal index, which match only under equal block types; this
    // return leaves ms_share unwritten.
    if (c0->block_type[0] != c1->block_type[0] || c0->block_type[1] != c1->block_type[1]) return 0;
    int32_t accept = 1;
    for (int gr = 0; gr < GRANULES; ++gr) {
        const int32_t* l = work[0].xr[gr];
        const int32_t* r = work[1].xr[gr];
        int32_t e[4];
        dsp->ms_energies(l, r, GRANULE_SAMPLES, e);
        const int32_t el = e[0], er = e[1], em = e[2], es = e[3];
        if (el <= 0 && er <= 0) {  // silent granule
            ms_share[gr] = 0;
            // One silent granule rejects the whole frame, yet the loop goes on so that every
            // ms_share entry is set.
            accept = 0;
            continue;
        }
        const int32_t rl = ratio_q31(el, add_wrap(el, er));
        const int32_t rm = ratio_q31(em, add_wrap(em, es));
        ms_share[gr] = rm;
        // Balanced levels, and sum and difference clearly unbalanced.
        if (!(sat_abs(sat_sub(rl, kHalf)) <= kMargin && sat_abs(sat_sub(rm, kHalf)) >= kMargin)) accept = 0;
    }
    return accept;
}

void apply_mid_side(const DspTable* dsp, const ChannelState* cs, ChannelWork* work, const int32_t* ms_share,
                    int32_t* channel_share) {
    for (int gr = 0; gr < GRANULES; ++gr) {
        int32_t* l = work[0].xr[gr];
        int32_t* r = work[1].xr[gr];
        if (cs->block_type[gr] == BLOCK_SHORT) {
            int32_t unused[2];
            dsp->ms_transform(l, r, GRANULE_SAMPLES, kInvSqrt2, unused);
            // Short blocks skip the band statistics and take the energy share, held within 0.3 to
            // 0.7.
            channel_share[gr] = clamp_i32(ms_share[gr], 0x26666666, 0x59999999);
            continue;
        }
        const uint16_t* t = cs->sfb_table[gr];
        // The whole granule in one transform (lines are independent), then
        // each band's sums of sat_abs(mid) >> 3 and sat_abs(side) >> 3, which
        // the transform would give band by band; band 21 takes no part in
        // the statistics.
        int32_t unused[2];
        dsp->ms_transform(l, r, GRANULE_SAMPLES, kInvSqrt2, unused);
        int32_t mid_sums[LONG_BANDS - 1], side_sums[LONG_BANDS - 1];
        dsp->band_abs_sums(l, t, LONG_BANDS - 1, 3, mid_sums);
        dsp->band_abs_sums(r, t, LONG_BANDS - 1, 3, side_sums);
        int32_t tm = 0, ts = 0, wm = 0, ws = 0;
        for (int b = 0; b < LONG_BANDS - 1; ++b) {
            const int32_t cm = mid_sums[b], cs_sum = side_sums[b];
            tm = add_wrap(tm, cm >> 2);
            ts = add_wrap(ts, cs_sum >> 2);
            // Above 0.55 the band's width counts for mid, below 0.45 for side, between them for
            // neither.
            const int32_t g = ratio_q31(cm, add_wrap(cm, cs_sum));
            const int32_t width = t[b + 1] - t[b];
            if (g > 0x46666666)
                wm += width;
            else if (g < 0x3999999A)
                ws += width;
        }
        const int32_t gm = ratio_q31(tm, add_wrap(tm, ts));
        const int32_t d = wm - ws;
        const int32_t q = d > 0 ? ratio_q31(d, 3 * t[LONG_BANDS - 1]) : 0;
        const int32_t a = q + kHalf;  // between one half and five sixths
        // With wm = 300, ws = 60 and 400 lines, q = 240 / 1200 = 0.2 and a = 0.7; for gm = 0.6 the
        // first case (a above 0.65) gives 0.2 * 0.7 + 0.8 * 0.6 = 0.62. The second needs gm above
        // 0.88 and a above 0.8.
        int32_t share;
        if (a > gm && a > 0x53333333)
            share = mul_q31(a, 0x19999999) + mul_q31(gm, 0x66666666);
        else if (gm > 0x70A3D709 && a > 0x66666666)
            share = gm;
        else
            share = a;
        // Holds the share within 0.1 to 0.9, so a gm near 1 is cut.
        channel_share[gr] = clamp_i32(share, 0x0CCCCCCD, 0x73333332);
    }
}

}  // namespace mp3
