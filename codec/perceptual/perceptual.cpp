// The perceptual encoder's frame driver (quality levels 0..8), after the
// analysis and before the assembly, in this order (perceptual_encode_frame):
// the configured per-frame variable bitrate's frame size; the low-pass and
// the psychoacoustic model of every granule (model_frame); mid/side by
// perceptual entropy (stereo_frame); then either the rate modes' frame
// (perceptual/ratemode.cpp: sized by its noise target) or the constant
// bitrate's (perceptual_frame): the frame's bit account and grant, the
// grant's shares coded granule by granule by the noise allocation of
// coding/noisealloc, and a second coding rather than stuffing.
#include <string.h>

#include "analysis/blockswitch.h"
#include "base/fixedpoint.h"
#include "analysis/psymodel.h"
#include "coding/midside.h"
#include "coding/noisealloc.h"
#include "coding/ratecontrol.h"
#include "coding/tables.h"
#include "frame/context.h"
#include "frame/driver.h"
#include "frame/ratemode.h"

namespace mp3 {

namespace {


// Second codings of a frame whose bits would be stuffed while a band is
// over its allowed noise, and their outer iterations as a multiple of the
// level's.
constexpr int32_t kSecondCodings = 2;
constexpr int32_t kSecondIterations = 2;

// The constant bitrate's grant (frame_grant_bits): the share of the
// entropy's deviation it follows (1/2), the demand's bound in frames' caps,
// the frames of the entropy's running mean, the most saved per frame (1/6
// of the mean), the aim above a full reservoir's floor (1/32 of the mean),
// and each granule's share floor (1/8 of the mean over the granules).
constexpr int32_t kDemandShareDen = 2;
constexpr int32_t kDemandMaxCaps = 4;
constexpr int32_t kEntropyMeanFrames = 16;
constexpr int32_t kSaveMaxDen = 6;
constexpr int32_t kFloorMarginDen = 32;
constexpr int32_t kShareFloorDen = 8;
// Attacks under the constant bitrate (MPEG-1 rates): a frame holding a
// short granule whose attack rises out of quiet (attack entropy of at
// least kQuietAttackPe bits; attacks within dense music stay far below)
// follows kShortDemandMul times its entropy's deviation above the mean
// (the short windows' noise spreads before the attack, and the quiet
// there masks little), and a frame without a short granule spends only
// the reservoir above 1/kAttackReserveDen of its largest, kept for the
// next attack; where a frame's own area is at most kAttackFrameMaxReservoirs
// times the reservoir's largest (above, the reserve holds too little of a
// frame to matter and costs the long frames more).
constexpr int32_t kShortDemandMul = 4;
constexpr int32_t kAttackReserveDen = 2;
constexpr int32_t kAttackFrameMaxReservoirs = 2;
constexpr int32_t kQuietAttackPe = 256;
constexpr int32_t kAttackBandShorts = 2;
// The least bitrate, kbit/s, at which those granules take the table's band:
// below it the lines above the constant bitrate's band cost the attack's
// lower bands more than the ringing they stop.
constexpr int32_t kAttackBandMinKbps = 128;

// Outer-loop iterations by quality level 0..8, and the least a granule of
// block switching takes where the full band is coded (code_granule).  Few
// even at level 0: past about 8 amplifications the noise spread over the
// bands costs more than it gains (docs/tuning.md).
const int32_t kOuterIterations[9] = {8, 7, 6, 5, 4, 3, 2, 2, 1};
constexpr int32_t kSwitchIterations = 8;

// Low-pass by bitrate (kbit/s of the frame times 10/9, a mono frame's times
// 50/27): the highest frequency coded, Hz; the widest band that still wins
// at each bitrate (docs/tuning.md).
struct LowPass {
    int32_t kbps;
    int32_t hz;
};
// The first three entries serve the low sampling rates' smallest bitrates
// only (8 kbit/s two channels, 8 mono, 16 two channels: lame's bands there).
const LowPass kLowPass[] = {{9, 2000},   {15, 3000},  {18, 3700},   {24, 7000},   {32, 9000},   {40, 11000},
                            {48, 12500}, {56, 14000}, {64, 15000},  {80, 16500},  {96, 17500},  {112, 18500},
                            {128, 19500}, {160, 20500}};
constexpr int32_t kFullBandHz = 24000;
// Above the table's bitrates the full band is coded, and the model's low
// bands take a stricter threshold: the bits are there for the clicks and
// attacks that the plain threshold lets through (L8, 12 dB).
constexpr int32_t kLowMarginFullBand = 1024;
// And, at a constant bitrate, short windows a threshold lower by this (L8,
// 6 dB) and bounded by twice the window before, against pre-echo.  Not
// under -V (but -V 0), whose targets lower short granules themselves.
constexpr int32_t kShortMarginFullBand = 512;
// Not from kShortMarginTopKbps up at a constant bitrate: there the short
// windows' noise is already far under the attack, and the margin's bits
// are missed by the long granules beside it.
constexpr int32_t kShortMarginTopKbps = 256;
// -V 0 keeps both, and switches to short blocks on releases (a sound cut
// off into near-silence) as well as attacks: the strictest level spends on
// transients what the others leave (docs/tuning.md).
inline bool strictest_vbr(const EncoderContext* ctx) {
    return ctx->rate.mode == ENCODER_RATE_VBR && ctx->rate.value == 0;
}
// The low sampling rates take both (margin and bound where the constant
// bitrate's full band would) and the releases: a granule spans 36 to 72 ms
// there, and speech's onsets and pauses spread a long window's noise over
// the silence beside them (docs/tuning.md).
inline bool releases_switch(const EncoderContext* ctx) { return strictest_vbr(ctx) || low_rate(ctx); }
// At the 2.5 rates a drop of 18 dB (L8) into silence is a release as well:
// a detector block spans 5 to 8 ms there, over which a word's end still
// fades, and the pause after the word shows a long window's noise
// (docs/tuning.md).
constexpr int32_t kReleaseToSilence25 = 1536;
// The highest low-pass of -V and --abr at 48 kHz, Hz: the lines above it
// cost those modes more than they give there.
constexpr int32_t kVbrLowPass48k = 21500;
// At 8 to 12 kHz the band ends at 45 % of the rate (3600 Hz at 8 kHz): the
// lines above cost speech at those rates more than they give (docs/tuning.md).
constexpr int32_t kBandPercent25 = 45;
// The bitrate a -V level's low-pass follows: kVbrTopKbps at -V 0,
// kVbrKbpsPerLevel less per level.
constexpr int32_t kVbrTopKbps = 256, kVbrKbpsPerLevel = 16;
// The constant bitrate's band at 44.1 and 48 kHz up to kCbrBandTopKbps is
// at most kCbrBandHz: the lines above it cost the bands below more than
// they give there (docs/tuning.md).  The margins of a bitrate above the
// table's still apply (lowpass_hz keeps the table's band).
constexpr int32_t kCbrBandHz = 18500;
constexpr int32_t kCbrBandTopKbps = 192;
// The constant bitrate's lean toward mid/side, percent of the left/right
// entropy mid/side may exceed and still be taken: kMidSideLeanPerKbps
// (in eighths) per kbit/s below kMidSideLeanTopKbps, from
// kMidSideLeanLowKbps (where it is largest) up.  The entropy counts the bits
// that reach the thresholds; below that bitrate the frames do not reach
// them, and mid/side, which gathers the channels' common energy into one,
// leaves less noise for the same bits (docs/tuning.md).
constexpr int32_t kMidSideLeanTopKbps = 160, kMidSideLeanLowKbps = 96, kMidSideLeanPerKbps = 5;
// The table's bitrate of a stream's: kbit/s times 30/27 (10/9) for two
// channels, 50/27 for one.
constexpr int32_t kLowPassStereo = 30, kLowPassMono = 50, kLowPassDen = 27;
// The model's energies of the spectra before their doubling
// (driver_regain_halving) raised by 6 dB, L8.
constexpr int32_t kHalvedLevel = 512;

// The low-pass of the stream's bitrate (or -V level or average), Hz.
int32_t lowpass_hz(const EncoderContext* ctx) {
    // Variable bitrates: by the -V level or the average asked for, not by
    // the frame's own bitrate.
    const int32_t base = ctx->rate.mode == ENCODER_RATE_VBR   ? kVbrTopKbps - kVbrKbpsPerLevel * ctx->rate.value
                         : ctx->rate.mode == ENCODER_RATE_ABR ? ctx->rate.value
                                                              : (int32_t)(ctx->bitrate / 1000u);
    const int32_t kbps = base * (ctx->channels == 1 ? kLowPassMono : kLowPassStereo) / kLowPassDen;
    int32_t hz = kFullBandHz;
    for (const LowPass& l : kLowPass)
        if (kbps <= l.kbps) {
            hz = l.hz;
            break;
        }
    // -V and --abr: at most kVbrLowPass48k at 48 kHz, where the lines above
    // it cost more than they give (at 44.1 kHz the full band wins).
    if (ctx->rate.mode != ENCODER_RATE_CONFIG && ctx->sample_rate == 48000 && hz > kVbrLowPass48k) hz = kVbrLowPass48k;
    // The 2.5 extension's rates: at most kBandPercent25 % of the rate.
    const int32_t top25 = (int32_t)ctx->sample_rate * kBandPercent25 / 100;
    if (ctx->sampling_frequency >= RATE_INDEX_25 && hz > top25) hz = top25;
    return hz;
}

// The low-pass of a granule: the coded bands (those with a line below the
// cut-off) and the first line cut (per window for short blocks).
// The highest frequency a granule codes, Hz: the low-pass, and at a
// constant bitrate at most kCbrBandHz where it applies.
int32_t coded_band_hz(const EncoderContext* ctx) {
    const int32_t hz = lowpass_hz(ctx);
    const bool capped = ctx->rate.mode == ENCODER_RATE_CONFIG && ctx->sample_rate >= 44100 &&
                        (int32_t)(ctx->bitrate / 1000u) <= kCbrBandTopKbps;
    return capped && hz > kCbrBandHz ? kCbrBandHz : hz;
}

int32_t lowpass_bands(const EncoderContext* ctx, const ChannelState* cs, int32_t gr, int32_t* edge_line) {
    const bool is_short = cs->block_type[gr] == BLOCK_SHORT;
    // The first kAttackBandShorts short granules of an attack out of quiet
    // code the table's band: cut, the attack's lines above the band ring
    // over the short window, before the attack too.
    const PerceptualState* p = &ctx->percep;
    const bool attack_band =
        is_short && p->short_attack_pe[gr] >= kQuietAttackPe && p->short_run[gr] <= kAttackBandShorts &&
        (int32_t)(ctx->bitrate / 1000u) >= kAttackBandMinKbps;
    const int32_t hz = attack_band ? lowpass_hz(ctx) : coded_band_hz(ctx);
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

// The lean toward mid/side of the stream's bitrate, percent (0 outside the
// constant bitrate's 96..160 kbit/s at 32 to 48 kHz).
int32_t mid_side_lean(const EncoderContext* ctx) {
    const int32_t kbps = (int32_t)(ctx->bitrate / 1000u);
    if (ctx->rate.mode != ENCODER_RATE_CONFIG || low_rate(ctx) || kbps < kMidSideLeanLowKbps || kbps >= kMidSideLeanTopKbps)
        return 0;
    return (kMidSideLeanTopKbps - kbps) * kMidSideLeanPerKbps / 8;
}

// Mid/side when it costs less perceptual entropy than left/right (by the
// bitrate's lean, mid_side_lean): both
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
        const bool is_short = bt == BLOCK_SHORT;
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
    if ((int64_t)pe_ms * 100 >= (int64_t)pe_lr * (100 + mid_side_lean(ctx))) return false;
    for (int ch = 0; ch < 2; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) ctx->psy[ch][gr] = ms[ch][gr];
    return true;
}

// Codes granule gr of channel ch within `grant` bits (no more than a
// granule holds and the frame has left below cap_bits) and adds its bits to the
// frame's; returns noisealloc_granule's excess.  spend_rest: see
// NoiseAllocInput.
int32_t code_granule(EncoderContext* ctx, int ch, int gr, int32_t grant, int32_t cap_bits, int32_t iterations,
                     bool spend_rest) {
    const ChannelState* cs = &ctx->chan_state[ch];
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const bool is_short = cs->block_type[gr] == BLOCK_SHORT;
    const PsyGranule* psy = &ctx->psy[ch][gr];
    int32_t thr[3 * SHORT_BANDS];
    const int32_t windows = is_short ? 3 : 1;
    for (int32_t k = 0; k < gi->sfb_count * windows; ++k) thr[k] = is_short ? psy->thr_s[k / 3][k % 3] : psy->thr_l[k];
    NoiseAllocInput in = perceptual_granule_input(ctx, ch, gr, thr);
    int32_t budget = grant;
    if (budget > kMaxPart23) budget = kMaxPart23;
    cap_bits = granule_cap_bits(ctx, gr, cap_bits, ctx->main_bytes);
    if (budget > cap_bits - ctx->frame_bits) budget = cap_bits - ctx->frame_bits;
    if (budget < 0) budget = 0;
    in.budget = budget;
    // Where the full band is coded, granules of block switching (start,
    // short, stop) take at least kSwitchIterations: the attack and the
    // granules beside it need more amplification steps than the fast levels
    // give (where the band is cut it costs more than it gives).
    // Trials past the default level's count (at this call's scale) must
    // lower the noise clearly to be kept: the levels above it search further
    // without moving noise between bands for a small gain.
    int32_t plain = iterations * kOuterIterations[ENCODER_QUALITY_DEFAULT] / perceptual_outer_iterations(ctx->quality_level);
    if (plain > iterations) plain = iterations;
    if (cs->block_type[gr] != BLOCK_NORMAL && iterations < kSwitchIterations && lowpass_hz(ctx) == kFullBandHz)
        iterations = kSwitchIterations;
    if (cs->block_type[gr] != BLOCK_NORMAL && plain < kSwitchIterations && lowpass_hz(ctx) == kFullBandHz)
        plain = kSwitchIterations;
    in.iterations = iterations;
    in.plain_iterations = plain;
    in.spend_rest = spend_rest;
    const int32_t over = noisealloc_granule(ctx->dsp, &in, gi, ctx->xr_pow, &ctx->percep.last_gain[ch]);
    perceptual_account_granule(ctx, ch, gr);
    return over;
}

}  // namespace

NoiseAllocInput perceptual_granule_input(EncoderContext* ctx, int ch, int gr, const int32_t* thr) {
    const ChannelState* cs = &ctx->chan_state[ch];
    NoiseAllocInput in;
    in.cs = cs;
    in.gr = gr;
    in.blk = granule_block(cs, gr, sfb_long_table[ctx->sampling_frequency]);
    in.blk.all_tables = 1;  // the reference keeps its table choice; these levels take the shortest
    in.xr = ctx->chan_work[ch].xr[gr];
    in.thr = thr;
    // scfsi: granule 1 of two long ones, in MPEG-1 frames (a low rate's
    // frame has one granule).
    const bool share = gr == 1 && cs->block_type[gr] != BLOCK_SHORT && cs->block_type[0] != BLOCK_SHORT && !low_rate(ctx);
    in.gr0 = share ? &ctx->granules[ch][0] : nullptr;
    in.low_rate = low_rate(ctx);
    in.budget = 0;
    in.iterations = 0;
    in.plain_iterations = INT32_MAX;
    return in;
}

int32_t perceptual_low_margin(const EncoderContext* ctx) {
    return lowpass_hz(ctx) == kFullBandHz ? kLowMarginFullBand : 0;
}

int32_t perceptual_outer_iterations(int32_t level) {
    return kOuterIterations[clamp_i32(level, 0, 8)];
}

void perceptual_reorder_short_granules(EncoderContext* ctx) {
    for (int ch = 0; ch < ctx->channels; ++ch) {
        const ChannelState* cs = &ctx->chan_state[ch];
        for (int gr = 0; gr < GRANULES; ++gr)
            if (cs->block_type[gr] == BLOCK_SHORT) reorder_short_granule(ctx->chan_work[ch].xr[gr], cs->sfb_table[gr], ctx->granules[ch][gr].sfb_count);
    }
}

void perceptual_reset(EncoderContext* ctx) {
    PerceptualState* p = &ctx->percep;
    for (int32_t ch = 0; ch < MAX_CHANNELS; ++ch) {
        psy_reset_channel(&p->psy[ch]);
        p->last_gain[ch] = 0;
    }
    p->pe_avg = 0;
    p->short_hold = 0;
    p->attack_pe_last = 0;
    p->short_attack_pe[0] = p->short_attack_pe[1] = 0;
    p->short_run[0] = p->short_run[1] = 0;
    p->quiet_switch[0] = p->quiet_switch[1] = 0;
    memset(p->pcm_full, 0, sizeof(p->pcm_full));
}

void perceptual_block_type(EncoderContext* ctx, int gr) {
    const int16_t* hist[MAX_CHANNELS];
    for (int ch = 0; ch < ctx->channels; ++ch) hist[ch] = ctx->chan_work[ch].pcm_history;
    int32_t late;
    const int32_t attack_pe = psy_attack_entropy(hist, ctx->channels, &late);
    const bool transient = attack_pe >= PSY_SWITCH_PE || ctx->percep.short_hold ||
                           (releases_switch(ctx) &&
                            psy_release_entropy(hist, ctx->channels,
                                                ctx->sampling_frequency >= RATE_INDEX_25 ? kReleaseToSilence25
                                                                                         : PSY_RELEASE_DROP) >= PSY_SWITCH_PE);
    // The reference's sequence.  A late attack keeps the granule after the
    // next one short as well, and a needed short block is taken (rate control
    // finds its bits), never turned into a stop block; but the MPEG-2 rates
    // (16 to 24 kHz) keep the reference's sequence and reservoir rule: their
    // short windows of 192 lines resolve voiced speech's harmonics too coarsely
    // (docs/tuning.md).  The 2.5 rates' short windows span 16 to 24 ms, and
    // their long granules spread a word's noise over the pause after it.
    const bool keep_reference = low_rate(ctx) && ctx->sampling_frequency < RATE_INDEX_25;
    ctx->percep.short_hold = !keep_reference && late >= PSY_SWITCH_PE;
    blockswitch_sequence(&ctx->chan_state[0], gr, transient,
                         !keep_reference || blockswitch_pool_allows_short(ctx->bit_pool));
    // A short granule covers the attack the decision before it measured.
    PerceptualState* p = &ctx->percep;
    const bool is_short = ctx->chan_state[0].block_type[gr] == BLOCK_SHORT;
    p->short_attack_pe[gr] = is_short ? p->attack_pe_last : 0;
    p->short_run[gr] = is_short ? p->short_run[(gr + GRANULES - 1) % GRANULES] + 1 : 0;
    // A start block opens the switch of the attack it measured; the first
    // kAttackBandShorts short granules and the stop block after them
    // continue it (a long run of short granules is dense, not an attack).
    const int32_t type = ctx->chan_state[0].block_type[gr];
    const bool before = p->quiet_switch[(gr + GRANULES - 1) % GRANULES] != 0;
    p->quiet_switch[gr] = type == BLOCK_START ? attack_pe >= kQuietAttackPe
                          : type == BLOCK_SHORT
                              ? p->short_run[gr] <= kAttackBandShorts && (before || p->short_attack_pe[gr] >= kQuietAttackPe)
                          : type == BLOCK_STOP ? before
                                               : 0;
    p->attack_pe_last = attack_pe;
}

namespace {

// The low-pass, and the model on the left/right (or mono) spectra; they
// are doubled only at the end, so the energies are raised by 6 dB.
void model_frame(EncoderContext* ctx) {
    const bool by_model = ctx->rate.mode != ENCODER_RATE_CONFIG;
    const bool short_control = (lowpass_hz(ctx) == kFullBandHz || low_rate(ctx)) && (!by_model || strictest_vbr(ctx));
    const bool short_margin = short_control && (by_model || (int32_t)(ctx->bitrate / 1000u) < kShortMarginTopKbps);
    const PsyBands bands = {sfb_long_table[ctx->sampling_frequency], sfb_short_table[ctx->sampling_frequency],
                            ctx->sampling_frequency, ctx->dsp,
                            perceptual_low_margin(ctx),
                            short_margin ? kShortMarginFullBand : 0, short_control};
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) {
            const ChannelState* cs = &ctx->chan_state[ch];
            GranuleInfo* gi = &ctx->granules[ch][gr];
            int32_t edge;
            gi->sfb_count = lowpass_bands(ctx, cs, gr, &edge);
            int32_t* x = ctx->chan_work[ch].xr[gr];
            const int32_t end = edge * (cs->block_type[gr] == BLOCK_SHORT ? 3 : 1);
            for (int k = end; k < GRANULE_SAMPLES; ++k) x[k] = 0;
            psy_analyse_granule(x, kHalvedLevel, cs->block_type[gr], bands, &ctx->percep.psy[ch], &ctx->psy[ch][gr]);
        }
}

// The stereo decision: mid/side on a joint-stereo frame whose entropy it
// lowers (choose_mid_side).
void stereo_frame(EncoderContext* ctx) {
    ctx->channel_share[0] = ctx->channel_share[1] = 0x40000000;
    ctx->mode_extension = MODE_EXT_NONE;
    if (ctx->mode == MODE_JOINT_STEREO && ctx->channels == 2 && choose_mid_side(ctx)) {
        ctx->mode_extension = MODE_EXT_MS;
        apply_mid_side(ctx->dsp, ctx->chan_state, ctx->chan_work, ctx->ms_share, ctx->channel_share);
    }
}

// The frame's bit account under the constant bitrate, bits.
struct FrameBits {
    int32_t pool_bits;    // the reservoir the frame may spend (main_data_begin)
    int32_t mean_bits;    // the frame's own main-data area
    int32_t cap_bits;     // the most it may take: both, no more than the assembly's staging area
    int32_t floor_bytes;  // the least it must take so that the reservoir does not overflow (>= 0)
};

FrameBits frame_bit_account(const EncoderContext* ctx) {
    FrameBits fb;
    fb.pool_bits = ctx->main_data_begin * 8;
    fb.mean_bits = ctx->main_bytes * 8;
    int32_t cap_bytes = ctx->main_data_begin + ctx->main_bytes;
    if (cap_bytes > MAIN_STAGING_BYTES) cap_bytes = MAIN_STAGING_BYTES;
    fb.cap_bits = cap_bytes * 8;
    fb.floor_bytes = ctx->main_data_begin + ctx->main_bytes - reservoir_max(ctx);
    if (fb.floor_bytes < 0) fb.floor_bytes = 0;
    return fb;
}

// The frame's perceptual entropy, bits.
int32_t frame_entropy(const EncoderContext* ctx) {
    int32_t pe = 0;
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) pe += ctx->psy[ch][gr].pe;
    return pe;
}

