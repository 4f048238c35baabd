#include "coding/ratecontrol.h"

#include <string.h>

#include "base/fixedpoint.h"
#include "coding/quantize.h"
#include "coding/scalefactor.h"
#include "coding/tables.h"

namespace mp3 {

namespace {

const int32_t kOverheadMono = 84, kOverheadStereo = 72;   // header/side-info share per granule
const int32_t kMaxGrantMono = 3756, kMaxGrantStereo = 1848;
const int32_t kSpendLevel = 1000;      // pool level switching the constant-bitrate policy
const int32_t kShareLowerLevel = 4096;  // below it a share under one half lowers the grant
const int32_t kReturnMargin = 10;
const int32_t kStuffedFrameBytes = 960;

// Scalefactor bits with the fixed format (slen1 4, slen2 3), for the
// reservation of granules not yet coded: upper bounds.
const int32_t kShortPart2 = 126, kLongPart2 = 74;

inline bool is_short(const ChannelState* cs, int gr) { return cs->block_type[gr] == BLOCK_SHORT; }

// Initial global gain (offset from 210) from the peak of the coded range:
// about (log2(peak^(3/4) / 8191) * 2/3 + 2.5) * 4, the step count that puts
// the peak near the largest quantized value.
int32_t initial_gain(const DspTable* dsp, const int32_t* x, int32_t lines) {
    const int32_t peak = lines > 0 ? dsp->abs_max(x, lines) : 0;
    const int32_t level = log2_q(mul_q31(pow34(peak >> 2), 0x40020) << 6);
    return (mul_q31(level, 0x55555555) + 0x0A000000) >> 23;
}

// Drops the granule's scalefactors (scalefac_compress 0: no scalefactor
// bits), for a granule whose scalefactors the frame cannot hold.  The
// channel's scfsi is cleared too, so that granule 1 never takes values from a
// granule 0 that no longer sends them.
void drop_scalefactors(GranuleInfo* granules, int gr) {
    GranuleInfo* gi = &granules[gr];
    gi->scalefac_compress = 0;
    gi->slen1 = gi->slen2 = 0;
    memset(gi->scalefac_l, 0, sizeof(gi->scalefac_l));
    memset(gi->scalefac_s, 0, sizeof(gi->scalefac_s));
    for (int g = 0; g < GRANULES; ++g) memset(granules[g].scfsi, 0, sizeof(gi->scfsi));
}

// Variable-bitrate grant of a long granule: a fraction of the pool, by its
// level, goes to the granule (IEEE double arithmetic, truncated toward zero).
// 32-bit x86 builds would otherwise evaluate in the x87's extended precision
// and truncate differently (0.12 * 5000 is just below 600 there): the
// function computes with SSE2 doubles so every build gives the same grants.
#if defined(__GNUC__) && defined(__i386__)
__attribute__((target("sse2,fpmath=sse")))
#endif
int32_t vbr_grant(int32_t* bit_pool, int32_t mean, int32_t max) {
    const double p = *bit_pool;
    const double f = *bit_pool < 1000 ? 0.25 : *bit_pool < 2000 ? 0.2 : *bit_pool < 4000 ? 0.15 : 0.12;
    int32_t g = (int32_t)(mean + f * p);
    const int32_t kept = (int32_t)(p - f * p);
    if (g > max) {
        g = max;
        *bit_pool = kept - (max - mean);
    } else {
        *bit_pool = kept;
    }
    return g;
}

}  // namespace

// Puts the first sfb_count bands of a short granule into coding order (band,
// then window, then line); the analysis interleaves windows (line k of
// window w at 3k + w).  Values from 3 * end on stay in place.
void reorder_short_granule(int32_t* x, const uint16_t* t, int32_t sfb_count) {
    int32_t tmp[GRANULE_SAMPLES];
    const int end = t[sfb_count];
    int o = 0;
    for (int b = 0; b < sfb_count; ++b)
        for (int w = 0; w < 3; ++w)
            for (int k = t[b]; k < t[b + 1]; ++k) tmp[o++] = x[3 * k + w];
    memcpy(x, tmp, sizeof(int32_t) * 3 * end);
}

int32_t part2_length(const GranuleInfo* gi, const ChannelState* cs, int gr) {
    if (cs->window_switching_flag[gr] && cs->block_type[gr] == BLOCK_SHORT) return 18 * gi->slen1 + 18 * gi->slen2;
    int32_t bits = 0;
    if (gr == 0 || !gi->scfsi[0]) bits += 6 * gi->slen1;
    if (gr == 0 || !gi->scfsi[1]) bits += 5 * gi->slen1;
    if (gr == 0 || !gi->scfsi[2]) bits += 5 * gi->slen2;
    if (gr == 0 || !gi->scfsi[3]) bits += 5 * gi->slen2;
    return bits;
}

int32_t granule_bit_budget(RateFrame* rf, const ChannelState* cs, int ch, int gr) {
    const bool mono = rf->channels == 1;
    const uint32_t r = mono ? rf->bitrate : rf->bitrate / 2;
    const int32_t poolpart = mono ? rf->bit_pool >> 3 : rf->bit_pool >> 4;
    // r * 1152 / rate / 2: the granule's share of the frame in bits.
    const int32_t mean = (mul_q31((int32_t)(r * 1152u), inv_rate_table[rf->sampling_frequency] << 10) >> 11) -
                         (mono ? kOverheadMono : kOverheadStereo);
    const int32_t max = mono ? kMaxGrantMono : kMaxGrantStereo;

    if (is_short(cs, gr)) {
        int32_t g = mean + poolpart;
        if (g > max) {
            g = max;
            rf->bit_pool -= max - mean;
        } else {
            rf->bit_pool -= poolpart;
        }
        return g;
    }

    if (rf->vbr) return vbr_grant(&rf->bit_pool, mean, max);

    const int32_t q = rf->noise_fraction[ch][gr];
    if (rf->bit_pool < kSpendLevel) {  // saving
        int32_t save, keep;
        if (q > 0x66666666) {
            save = 0x08F5C28F, keep = 0x770A3D71;  // 0.07, 0.93
        } else if (q > 0x1999999A) {
            save = 0x0CCCCCCD, keep = 0x73333333;  // 0.10, 0.90
        } else {
            save = 0x13333333, keep = 0x6CCCCCCD;  // 0.15, 0.85
        }
        rf->bit_pool += mul_q31(mean << 16, save) >> 16;
        return mul_q31(mean << 16, keep) >> 16;
    }
    if (q <= 0x1999999A) return mean;  // spending, tonal: the mean
    int32_t take, keep;
    if (q > 0x5999999A) {
        take = 0x08F5C28F, keep = 0x770A3D71;  // 0.07, 0.93
    } else if (q > 0x33333333) {
        take = 0x051EB852, keep = 0x7AE147AE;  // 0.04, 0.96
    } else {
        take = 0x028F5C29, keep = 0x7D70A3D7;  // 0.02, 0.98
    }
    const int32_t s = norm_shift(rf->bit_pool);
    const int32_t pool_n = rf->bit_pool << s;
    int32_t g = mean + (mul_q31(pool_n, take) >> s);
    if (g > max) {
        g = max;
        rf->bit_pool -= max - mean;
    } else {
        rf->bit_pool = mul_q31(pool_n, keep) >> s;
    }
    return g;
}

int32_t apply_channel_share(int32_t* bit_pool, int32_t granted, int32_t share) {
    const int32_t scaled = mul_q31((int32_t)((uint32_t)granted << 16), share) >> 15;  // granted * 2 * share
    if (share > 0x40000000) {
        const int32_t delta = scaled - granted;
        if (*bit_pool > delta) {
            *bit_pool -= delta;
            return scaled;
        }
    } else if (*bit_pool < kShareLowerLevel) {
        *bit_pool += granted - scaled;
        return scaled;
    }
    return granted;
}

// A 960-byte frame is filled to its own main-data area; when the granules
// took reservoir bits beyond it there is nothing to fill.
static int32_t frame_stuffing_bits(const RateFrame* rf) {
    if (rf->frame_bytes * 8 != kStuffedFrameBytes * 8) return 0;
    const int32_t fill = rf->main_bytes * 8 - rf->frame_bits;
    return fill > 0 ? fill : 0;
}

void rate_control_frame(const DspTable* dsp, RateFrame* rf, const ChannelState* chan_state,
                        GranuleInfo (*granules)[GRANULES], ChannelWork* work, int32_t* xr_pow) {
    const int nch = rf->channels;
    rf->frame_bits = 0;

    // Bits the frame's main data may take: what the reservoir holds before
    // this frame plus the frame's own main-data area, and no more than the
    // assembly's staging area.  Granules not yet coded keep their
    // scalefactor bits reserved, so every granule can at least send those.
    int32_t cap_bytes = rf->main_data_begin + rf->main_bytes;
    if (cap_bytes > MAIN_STAGING_BYTES) cap_bytes = MAIN_STAGING_BYTES;
    if (cap_bytes < 0) cap_bytes = 0;
    const int32_t cap = cap_bytes * 8;
    int32_t reserve = 0;
    for (int ch = 0; ch < nch; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) reserve += is_short(&chan_state[ch], gr) ? kShortPart2 : kLongPart2;

    for (int ch = 0; ch < nch; ++ch) {
        const ChannelState* cs = &chan_state[ch];
        for (int gr = 0; gr < GRANULES; ++gr) {
            GranuleInfo* gi = &granules[ch][gr];
            int32_t* x = work[ch].xr[gr];
            reserve -= is_short(cs, gr) ? kShortPart2 : kLongPart2;

            if (gr == 0)
                for (int g = 0; g < GRANULES; ++g)
                    if (is_short(cs, g)) reorder_short_granule(work[ch].xr[g], cs->sfb_table[g], granules[ch][g].sfb_count);

            int32_t granted = granule_bit_budget(rf, cs, ch, gr);

            granted = apply_channel_share(&rf->bit_pool, granted, rf->channel_share[gr]);
            gi->bit_budget = granted;

            gi->scalefac_scale = 0;
            gi->scalefac_compress = 15;
            gi->slen1 = 4;
            gi->slen2 = 3;
            gi->global_gain = initial_gain(dsp, x, cs->sfb_table[gr][gi->sfb_count]);

            if (gr == 0) estimate_channel_scalefactors(dsp, granules[ch], cs, &work[ch]);

            int32_t p2 = part2_length(gi, cs, gr);
            gi->part2_bits = p2;
            if (p2 > gi->bit_budget) {
                rf->bit_pool -= p2 - gi->bit_budget;
                gi->bit_budget = 0;
            } else {
                gi->bit_budget -= p2;
            }

            // What this granule may take without overrunning the frame's
            // room or leaving a later granule without its scalefactors.
            const int32_t room = cap - rf->frame_bits - reserve;
            if (p2 > room) {
                drop_scalefactors(granules[ch], gr);
                p2 = 0;
                gi->part2_bits = 0;
            }
            int32_t limit = room - p2;
            if (limit > kMaxPart23 - p2) limit = kMaxPart23 - p2;
            if (limit < 0) limit = 0;
            if (gi->bit_budget > limit) gi->bit_budget = limit;

            const GranuleBlock blk = granule_block(cs, gr, sfb_long_table[rf->sampling_frequency]);
            search_global_gain(dsp, gi, blk, xr_pow);

            gi->part2_3_length = gi->part2_bits + gi->huff_bits;
            rf->frame_bits += gi->part2_3_length;
            if (granted > gi->part2_3_length + kReturnMargin)
                rf->bit_pool += granted - (gi->part2_3_length + kReturnMargin);
            rf->channel_share[gr] = 0x7FFFFFFF - rf->channel_share[gr];
        }
    }

    rf->stuffing_bits = frame_stuffing_bits(rf);
}

}  // namespace mp3
