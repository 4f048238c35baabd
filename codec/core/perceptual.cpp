// The perceptual encoder's frame driver (quality levels 0..8): the low-pass,
// the psychoacoustic model of every granule, mid/side by perceptual entropy,
// the frame's bitrate under the perceptual variable and average bitrates,
// and the frame's bits granted to its granules, each coded by the noise
// allocation of coding/noisealloc.
#include <string.h>

#include "analysis/blockswitch.h"
#include "analysis/fixedpoint.h"
#include "analysis/psymodel.h"
#include "coding/midside.h"
#include "coding/noisealloc.h"
#include "coding/ratecontrol.h"
#include "coding/tables.h"
#include "core/context.h"
#include "core/driver.h"
#include "core/vbr.h"

namespace mp3 {

namespace {

constexpr int32_t kMaxPart23 = 4095;  // part2_3_length is a 12-bit field

// Second codings of a frame whose bits would be stuffed while a band is
// over its allowed noise.
constexpr int32_t kSecondCodings = 2;

// Outer-loop iterations by quality level 0..8.
const int32_t kOuterIterations[9] = {24, 16, 10, 5, 4, 3, 2, 2, 1};
constexpr int32_t kSwitchIterations = 8;

// Low-pass by bitrate (kbit/s of the frame times 10/9, a mono frame's times
// 50/27): the highest frequency coded, Hz.  Chosen by measurement on the
// measuring set: the wider band wins down to about 128 kbit/s (20.5 kHz
// there for two channels).
struct LowPass {
    int32_t kbps;
    int32_t hz;
};
constexpr int32_t kFullBandHz = 24000;
// Above the table's bitrates the full band is coded, and the model's low
// bands take a stricter threshold (12 dB; measured on the set at 320 kbit/s:
// castanets -0.23 -> -0.19, the other items within 0.01; 6 dB gave -0.21).
constexpr int32_t kLowMarginFullBand = 1024;
// And, at a constant bitrate, short windows a threshold 6 dB lower and
// bounded by twice the window before (measured on the set at 320 kbit/s:
// castanets q3 -0.19 -> -0.17, q8 -0.20 -> -0.18, the other items within
// 0.02; at 128 kbit/s, where the band is cut, it cost speech and rock
// 0.03-0.05; under -V, whose targets take short granules 6 dB under the
// allowed noise themselves, the bound sent a sawtooth's frames, short
// throughout, to the top bitrate at -V 0 and 1 alike).
constexpr int32_t kShortMarginFullBand = 512;
// -V 0 keeps both, and switches to short blocks on releases (a sound cut
// off into near-silence) as well as attacks: measured on the measuring set,
// the castanets item -0.21 -> -0.15 at 2.7 % more size (-0.19 with the
// margin and bound alone, -0.17 with the margin and releases), the race
// item +0.01 -> -0.05 (its frames all at 320 kbit/s, where the constant
// bitrate gives -0.04), the other items within 0.01; the set's -V 0 total
// 2.2 % larger, the 32 kHz speech item 26 % (+0.03 -> +0.04).  The margin
// sends the sawtooth's frames, short throughout, to the top bitrate again
// at -V 0, where the set's dense items are anyway.
inline bool strictest_vbr(const EncoderContext* ctx) {
    return ctx->rate.mode == ENCODER_RATE_VBR && ctx->rate.value == 0;
}
// The first three entries serve the low sampling rates' smallest bitrates
// only (8 kbit/s two channels, 8 mono, 16 two channels: lame's bands there).
const LowPass kLowPass[] = {{9, 2000},   {15, 3000},  {18, 3700},  {24, 7000},  {32, 9000},  {40, 11000}, {48, 12500}, {56, 14000}, {64, 15000},
                            {80, 16500}, {96, 17500}, {112, 18500}, {128, 19500}, {160, 20500}};

constexpr int32_t kVbrLowPass48k = 21500;

// The low-pass of the stream's bitrate (or -V level or average), Hz.
int32_t lowpass_hz(const EncoderContext* ctx) {
    // Variable bitrates: by the -V level (256 kbit/s at 0, 16 less per
    // level) or the average asked for, not by the frame's own bitrate.
    const int32_t base = ctx->rate.mode == ENCODER_RATE_VBR   ? 256 - 16 * ctx->rate.value
                         : ctx->rate.mode == ENCODER_RATE_ABR ? ctx->rate.value
                                                              : (int32_t)(ctx->bitrate / 1000u);
    const int32_t kbps = base * (ctx->channels == 1 ? 50 : 30) / 27;
    int32_t hz = kFullBandHz;
    for (const LowPass& l : kLowPass)
        if (kbps <= l.kbps) {
            hz = l.hz;
            break;
        }
    // -V and --abr: at most 21.5 kHz at 48 kHz (measured on the measuring
    // set: the lines above cost the 48 kHz applause item 0.6 ODG at -V 2
    // and at --abr 192 once the constant-bitrate coder codes the frames; at
    // 44.1 kHz the full band scores better).
    if (ctx->rate.mode != ENCODER_RATE_CONFIG && ctx->sample_rate == 48000 && hz > kVbrLowPass48k) hz = kVbrLowPass48k;
    return hz;
}

// The low-pass of a granule: the coded bands (those with a line below the
// cut-off) and the first line cut (per window for short blocks).
int32_t lowpass_bands(const EncoderContext* ctx, const ChannelState* cs, int32_t gr, int32_t* edge_line) {
    const int32_t hz = lowpass_hz(ctx);
    const bool is_short = cs->block_type[gr] == 2;
    const int32_t n = is_short ? SHORT_BANDS : LONG_BANDS;
    const int32_t lines = is_short ? 192 : 576;
    // Lines below hz: hz * 2 * lines / rate.
    const int32_t edge = (int32_t)((int64_t)hz * 2 * lines / ctx->sample_rate);
    const uint16_t* t = cs->sfb_table[gr];
    int32_t b = 0;
    while (b < n && t[b] < edge) ++b;
    *edge_line = edge;
    return b;
}

// Mid/side when it costs less perceptual entropy than left/right: both
// mid and side must keep their noise under the lower of the left and right
// thresholds (the noise of either reaches both outputs; M = (L + R) / sqrt 2).
// On mid/side, ctx->psy then holds the mid and side energies against those
// thresholds.  Both channels share their block types.
bool choose_mid_side(EncoderContext* ctx) {
    const int32_t sf = ctx->sampling_frequency;
    PsyGranule ms[2][GRANULES];
    int32_t pe_lr = 0, pe_ms = 0;
    for (int gr = 0; gr < GRANULES; ++gr) {
        const int32_t bt = ctx->chan_state[0].block_type[gr];
        const int32_t* l = ctx->chan_work[0].xr[gr];
        const int32_t* r = ctx->chan_work[1].xr[gr];
        const PsyGranule* pl = &ctx->psy[0][gr];
        const PsyGranule* pr = &ctx->psy[1][gr];
        PsyGranule* m = &ms[0][gr];
        PsyGranule* s = &ms[1][gr];
        const bool is_short = bt == 2;
        const uint16_t* t = is_short ? sfb_short_table[sf] : sfb_long_table[sf];
        const int32_t nb = is_short ? SHORT_BANDS : LONG_BANDS;
        for (int32_t w = 0; w < (is_short ? 3 : 1); ++w) {
            // Per band, of a = l + r and d = l - r: (a / sqrt 2)^2 / 256,
            // times 4 for the doubling to come, and the same of d.
            uint64_t em_b[LONG_BANDS], es_b[LONG_BANDS];
            ctx->dsp->psy_ms_band_energy(l + (is_short ? w : 0), r + (is_short ? w : 0), t, nb, is_short ? 3 : 1, em_b,
                                         es_b);
            for (int32_t b = 0; b < nb; ++b) {
                const uint64_t em = em_b[b], es = es_b[b];
                if (is_short) {
                    const int32_t th = pl->thr_s[b][w] < pr->thr_s[b][w] ? pl->thr_s[b][w] : pr->thr_s[b][w];
                    m->energy_s[b][w] = psy_log2_q8(em);
                    s->energy_s[b][w] = psy_log2_q8(es);
                    m->thr_s[b][w] = s->thr_s[b][w] = th;
                } else {
                    const int32_t th = pl->thr_l[b] < pr->thr_l[b] ? pl->thr_l[b] : pr->thr_l[b];
                    m->energy_l[b] = psy_log2_q8(em);
                    s->energy_l[b] = psy_log2_q8(es);
                    m->thr_l[b] = s->thr_l[b] = th;
                }
            }
        }
        const PsyBands bands = {sfb_long_table[sf], sfb_short_table[sf], sf, ctx->dsp, 0, 0, 0};
        m->pe = psy_entropy(m, m, bt, bands);
        s->pe = psy_entropy(s, s, bt, bands);
        pe_ms += m->pe + s->pe;
        pe_lr += pl->pe + pr->pe;
    }
    if (pe_ms >= pe_lr) return false;
    for (int ch = 0; ch < 2; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) ctx->psy[ch][gr] = ms[ch][gr];
    return true;
}

// Bits per bit of perceptual entropy (Q8) of each -V level 0..9, and the
// smallest bitrate (kbit/s) of a frame with any entropy: the entropy alone
// starves tonal and quiet frames (measured).
const int32_t kVbrFloorKbps[10] = {160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
const int32_t kVbrBitsPerPe[10] = {1150, 980, 860, 760, 680, 605, 540, 480, 420, 370};

// The frame's bitrate under ENCODER_RATE_VBR or ENCODER_RATE_ABR: the
// smallest whose main data, with a quarter of the reservoir, covers the
// frame's perceptual entropy times the bits granted per entropy bit (the
// level's, or for the average the controller's).
void choose_frame_bitrate(EncoderContext* ctx) {
    int32_t pe = 0;
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) pe += ctx->psy[ch][gr].pe;
    const PerceptualState* ps = &ctx->percep;
    const int32_t per_pe = ctx->rate.mode == ENCODER_RATE_VBR ? kVbrBitsPerPe[ctx->rate.value] : ps->bits_per_pe_q8;
    const int64_t demand = ((int64_t)pe * per_pe >> 8) - ctx->main_data_begin * 2;
    const int32_t floor_kbps = ctx->rate.mode == ENCODER_RATE_VBR && pe > 0 ? kVbrFloorKbps[ctx->rate.value] : 0;
    int32_t idx = 1;
    for (; idx < top_bitrate_index(ctx); ++idx) {
        const int32_t bytes = frame_bytes_for(ctx, (uint32_t)bitrate_at(ctx, idx));
        if ((int64_t)(bytes - header_bytes(ctx)) * 8 >= demand && bitrate_at(ctx, idx) >= floor_kbps * 1000) break;
    }
    ctx->bitrate_index = (uint8_t)idx;
    ctx->bitrate = (uint32_t)bitrate_at(ctx, idx);
    ctx->frame_bytes = frame_bytes_for(ctx, ctx->bitrate);
    ctx->main_bytes = ctx->frame_bytes - header_bytes(ctx);
}

// The average-bitrate controller after a frame: the bits per entropy bit
// move by 1/64 of their value per frame of accumulated deviation from the
// target (at most 8 frames' worth), within 1/8 .. 8 bits.
void steer_average(EncoderContext* ctx) {
    PerceptualState* ps = &ctx->percep;
    const int64_t frame_target = (int64_t)ctx->rate.value * 1000 * FRAME_SAMPLES / ctx->sample_rate;
    ps->abr_target_bits += frame_target;
    ps->abr_used_bits += (int64_t)ctx->frame_bytes * 8;
    int64_t dev = (ps->abr_target_bits - ps->abr_used_bits) * 4 / frame_target;  // quarter frames
    if (dev > 32) dev = 32;
    if (dev < -32) dev = -32;
    int32_t f = ps->bits_per_pe_q8 + (int32_t)(ps->bits_per_pe_q8 * dev / 256);
    if (f < 32) f = 32;
    if (f > 2048) f = 2048;
    ps->bits_per_pe_q8 = f;
}

// Codes granule gr of channel ch within `grant` bits (no more than a
// granule holds and the frame has left below cap) and adds its bits to the
// frame's; returns noisealloc_granule's excess.  spend_rest: see
// NoiseAllocInput.
int32_t code_granule(EncoderContext* ctx, int ch, int gr, int32_t grant, int32_t cap, int32_t iterations,
                     bool spend_rest) {
    const ChannelState* cs = &ctx->chan_state[ch];
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const bool is_short = cs->block_type[gr] == 2;
    const PsyGranule* psy = &ctx->psy[ch][gr];
    int32_t thr[3 * SHORT_BANDS];
    const int32_t windows = is_short ? 3 : 1;
    for (int32_t k = 0; k < gi->sfb_count * windows; ++k) thr[k] = is_short ? psy->thr_s[k / 3][k % 3] : psy->thr_l[k];
    NoiseAllocInput in = perceptual_granule_input(ctx, ch, gr, thr);
    int32_t budget = grant;
    if (budget > kMaxPart23) budget = kMaxPart23;
    cap = granule_cap_bits(ctx, gr, cap, ctx->main_bytes);
    if (budget > cap - ctx->frame_bits) budget = cap - ctx->frame_bits;
    if (budget < 0) budget = 0;
    in.budget = budget;
    // Where the full band is coded, granules of block switching (start,
    // short, stop) take at least kSwitchIterations: the attack and the
    // granules beside it need more amplification steps than the fast levels
    // give (measured: castanets at 320 kbit/s q8 -0.27 -> -0.20; at 128
    // kbit/s it cost rock 0.07 at q8 and q8 time).
    if (cs->block_type[gr] != 0 && iterations < kSwitchIterations && lowpass_hz(ctx) == kFullBandHz)
        iterations = kSwitchIterations;
    in.iterations = iterations;
    in.spend_rest = spend_rest;
    const int32_t over = noisealloc_granule(ctx->dsp, &in, gi, ctx->xr_pow, &ctx->percep.last_gain[ch]);
    ctx->frame_bits += gi->part2_3_length;
    if (gr == 1) memcpy(ctx->granules[ch][0].scfsi, gi->scfsi, sizeof(gi->scfsi));
    else memset(gi->scfsi, 0, sizeof(gi->scfsi));
    return over;
}

}  // namespace

NoiseAllocInput perceptual_granule_input(EncoderContext* ctx, int ch, int gr, const int32_t* thr) {
    const ChannelState* cs = &ctx->chan_state[ch];
    NoiseAllocInput in;
    in.cs = cs;
    in.gr = gr;
    in.blk = granule_block(cs, gr, sfb_long_table[ctx->sampling_frequency]);
    in.xr = ctx->chan_work[ch].xr[gr];
    in.thr = thr;
    in.gr0 = gr == 1 && cs->block_type[gr] != 2 && cs->block_type[0] != 2 && !low_rate(ctx) ? &ctx->granules[ch][0]
                                                                                              : nullptr;
    in.low_rate = low_rate(ctx);
    in.budget = 0;
    in.iterations = 0;
    return in;
}

int32_t perceptual_low_margin(const EncoderContext* ctx) {
    return lowpass_hz(ctx) == kFullBandHz ? kLowMarginFullBand : 0;
}

int32_t perceptual_outer_iterations(int32_t level) {
    return kOuterIterations[level < 0 ? 0 : level > 8 ? 8 : level];
}

void perceptual_reorder_short_granules(EncoderContext* ctx) {
    for (int ch = 0; ch < ctx->channels; ++ch) {
        const ChannelState* cs = &ctx->chan_state[ch];
        for (int gr = 0; gr < GRANULES; ++gr)
            if (cs->block_type[gr] == 2) reorder_short_granule(ctx->chan_work[ch].xr[gr], cs->sfb_table[gr], ctx->granules[ch][gr].sfb_count);
    }
}

void perceptual_reset(EncoderContext* ctx) {
    PerceptualState* p = &ctx->percep;
    for (int32_t ch = 0; ch < MAX_CHANNELS; ++ch) {
        psy_reset_channel(&p->psy[ch]);
        p->last_gain[ch] = 0;
    }
    p->pe_avg = 0;
    p->bits_per_pe_q8 = 256;
    p->abr_target_bits = 0;
    p->abr_used_bits = 0;
    memset(p->pcm_full, 0, sizeof(p->pcm_full));
}

void perceptual_block_type(EncoderContext* ctx, int gr) {
    const int16_t* hist[MAX_CHANNELS];
    for (int ch = 0; ch < ctx->channels; ++ch) hist[ch] = ctx->chan_work[ch].pcm_history;
    const bool transient = psy_attack_entropy(hist, ctx->channels) >= PSY_SWITCH_PE ||
                           (strictest_vbr(ctx) && psy_release_entropy(hist, ctx->channels) >= PSY_SWITCH_PE);
    // The reference's sequence, with its rule that a short block needs the
    // reservoir's 900 bits.
    blockswitch_sequence(&ctx->chan_state[0], gr, transient, ctx->bit_pool);
}

void perceptual_decisions(EncoderContext* ctx) {
    const int nch = ctx->channels;
    const bool by_model = ctx->rate.mode != ENCODER_RATE_CONFIG;
    const bool short_control = lowpass_hz(ctx) == kFullBandHz && (!by_model || strictest_vbr(ctx));
    const PsyBands bands = {sfb_long_table[ctx->sampling_frequency], sfb_short_table[ctx->sampling_frequency],
                            ctx->sampling_frequency, ctx->dsp,
                            perceptual_low_margin(ctx),
                            short_control ? kShortMarginFullBand : 0, short_control};
    if (ctx->vbr && !by_model) {
        int32_t fmax = 0;
        for (int ch = 0; ch < nch; ++ch)
            for (int gr = 0; gr < GRANULES; ++gr) {
                const int32_t f = band_noise_fraction(ctx->dsp, &ctx->chan_work[ch], &ctx->chan_state[ch], gr);
                ctx->noise_fraction[ch][gr] = f;
                if (f > fmax) fmax = f;
            }
        ctx->noise_fraction_max = fmax;
        choose_vbr_bitrate(ctx);
        ctx->frame_size_ring[ctx->side_write] = ctx->frame_bytes;
    }
    // The low-pass, and the model on the left/right (or mono) spectra; they
    // are doubled only at the end, so the energies are raised by 6 dB.
    for (int ch = 0; ch < nch; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) {
            const ChannelState* cs = &ctx->chan_state[ch];
            GranuleInfo* gi = &ctx->granules[ch][gr];
            int32_t edge;
            gi->sfb_count = lowpass_bands(ctx, cs, gr, &edge);
            int32_t* x = ctx->chan_work[ch].xr[gr];
            const int32_t end = edge * (cs->block_type[gr] == 2 ? 3 : 1);
            for (int k = end; k < GRANULE_SAMPLES; ++k) x[k] = 0;
            psy_analyse_granule(x, 512, cs->block_type[gr], bands, &ctx->percep.psy[ch], &ctx->psy[ch][gr]);
        }
    ctx->channel_share[0] = ctx->channel_share[1] = 0x40000000;
    ctx->mode_extension = 0;
    if (ctx->mode == 1 && nch == 2 && choose_mid_side(ctx)) {
        ctx->mode_extension = 2;
        apply_mid_side(ctx->dsp, ctx->chan_state, ctx->chan_work, ctx->ms_share, ctx->channel_share);
    }
    if (by_model) {
        choose_frame_bitrate(ctx);
        ctx->frame_size_ring[ctx->side_write] = ctx->frame_bytes;
    }
    driver_regain_halving(ctx);
}

void perceptual_frame(EncoderContext* ctx) {
    const int nch = ctx->channels;
    const int32_t iterations = perceptual_outer_iterations(ctx->quality_level);
    ctx->frame_bits = 0;
    ctx->stuffing_bits = 0;

    // What the frame may take: the reservoir plus its own main-data area,
    // no more than the assembly's staging area; what it must take so that
    // the reservoir does not overflow.
    const int32_t pool = ctx->main_data_begin * 8;
    int32_t cap_bytes = ctx->main_data_begin + ctx->main_bytes;
    if (cap_bytes > MAIN_STAGING_BYTES) cap_bytes = MAIN_STAGING_BYTES;
    const int32_t cap = cap_bytes * 8;
    const int32_t mean = ctx->main_bytes * 8;
    const int32_t reservoir = reservoir_max(ctx);
    int32_t floor_bits = (ctx->main_data_begin + ctx->main_bytes - reservoir) * 8;
    if (floor_bits < 0) floor_bits = 0;

    // Bits by perceptual demand: the frame's entropy against its running
    // mean moves the grant around the mean, spending from the reservoir up
    // to all of it (measured: half of it starved the granules after an attack)
    // and saving while it has room.
    int32_t pe_frame = 0;
    for (int ch = 0; ch < nch; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) pe_frame += ctx->psy[ch][gr].pe;
    PerceptualState* ps = &ctx->percep;
    if (ps->pe_avg <= 0) ps->pe_avg = pe_frame > 0 ? pe_frame : 1;
    // Half the entropy's deviation (measured: the whole deviation starves
    // dense music; none starves attacks and speech).
    int64_t demand = (int64_t)mean * pe_frame / ps->pe_avg;
    if (demand > 4 * (int64_t)cap) demand = 4 * (int64_t)cap;
    int32_t target = mean + (int32_t)(demand - mean) / 2;
    // A frame sized by its entropy takes its own size.
    if (ctx->rate.mode != ENCODER_RATE_CONFIG) target = mean;
    ps->pe_avg += (pe_frame - ps->pe_avg) / 16;
    if (ps->pe_avg <= 0) ps->pe_avg = 1;
    const int32_t spend_max = mean + pool;
    int32_t save_room = reservoir * 8 - pool;
    if (save_room < 0) save_room = 0;
    int32_t save_max = mean / 6 < save_room ? mean / 6 : save_room;
    if (target > spend_max) target = spend_max;
    if (target < mean - save_max) target = mean - save_max;
    // Near a full reservoir, aim a little above what it must take: a
    // granule falls short of its grant by up to a quantizer step, and what
    // the frame falls short of the floor is stuffed.
    if (target < floor_bits + mean / 32 && floor_bits > 0) target = floor_bits + mean / 32;
    if (target > cap) target = cap;

    perceptual_reorder_short_granules(ctx);

    // Shares of the target by each granule's entropy, with a floor of an
    // eighth of the mean so that quiet granules keep a little.
    const int32_t n = nch * GRANULES;
    const int32_t base = mean / (8 * n);
    int64_t weight_sum = 0;
    for (int ch = 0; ch < nch; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) weight_sum += ctx->psy[ch][gr].pe + base;

    // The spectra and search starts as they are before coding, for a second
    // coding.
    for (int ch = 0; ch < nch; ++ch) memcpy(ctx->rate_xr_copy[ch], ctx->chan_work[ch].xr, sizeof(ctx->rate_xr_copy[ch]));
    int32_t start_gain[MAX_CHANNELS];
    memcpy(start_gain, ctx->percep.last_gain, sizeof(start_gain));

    int32_t over[MAX_CHANNELS][GRANULES], used[MAX_CHANNELS][GRANULES];
    int32_t granted_so_far = 0;
    for (int gr = 0; gr < GRANULES; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            granted_so_far += (int32_t)((int64_t)target * (ctx->psy[ch][gr].pe + base) / weight_sum);
            over[ch][gr] = code_granule(ctx, ch, gr, granted_so_far - ctx->frame_bits, cap, iterations, false);
            used[ch][gr] = ctx->granules[ch][gr].part2_3_length;
        }

    // No frame stuffs bits while one of its bands is above its allowed
    // noise: the bits the reservoir cannot keep go to the granules still
    // over, in a second coding of the frame (each other granule gets the
    // bits it took), with twice the level's outer iterations and the
    // remainder spent on the bands over.  What still cannot be spent is
    // stuffed.
    const int32_t floor_bytes = ctx->main_data_begin + ctx->main_bytes - reservoir;
    bool any_over = false;
    for (int ch = 0; ch < nch; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) any_over = any_over || over[ch][gr] > 0;
    for (int32_t pass = 0; pass < kSecondCodings && any_over && (ctx->frame_bits + 7) / 8 < floor_bytes; ++pass) {
        int32_t pending = floor_bytes * 8 - ctx->frame_bits;
        int32_t waiting = 0;
        for (int ch = 0; ch < nch; ++ch)
            for (int gr = 0; gr < GRANULES; ++gr) waiting += over[ch][gr] > 0;
        for (int ch = 0; ch < nch; ++ch) memcpy(ctx->chan_work[ch].xr, ctx->rate_xr_copy[ch], sizeof(ctx->rate_xr_copy[ch]));
        memcpy(ctx->percep.last_gain, start_gain, sizeof(start_gain));
        ctx->frame_bits = 0;
        any_over = false;
        for (int gr = 0; gr < GRANULES; ++gr)
            for (int ch = 0; ch < nch; ++ch) {
                int32_t budget = used[ch][gr];
                if (over[ch][gr] > 0 && waiting > 0) budget += pending / waiting--;
                over[ch][gr] = code_granule(ctx, ch, gr, budget, cap, 2 * iterations, true);
                pending -= ctx->granules[ch][gr].part2_3_length - used[ch][gr];
                used[ch][gr] = ctx->granules[ch][gr].part2_3_length;
                any_over = any_over || over[ch][gr] > 0;
            }
    }
    // Counted for the measurements: a frame that still stuffs while a
    // granule with a band over could have held the stuffed bits: it stays
    // under the 12-bit limit with them, and they exceed a sixteenth of its
    // bits (about what the next finer quantizer step takes; fewer cannot be
    // spent).
    if ((ctx->frame_bits + 7) / 8 < floor_bytes) {
        const int32_t stuffed = floor_bytes * 8 - ctx->frame_bits;
        bool counted = false;
        for (int ch = 0; ch < nch; ++ch)
            for (int gr = 0; gr < GRANULES; ++gr) {
                const int32_t len = ctx->granules[ch][gr].part2_3_length;
                counted = counted || (over[ch][gr] > 0 && len + stuffed <= kMaxPart23 && stuffed * 16 > len);
            }
        if (counted) ++ctx->stuffed_over_frames;
    }
    if (ctx->rate.mode == ENCODER_RATE_ABR) steer_average(ctx);
    // The block-type decision reads bit_pool: the reservoir after this frame.
    ctx->bit_pool = pool + mean - ctx->frame_bits;
}

}  // namespace mp3