// Whether channel 0 (whose block types both channels share) has a short
// granule in the frame.
bool frame_holds_short(const EncoderContext* ctx) {
    for (int gr = 0; gr < GRANULES; ++gr)
        if (ctx->chan_state[0].block_type[gr] == BLOCK_SHORT) return true;
    return false;
}

// Whether a short granule of the frame covers an attack out of quiet.
bool frame_holds_quiet_attack(const EncoderContext* ctx) {
    for (int gr = 0; gr < GRANULES; ++gr)
        if (ctx->percep.short_attack_pe[gr] >= kQuietAttackPe) return true;
    return false;
}

// The frame's bit grant by perceptual demand: the frame's entropy against
// its running mean moves the grant around the mean, spending from the
// reservoir up to all of it (less starves the granules after an attack) and
// saving while it has room; at the MPEG-1 rates a frame with an attack out
// of quiet follows more of its demand, and frames without a short granule
// keep a reserve for it.  Updates the running mean.
int32_t frame_grant_bits(EncoderContext* ctx, const FrameBits& fb) {
    const int32_t mean = fb.mean_bits;
    const int32_t pe_frame = frame_entropy(ctx);
    PerceptualState* ps = &ctx->percep;
    if (ps->pe_avg <= 0) ps->pe_avg = pe_frame > 0 ? pe_frame : 1;
    // The demand, at most kDemandMaxCaps times what the frame may take;
    // the grant follows the share kDemandShareDen of its deviation (the
    // whole starves dense music, none attacks and speech).
    int64_t demand = (int64_t)mean * pe_frame / ps->pe_avg;
    if (demand > kDemandMaxCaps * (int64_t)fb.cap_bits) demand = kDemandMaxCaps * (int64_t)fb.cap_bits;
    int32_t target = mean + (int32_t)(demand - mean) / kDemandShareDen;
    int32_t spend_max = mean + fb.pool_bits;
    if (!low_rate(ctx) && fb.mean_bits <= kAttackFrameMaxReservoirs * reservoir_max(ctx) * 8) {
        const int32_t reserve = reservoir_max(ctx) * 8 / kAttackReserveDen;
        if (frame_holds_short(ctx)) {
            if (demand > mean && frame_holds_quiet_attack(ctx))
                target = mean + (int32_t)((demand - mean) * kShortDemandMul);
        } else {
            spend_max = fb.pool_bits > reserve ? mean + fb.pool_bits - reserve : mean;
        }
    }
    // A frame sized by its entropy takes its own size.
    if (ctx->rate.mode != ENCODER_RATE_CONFIG) target = mean;
    ps->pe_avg += (pe_frame - ps->pe_avg) / kEntropyMeanFrames;
    if (ps->pe_avg <= 0) ps->pe_avg = 1;
    int32_t save_room = reservoir_max(ctx) * 8 - fb.pool_bits;
    if (save_room < 0) save_room = 0;
    const int32_t save_max = mean / kSaveMaxDen < save_room ? mean / kSaveMaxDen : save_room;
    if (target > spend_max) target = spend_max;
    if (target < mean - save_max) target = mean - save_max;
    // Near a full reservoir, aim a little above what it must take
    // (kFloorMarginDen of the mean): a granule falls short of its grant by up
    // to a quantizer step, and what the frame falls short of the floor is
    // stuffed.
    const int32_t floor_bits = fb.floor_bytes * 8;
    const int32_t floor_margin = mean / kFloorMarginDen;
    if (target < floor_bits + floor_margin && floor_bits > 0) target = floor_bits + floor_margin;
    if (target > fb.cap_bits) target = fb.cap_bits;
    return target;
}

