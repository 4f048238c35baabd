#include "frame/ratemode.h"

#include <string.h>

#include "base/fixedpoint.h"
#include "analysis/psymodel.h"
#include "analysis/psymodel_tables.h"
#include "coding/noisealloc.h"
#include "coding/ratecontrol.h"
#include "coding/tables.h"
#include "frame/context.h"
#include "frame/driver.h"

namespace mp3 {

namespace {

// Per -V level 0..9: the offset of the allowed noise (L8, about 85 per dB).
// The levels lie above the plain table (kAbrLevelOffset) since the tonal
// margins (granule_tonal_margins) spend the bits where they count; each
// level gives files about the size of lame's at the same -V (docs/tuning.md).  The
// low-pass of these modes follows the level or target (lowpass_hz).
const int32_t kLevelOffset[10] = {-855, -601, -346, -183, -4, 199, 338, 400, 525, 668};
// Per -V level 0..9: the bitrate index of a frame the target cannot fit
// (a granule needing more than its 4095 bits, or a frame more than 320
// kbit/s with the reservoir), coded within its bits by the
// constant-bitrate coder: the largest up to -V 6, one index less per level
// from -V 7, so that the laxer levels ask less on those frames too (the
// largest made those levels the same size where such frames decide it).
const uint8_t kFallbackIndex[10] = {14, 14, 14, 14, 14, 14, 14, 13, 12, 11};
// ABR starts from the plain table (no tonal margin there) and the mean
// bitrate each -V level gave on the measuring set (bench/bench_vbr.sh).
const int32_t kAbrLevelOffset[10] = {-1600, -1200, -800, -600, -400, -250, -100, 100, 300, 500};
const int32_t kLevelMeanKbps[10] = {197, 177, 142, 124, 105, 94, 85, 72, 62, 54};

// The ABR controller: the offset lies kAbrGain L8 per frame of bits spent
// above the target so far (below: the other way) above a base, within the
// range below.
constexpr int32_t kAbrGain = 128;
constexpr int32_t kAbrDrift = 16;  // and the base kAbrDrift L8 per frame of excess, each frame
constexpr int32_t kOffsetMin = -4096;  // about -48 dB
constexpr int32_t kOffsetMax = 1024;   // about +12 dB
// Beyond the levels' means, the ABR start offset moves this much per
// kbit/s (L8).
constexpr int32_t kAbrKbpsSlope = 16;

// The -V level clamped to the tables' 0..9.
inline int32_t table_level(int32_t v) { return clamp_i32(v, 0, 9); }

// The bit pool the block-type decision reads under the rate modes: above its
// threshold for short blocks.
constexpr int32_t kPoolUnbounded = 4096;

inline int64_t clamp_offset(int64_t v) { return v < kOffsetMin ? kOffsetMin : v > kOffsetMax ? kOffsetMax : v; }

// The ABR controller after a frame: the offset and its base from the bits
// spent against the target so far, in units of the target frame
// (bits_per_frame = kbps * 1000 * FRAME_SAMPLES / rate).
void abr_steer(EncoderContext* ctx) {
    RateModeState* r = &ctx->rate;
    const int64_t per_frame_x_rate = (int64_t)r->value * 1000 * FRAME_SAMPLES;
    const int64_t excess_x_rate = r->bits_out * ctx->sample_rate - r->frames * per_frame_x_rate;
    // The base moves too while the excess lasts, so that the excess returns
    // to zero once the base has found the signal's offset.
    const int64_t base = clamp_offset(r->start_offset + excess_x_rate * kAbrDrift / per_frame_x_rate);
    r->start_offset = (int32_t)base;
    r->offset_l8 = (int32_t)clamp_offset(base + excess_x_rate * kAbrGain / per_frame_x_rate);
}

// Frame bytes at bitrate index i.
inline int32_t frame_bytes_at(const EncoderContext* ctx, int32_t i) {
    return frame_bytes_for(ctx, (uint32_t)bitrate_at(ctx, i));
}

// Per -V level 0..9 at the MPEG-2 rates (16-24 kHz): the offset of the
// allowed noise (L8), in place of kLevelOffset: with one granule to a frame
// and a model on narrower bands the levels' own offsets do not give lame's
// sizes there (docs/tuning.md).  The 2.5 extension's rates (8-12 kHz) take
// kLowRate25Delta more.
const int32_t kLowRateLevelOffset[10] = {240, 160, 257, 355, 459, 521, 618, 680, 777, 956};
constexpr int32_t kLowRate25Delta = -740;

// The start offset of an average of `kbps`: between the two levels whose
// mean bitrates enclose it, linearly; beyond the ends, the end's offset
// moved kAbrKbpsSlope per kbit/s.
int32_t abr_start_offset(int32_t kbps) {
    if (kbps >= kLevelMeanKbps[0]) return kAbrLevelOffset[0] - (kbps - kLevelMeanKbps[0]) * kAbrKbpsSlope;
    for (int32_t v = 1; v < 10; ++v) {
        if (kbps >= kLevelMeanKbps[v]) {
            const int32_t hi = kLevelMeanKbps[v - 1], lo = kLevelMeanKbps[v];
            return kAbrLevelOffset[v] + (kAbrLevelOffset[v - 1] - kAbrLevelOffset[v]) * (kbps - lo) / (hi - lo);
        }
    }
    return kAbrLevelOffset[9] + (kLevelMeanKbps[9] - kbps) * kAbrKbpsSlope;
}

// The spectral flatness of the nonzero lines of [lo, hi), L8 (<= 0): the
// mean L8 of their energies less the L8 of their mean energy; 0 for an empty
// band.  Zero lines do not count (the low-pass zeroes the top of a band).
// Noise gives about PSY_NOISE_FLATNESS, a band holding a pure tone far less.
int32_t band_flatness_l8(const DspTable* dsp, const int32_t* xr, int32_t lo, int32_t hi) {
    // The model's band statistics: the energy sum of x * x / 256, the sum of
    // the nonzero lines' L8 of that unit, and the count of zero lines.
    uint64_t e_sum = 0;
    int32_t l_sum = 0, zeros = 0;
    dsp->psy_band_stats(xr + lo, hi - lo, 1, &e_sum, &l_sum, &zeros);
    const int32_t w = hi - lo - zeros;
    if (e_sum == 0 || w == 0) return 0;
    return l_sum / w - (log2_q8_u64(e_sum) - log2_q8_u64((uint64_t)w));
}

// The extra margin of flatness f, L8 (>= 0, below the model's allowed
// noise): `slope` / kSlopeDen times the flatness below that of noise, at
// most kTonalMarginMax.  The model's allowed noise
// is too loose for tonal content: pure tones, voiced speech and plucked
// strings need far more margin than dense music.
constexpr int32_t kTonalMarginMax = 2400;  // about 28 dB
constexpr int32_t kSlopeDen = 20;
int32_t tonal_margin_l8(int32_t f, int32_t slope) {
    return clamp_i32((PSY_NOISE_FLATNESS - f) * slope / kSlopeDen, 0, kTonalMarginMax);
}

// The tonal margins of a long granule's bands, L8 (>= 0), into margin: per
// band the larger margin of its own flatness (slope kBandSlope) and of the
// granule's (slope kGranuleSlope), the mean flatness of the bands above the
// allowed noise weighted by how far above (their energy less the allowed
// noise, L8).  The band's own flatness finds the harmonics of voiced
// speech, the granule's the bands beside a tone that its leakage fills.
// The bands below 8 Bark weigh less by half the model's low margin
// (low_margin / kLowWeightDen): the margin lowers their allowed noise, and
// else a low tone would set the granule's flatness alone.  The granule's
// margin is a running mean over the channel's long granules (*smoothed:
// kGranuleMemory parts the last mean to one part this granule's; -1 before
// the first), so that the noise of a steady sound does not jump with each
// granule's estimate; without smoothed (the MPEG-2 rates, whose granules
// last twice as long or more) the granule's own.
constexpr int32_t kBandSlope = 14;
constexpr int32_t kLowWeightDen = 2;
constexpr int32_t kGranuleSlope = 21;
constexpr int32_t kGranuleMemory = 3;
void granule_tonal_margins(const DspTable* dsp, const int32_t* xr, const uint16_t* edges, int32_t bands, const PsyGranule* psy,
                           int32_t sfreq, int32_t low_margin, int32_t* smoothed, int32_t* margin) {
    int32_t flat[LONG_BANDS];
    int64_t sum = 0, weight = 0;
    for (int32_t b = 0; b < bands; ++b) {
        flat[b] = band_flatness_l8(dsp, xr, edges[b], edges[b + 1]);
        int32_t above = psy->energy_l[b] - psy->thr_l[b];
        if (psy_bark_long[sfreq][b] < PSY_LOW_MARGIN_BARK_Q8) above -= low_margin / kLowWeightDen;
        // an empty band (flatness 0) has no energy above the allowed noise
        if (above <= 0) continue;
        sum += (int64_t)flat[b] * above;
        weight += above;
    }
    const int32_t now = tonal_margin_l8(weight ? (int32_t)(sum / weight) : 0, kGranuleSlope);
    if (smoothed) *smoothed = *smoothed < 0 ? now : (*smoothed * kGranuleMemory + now) / (kGranuleMemory + 1);
    const int32_t g = smoothed ? *smoothed : now;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t m = tonal_margin_l8(flat[b], kBandSlope);
        margin[b] = m > g ? m : g;
    }
}

// The ABR noise target of a band, L8: the model's allowed noise raised by
// the controller's offset, never more than kAbrMaxSnr less the offset below
// the band's energy; the bits such targets took (tones, speech, quiet music)
// go where the controller puts them.
constexpr int32_t kAbrMaxSnr = 1000;  // 11.8 dB
int32_t abr_band_target(int32_t energy, int32_t model, int32_t offset_l8) {
    int32_t t = model + offset_l8;
    if (energy > PSY_L8_SILENT && t < energy - kAbrMaxSnr + offset_l8) t = energy - kAbrMaxSnr + offset_l8;
    return t;
}

// The model's short-window energies of left/right (or mono) lack the 6 dB
// its thresholds carry; mid/side's have them (L8).
constexpr int32_t kShortEnergyLift = 512;

// The coder's first gain less the target's at the stream's start, global
// gain steps (RateModeState::gain_start).
constexpr int32_t kSearchStart = -20;
// -V levels whose target coding tries a coarser global gain for idle bands:
// the laxest, where a few frames decide the size (from lower levels it
// costs quality and time for little size).
constexpr int32_t kIdleCoarseFrom = 9;
// -V levels whose second coding takes one outer iteration (the quality
// level's otherwise): the target has sized the frame and the first gain
// search holds most of the gain, at little cost in quality.
constexpr int32_t kOneIterationFrom = 4;
// But from -V kAllIterationsFrom at 32 to 48 kHz the second coding takes the
// quality level's iterations again: near the smallest frames most bands lie
// above their allowed noise, and the outer loop spreads it over them.
constexpr int32_t kAllIterationsFrom = 7;
// -V levels whose target coding searches each band's gain exactly: near the
// smallest bitrate a few frames decide the size, and one measurement per
// band would give the two laxest levels the same frames.
constexpr int32_t kExactFrom = 9;

// Under VBR a short granule's allowed noise lies 6 dB under the model's
// (its transients sound through the model's short-window masking), L8.
constexpr int32_t kVbrShortMargin = 512;
// At 32 kHz with two channels, the granules of a switch around an attack
// out of quiet take a lower allowed noise still, per -V level 0..9 (L8): the
// short granules kQuietShortMargin more, the start and stop blocks
// kQuietSwitchMargin.  A short window spans 6 ms there (4.4 ms at 44.1 kHz),
// and the laxer levels' offsets otherwise leave the attack's noise audible
// in the quiet before and after it, for few bits (sparse attacks are rare
// in dense music).  Smaller at the laxest levels, so that each level still
// gives the smaller stream.
constexpr uint32_t kQuietSwitchRate = 32000;
const int16_t kQuietShortMargin[10] = {1536, 1536, 1536, 1536, 1536, 1536, 1536, 1536, 1024, 768};
const int16_t kQuietSwitchMargin[10] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 768, 640};