// Per granule of the frame: whether a band is over its allowed noise
// (noisealloc_granule's excess > 0) and the bits it took.
struct GranuleResults {
    int32_t over[MAX_CHANNELS][GRANULES];
    int32_t used[MAX_CHANNELS][GRANULES];
};

bool any_over(const EncoderContext* ctx, const GranuleResults& r) {
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr)
            if (r.over[ch][gr] > 0) return true;
    return false;
}

// The first coding: shares of target_bits by each granule's entropy, with a
// floor (kShareFloorDen of the mean over the granules) so that quiet
// granules keep a little.
void code_frame_by_entropy(EncoderContext* ctx, const FrameBits& fb, int32_t target_bits, int32_t iterations,
                           GranuleResults* r) {
    const int nch = ctx->channels;
    const int32_t base = fb.mean_bits / (kShareFloorDen * nch * GRANULES);
    int64_t weight_sum = 0;
    for (int ch = 0; ch < nch; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) weight_sum += ctx->psy[ch][gr].pe + base;
    int32_t granted_so_far = 0;
    for (int gr = 0; gr < GRANULES; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            granted_so_far += (int32_t)((int64_t)target_bits * (ctx->psy[ch][gr].pe + base) / weight_sum);
            r->over[ch][gr] = code_granule(ctx, ch, gr, granted_so_far - ctx->frame_bits, fb.cap_bits, iterations, false);
            r->used[ch][gr] = ctx->granules[ch][gr].part2_3_length;
        }
}

// No frame stuffs bits while one of its bands is above its allowed noise:
// the bits the reservoir cannot keep go to the granules still over, in a
// second coding of the frame from the spectra and search starts as they were
// before coding (each other granule gets the bits it took), with
// kSecondIterations times the level's outer iterations and the remainder
// spent on the bands over.  What
// still cannot be spent is stuffed.
void recode_frame_over(EncoderContext* ctx, const FrameBits& fb, const int32_t* start_gain, int32_t iterations,
                       GranuleResults* r) {
    const int nch = ctx->channels;
    bool over = any_over(ctx, *r);
    for (int32_t pass = 0; pass < kSecondCodings && over && (ctx->frame_bits + 7) / 8 < fb.floor_bytes; ++pass) {
        int32_t pending = fb.floor_bytes * 8 - ctx->frame_bits;
        int32_t waiting = 0;
        for (int ch = 0; ch < nch; ++ch)
            for (int gr = 0; gr < GRANULES; ++gr) waiting += r->over[ch][gr] > 0;
        perceptual_restore_spectra(ctx);
        memcpy(ctx->percep.last_gain, start_gain, sizeof(ctx->percep.last_gain));
        ctx->frame_bits = 0;
        for (int gr = 0; gr < GRANULES; ++gr)
            for (int ch = 0; ch < nch; ++ch) {
                int32_t budget = r->used[ch][gr];
                if (r->over[ch][gr] > 0 && waiting > 0) budget += pending / waiting--;
                r->over[ch][gr] = code_granule(ctx, ch, gr, budget, fb.cap_bits, kSecondIterations * iterations, true);
                pending -= ctx->granules[ch][gr].part2_3_length - r->used[ch][gr];
                r->used[ch][gr] = ctx->granules[ch][gr].part2_3_length;
            }
        over = any_over(ctx, *r);
    }
}