// The allowed noise of every segment of granule gr of channel ch, L8: the
// model's, raised by offset_l8, lowered under VBR by the tonal margins on a
// long granule and by kVbrShortMargin on a short one (ABR keeps the plain
// target: the margins would move an average's bits from dense music to
// tonal frames), under ABR bounded by the band's energy (abr_band_target).
void granule_targets(EncoderContext* ctx, int ch, int gr, int32_t offset_l8, int32_t* thr) {
    const GranuleInfo* gi = &ctx->granules[ch][gr];
    const bool is_short = ctx->chan_state[ch].block_type[gr] == BLOCK_SHORT;
    const PsyGranule* psy = &ctx->psy[ch][gr];
    const int32_t windows = is_short ? 3 : 1;
    int32_t margin[3 * SHORT_BANDS] = {0};
    if (!is_short && ctx->rate.mode == ENCODER_RATE_VBR)
        granule_tonal_margins(ctx->dsp, ctx->chan_work[ch].xr[gr], sfb_long_table[ctx->sampling_frequency], gi->sfb_count, psy,
                              ctx->sampling_frequency, perceptual_low_margin(ctx), low_rate(ctx) ? nullptr : &ctx->rate.granule_margin[ch], margin);
    const bool vbr = ctx->rate.mode == ENCODER_RATE_VBR;
    const bool quiet_switch = vbr && ctx->sample_rate == kQuietSwitchRate && ctx->channels == 2 && ctx->percep.quiet_switch[gr];
    const int32_t v = table_level(ctx->rate.value);
    const int32_t quiet = !quiet_switch ? 0 : is_short ? kQuietShortMargin[v] : kQuietSwitchMargin[v];
    for (int32_t k = 0; k < gi->sfb_count * windows; ++k) {
        const int32_t b = k / windows;
        const int32_t model = is_short ? psy->thr_s[b][k % 3] : psy->thr_l[b];
        if (vbr) {
            thr[k] = model - (is_short ? kVbrShortMargin : 0) - quiet - margin[k] + offset_l8;
            continue;
        }
        const int32_t e = is_short ? psy->energy_s[b][k % 3] : psy->energy_l[b];
        const bool lift = is_short && ctx->mode_extension != MODE_EXT_MS;
        const int32_t energy = e <= PSY_L8_SILENT ? PSY_L8_SILENT : lift ? e + kShortEnergyLift : e;
        thr[k] = abr_band_target(energy, model, offset_l8);
    }
}