// Counted for the measurements (stuffed_over_frames): a frame that still
// stuffs while a granule with a band over could have held the stuffed bits:
// it stays under the 12-bit limit with them, and they exceed a sixteenth of
// its bits (about what the next finer quantizer step takes; fewer cannot be
// spent).
void count_stuffed_over(EncoderContext* ctx, const FrameBits& fb, const GranuleResults& r) {
    if ((ctx->frame_bits + 7) / 8 >= fb.floor_bytes) return;
    const int32_t stuffed = fb.floor_bytes * 8 - ctx->frame_bits;
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) {
            const int32_t len = ctx->granules[ch][gr].part2_3_length;
            if (r.over[ch][gr] > 0 && len + stuffed <= kMaxPart23 && stuffed * 16 > len) {
                ++ctx->stuffed_over_frames;
                return;
            }
        }
}

}  // namespace

void perceptual_keep_spectra(EncoderContext* ctx) {
    for (int ch = 0; ch < ctx->channels; ++ch) memcpy(ctx->rate_xr_copy[ch], ctx->chan_work[ch].xr, sizeof(ctx->rate_xr_copy[ch]));
}

void perceptual_restore_spectra(EncoderContext* ctx) {
    for (int ch = 0; ch < ctx->channels; ++ch) memcpy(ctx->chan_work[ch].xr, ctx->rate_xr_copy[ch], sizeof(ctx->rate_xr_copy[ch]));
}

void perceptual_account_granule(EncoderContext* ctx, int ch, int gr) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    ctx->frame_bits += gi->part2_3_length;
    if (gr == 1) memcpy(ctx->granules[ch][0].scfsi, gi->scfsi, sizeof(gi->scfsi));
    else memset(gi->scfsi, 0, sizeof(gi->scfsi));
}

void perceptual_encode_frame(EncoderContext* ctx) {
    const bool by_model = ctx->rate.mode != ENCODER_RATE_CONFIG;
    // The configured per-frame variable bitrate takes the reference's frame
    // size, taken from the spectra as analysed (before the low-pass, which
    // follows the frame's bitrate).
    if (ctx->vbr && !by_model) {
        driver_noise_fractions(ctx);
        choose_vbr_bitrate(ctx);
    }
    model_frame(ctx);
    stereo_frame(ctx);
    driver_regain_halving(ctx);
    // The rate modes size the frame by its noise target and code it within
    // that size; the constant bitrate grants and codes it here.
    if (by_model) {
        ratemode_frame(ctx);
    } else {
        perceptual_frame(ctx);
        // The block-type decision reads bit_pool: the reservoir after this
        // frame.
        ctx->bit_pool = (ctx->main_data_begin + ctx->main_bytes) * 8 - ctx->frame_bits;
    }
}

void perceptual_frame(EncoderContext* ctx) {
    const int32_t iterations = perceptual_outer_iterations(ctx->quality_level);
    ctx->frame_bits = 0;
    ctx->stuffing_bits = 0;
    const FrameBits fb = frame_bit_account(ctx);
    const int32_t target_bits = frame_grant_bits(ctx, fb);
    perceptual_reorder_short_granules(ctx);
    // The spectra and search starts as they are before coding, for a second
    // coding.
    perceptual_keep_spectra(ctx);
    int32_t start_gain[MAX_CHANNELS];
    memcpy(start_gain, ctx->percep.last_gain, sizeof(start_gain));
    GranuleResults r;
    code_frame_by_entropy(ctx, fb, target_bits, iterations, &r);
    recode_frame_over(ctx, fb, start_gain, iterations, &r);
    count_stuffed_over(ctx, fb, r);
}

}  // namespace mp3