// Codes every granule of the frame twice from one preparation of its lines
// (noisealloc_granule_sized): at its noise target, the allowed noise of
// every band raised by offset_l8, which gives the bits the granule takes;
// then with the constant-bitrate coder (the outer loop at the quality
// level's iterations) within those bits, unused bits passing to the next
// granule.  The target sizes the frame, and the coder spends its bits where
// the allowed noise is exceeded most instead of leaving every band just at
// its target.  Returns the target's bits (the frame's size;
// frame_bits gets the bits spent, stuffing_bits 0), or -1 when the target
// would need more than cap_bits or a granule more than its field holds (the
// spectra are then spent, last_gain as the target coding left it).
int32_t frame_sized_by_target(EncoderContext* ctx, int32_t offset_l8, int32_t cap_bits) {
    const int nch = ctx->channels;
    ctx->frame_bits = 0;
    ctx->stuffing_bits = 0;
    perceptual_reorder_short_granules(ctx);
    int32_t target_bits = 0;
    GranuleInfo target_gr0[MAX_CHANNELS];
    int32_t target_gain[MAX_CHANNELS] = {ctx->percep.last_gain[0], ctx->percep.last_gain[1]};
    for (int gr = 0; gr < GRANULES; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            GranuleInfo* gi = &ctx->granules[ch][gr];
            int32_t thr[3 * SHORT_BANDS];
            granule_targets(ctx, ch, gr, offset_l8, thr);
            NoiseAllocInput in = perceptual_granule_input(ctx, ch, gr, thr);
            NoiseAllocSizing sz;
            sz.gr0 = in.gr0;
            if (in.gr0) in.gr0 = &target_gr0[ch];
            sz.carry_bits = target_bits - ctx->frame_bits;
            // The gain search starts where the coder's first result mostly
            // lies at the target's bits: as far from the target's global
            // gain as in the channel's last granule (the unamplified
            // spectrum takes a finer gain than the target's amplified one;
            // kSearchStart at the stream's start): fewer trials than from the
            // channel's last gain.
            sz.gain_offset = ctx->rate.gain_start[ch];
            sz.target_copy = gr == 0 ? &target_gr0[ch] : nullptr;
            // Each band's gain from one noise measurement (within a step of
            // the exact search's; the same quality, faster), but from
            // kExactFrom.
            sz.quick_need = ctx->rate.mode != ENCODER_RATE_VBR || ctx->rate.value < kExactFrom;
            // From kIdleCoarseFrom the target coding also tries a coarser
            // global gain where bands need no step.
            sz.idle_coarse = ctx->rate.mode == ENCODER_RATE_VBR && ctx->rate.value >= kIdleCoarseFrom;
            int32_t limit_bits = granule_cap_bits(ctx, gr, cap_bits, cap_bits / 8 - ctx->main_data_begin) - target_bits;
            if (limit_bits > kMaxPart23) limit_bits = kMaxPart23;
            NoiseAllocSized out;
            bool ok = limit_bits >= 0;
            if (ok) {
                in.budget = limit_bits;
                in.iterations = ctx->rate.mode == ENCODER_RATE_VBR && ctx->rate.value >= kOneIterationFrom &&
                                        (ctx->rate.value < kAllIterationsFrom || low_rate(ctx))
                                    ? 1
                                    : perceptual_outer_iterations(ctx->quality_level);
                ok = noisealloc_granule_sized(ctx->dsp, &in, &sz, gi, ctx->xr_pow, ctx->rate.last_need[ch],
                                              &ctx->percep.last_gain[ch], &out);
            }
            if (!ok) {
                // The constant-bitrate fallback starts from the last target gains.
                for (int c = 0; c < nch; ++c) ctx->percep.last_gain[c] = target_gain[c];
                return -1;
            }
            target_gain[ch] = out.target_gain;
            if (out.first_gain <= NOISEALLOC_GAIN_MAX) ctx->rate.gain_start[ch] = out.first_gain - out.target_gain;
            target_bits += out.target_bits;
            perceptual_account_granule(ctx, ch, gr);
        }
    }
    return target_bits;
}

}  // namespace

int32_t ratemode_level_offset(int32_t level) {
    return kLevelOffset[table_level(level)];
}

void ratemode_reset(EncoderContext* ctx) {
    RateModeState* r = &ctx->rate;
    r->bits_out = 0;
    r->frames = 0;
    memset(r->last_need, 0, sizeof(r->last_need));
    for (int ch = 0; ch < MAX_CHANNELS; ++ch) {
        r->gain_start[ch] = kSearchStart;
        r->granule_margin[ch] = -1;
    }
    if (r->mode == ENCODER_RATE_ABR) {
        r->start_offset = abr_start_offset(r->value);
    } else {
        const int32_t v = table_level(r->value);
        r->start_offset = !low_rate(ctx)                              ? kLevelOffset[v]
                          : ctx->sampling_frequency >= RATE_INDEX_25 ? kLowRateLevelOffset[v] + kLowRate25Delta
                                                                      : kLowRateLevelOffset[v];
    }
    r->offset_l8 = r->start_offset;
}

void ratemode_frame(EncoderContext* ctx) {
    RateModeState* r = &ctx->rate;
    const int32_t head_bytes = header_bytes(ctx);
    const int32_t pool_bytes = ctx->main_data_begin;
    int32_t cap_bytes = pool_bytes + frame_bytes_at(ctx, ctx->max_index) - head_bytes;
    if (cap_bytes > MAIN_STAGING_BYTES) cap_bytes = MAIN_STAGING_BYTES;
    perceptual_keep_spectra(ctx);
    const int32_t target_bits = frame_sized_by_target(ctx, r->offset_l8, cap_bytes * 8);

    // The smallest frame from the floor up that holds the main data with
    // the reservoir (under VBR a frame the target codes as silence, with no
    // bits, starts from the smallest unless the floor holds in silence too,
    // as lame's: ABR keeps its floor); a frame the target does not fit
    // takes the level's fallback (ABR: the largest), coded within its bits;
    // never above the ceiling.
    const bool silent = target_bits == 0 && r->mode == ENCODER_RATE_VBR && !ctx->frame_opts.floor_in_silence;
    int32_t index = silent ? 1 : ctx->min_index;
    if (target_bits < 0) {
        index = r->mode == ENCODER_RATE_VBR ? kFallbackIndex[table_level(r->value)] : top_bitrate_index(ctx);
        if (index < ctx->min_index) index = ctx->min_index;
        if (index > ctx->max_index) index = ctx->max_index;
    } else {
        while (index < ctx->max_index && !frame_holds(ctx, frame_bytes_at(ctx, index) - head_bytes, target_bits)) ++index;
    }
    driver_set_frame_size(ctx, index);
    if (target_bits < 0) {
        perceptual_restore_spectra(ctx);
        perceptual_frame(ctx);
    }
    // A frame can always grow to hold a short granule's bits: the block-type
    // decision (short blocks only while the pool exceeds 900) is never held
    // back by the reservoir here.
    ctx->bit_pool = kPoolUnbounded;

    r->bits_out += (int64_t)ctx->frame_bytes * 8;
    r->frames += 1;
    if (r->mode == ENCODER_RATE_ABR) abr_steer(ctx);
}

}  // namespace mp3
