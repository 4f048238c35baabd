#include "core/ratemode.h"

#include <string.h>

#include "analysis/fixedpoint.h"
#include "analysis/psymodel.h"
#include "analysis/psymodel_tables.h"
#include "coding/noisealloc.h"
#include "coding/ratecontrol.h"
#include "coding/tables.h"
#include "core/context.h"
#include "core/driver.h"

namespace mp3 {

namespace {

// Per -V level 0..9: the offset of the allowed noise (L8, about 85 per dB)
// and the mean bitrate the level gave on the measuring set
// (bench/bench_vbr.sh), from which ABR starts.  The low-pass of these modes
// follows the level or target (noisealloc_decisions).
// The levels lie above the plain table (kAbrLevelOffset) since the tonal
// margins (granule_tonal_margins) spend the bits where they count.  -V 2
// sits at -40 L8, where mp3enc's files of the measuring set total 1.0882
// times lame -V 2's (at -86 they were 1.0994 before the low bands' weight
// in the granule's flatness was lowered; 1.1026 at -90).
const int32_t kLevelOffset[10] = {-900, -500, -40, 0, 150, 300, 450, 600, 750, 900};
// Per -V level 0..9: the bitrate index of a frame the target cannot fit
// (a granule needing more than its 4095 bits, or a frame more than 320
// kbit/s with the reservoir), coded within its bits by the
// constant-bitrate coder: the largest up to -V 6, one index less per level
// from -V 7, so that the laxer levels ask less on those frames too
// (measured: the castanets item's two such frames, its first two, made
// -V 7, 8 and 9 the same 41,920 B; every other frame is the smallest there).
const uint8_t kFallbackIndex[10] = {14, 14, 14, 14, 14, 14, 14, 13, 12, 11};
// ABR starts from the plain table (no tonal margin there) and these means.
const int32_t kAbrLevelOffset[10] = {-1600, -1200, -800, -600, -400, -250, -100, 100, 300, 500};
const int32_t kLevelMeanKbps[10] = {197, 177, 142, 124, 105, 94, 85, 72, 62, 54};

// The ABR controller: the offset lies kAbrGain L8 per frame of bits spent
// above the target so far (below: the other way) above a base, within the
// range below.
constexpr int32_t kAbrGain = 128;
constexpr int32_t kAbrDrift = 16;  // and the base kAbrDrift L8 per frame of excess, each frame
constexpr int32_t kOffsetMin = -4096;  // about -48 dB
constexpr int32_t kOffsetMax = 1024;   // about +12 dB

// Frame bytes at bitrate index i.
inline int32_t frame_bytes_at(const EncoderContext* ctx, int32_t i) {
    return frame_bytes_for(ctx, (uint32_t)bitrate_at(ctx, i));
}

// The start offset of an average of `kbps`: between the two levels whose
// mean bitrates enclose it, linearly; beyond the ends, the end's offset
// moved 16 L8 per kbit/s.
int32_t abr_start_offset(int32_t kbps) {
    if (kbps >= kLevelMeanKbps[0]) return kAbrLevelOffset[0] - (kbps - kLevelMeanKbps[0]) * 16;
    for (int32_t v = 1; v < 10; ++v) {
        if (kbps >= kLevelMeanKbps[v]) {
            const int32_t hi = kLevelMeanKbps[v - 1], lo = kLevelMeanKbps[v];
            return kAbrLevelOffset[v] + (kAbrLevelOffset[v - 1] - kAbrLevelOffset[v]) * (kbps - lo) / (hi - lo);
        }
    }
    return kAbrLevelOffset[9] + (kLevelMeanKbps[9] - kbps) * 16;
}

// The spectral flatness of the nonzero lines of [lo, hi), L8 (<= 0): the
// mean L8 of their energies less the L8 of their mean energy; 0 for an empty
// band.  Zero lines do not count (the low-pass zeroes the top of a band).
// MDCT lines of noise give about -470 (-5.5 dB), a band holding a pure tone
// far less.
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

// The extra margin of flatness f, L8 (<= 0): `slope` times the flatness
// below that of noise, at most kTonalMarginMax.  The model's allowed noise
// is too loose for tonal content (measured on the measuring set: pure
// tones, voiced speech and plucked strings need far more margin than dense
// music).
constexpr int32_t kNoiseFlatness = -470;
constexpr int32_t kTonalMarginMax = -2400;  // about -28 dB
int32_t tonal_margin_l8(int32_t f, int32_t slope) {
    int32_t m = (f - kNoiseFlatness) * slope;
    if (m < kTonalMarginMax) m = kTonalMarginMax;
    if (m > 0) m = 0;
    return m;
}

// The tonal margins of a long granule's bands, L8 (<= 0), into margin: per
// band the larger margin of its own flatness (slope 2) and of the
// granule's (slope kGranuleSlope), the mean flatness of the bands above the
// allowed noise weighted by how far above (their energy less the allowed
// noise, L8; the bands below 8 Bark less half the model's low margin,
// low_margin).  The band's own flatness finds the harmonics of voiced
// speech, the granule's the bands beside a tone that its leakage fills.
// Measured at -V 2 on the measuring set, with the short-granule margin
// below and -V 2 moved from -140 to -90 L8 (PEAQ basic ODG mean, total
// size): -0.250 at 1742301 B -> -0.162 at 1803569 B (lame -V 2: -0.177 at
// 1640266 B), tones -0.85 -> -0.29; -V 4 -0.516 -> -0.335 at 8 % more.
// Where the full band is coded the model's low bands lie 12 dB (its low
// margin) under their masking, so that they weighed 12 dB more than the
// bands above: in a pure-tones item (441 and 3003 Hz) the lower tone's
// band, the less flat of the two, set most of the granule's flatness, and
// the item took less margin than its noise needs.  Measured at -V 2 on the
// measuring set (PEAQ basic ODG, three runs per file; -V 2 moved from -86
// to -40 L8): the mean 0.010 above lame -V 2's at 1.0965 times its size ->
// 0.027 above at 1.0853 (tones -0.33 -> -0.06; the whole low margin taken
// off: tones +0.12 at 1.157 times; three eighths of it: tones -0.11).
constexpr int32_t kGranuleSlope = 3;
void granule_tonal_margins(const DspTable* dsp, const int32_t* xr, const uint16_t* edges, int32_t bands, const PsyGranule* psy,
                           int32_t sfreq, int32_t low_margin, int32_t* margin) {
    int32_t flat[LONG_BANDS];
    int64_t sum = 0, weight = 0;
    for (int32_t b = 0; b < bands; ++b) {
        flat[b] = band_flatness_l8(dsp, xr, edges[b], edges[b + 1]);
        int32_t above = psy->energy_l[b] - psy->thr_l[b];
        if (psy_bark_long[sfreq][b] < PSY_LOW_MARGIN_BARK_Q8) above -= low_margin / 2;
        // an empty band (flatness 0) has no energy above the allowed noise
        if (above <= 0) continue;
        sum += (int64_t)flat[b] * above;
        weight += above;
    }
    const int32_t g = tonal_margin_l8(weight ? (int32_t)(sum / weight) : 0, kGranuleSlope);
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t m = tonal_margin_l8(flat[b], 2);
        margin[b] = m < g ? m : g;
    }
}

// The ABR noise target of a band, L8: the model's allowed noise raised by
// the controller's offset, never more than kAbrMaxSnr less the offset below
// the band's energy; the bits such targets took (tones, speech, quiet music)
// go where the controller puts them.  Measured on the measuring set
// (bench/bench_vbr.sh, PEAQ basic ODG mean at the same sizes): --abr 128
// -0.46 -> -0.44 (-0.86 -> -0.77 when the rate modes were coded to the
// target alone), --abr 192 unchanged (-0.09).
constexpr int32_t kAbrMaxSnr = 1000;  // 11.8 dB
int32_t abr_band_target(int32_t energy, int32_t model, int32_t offset_l8) {
    int32_t t = model + offset_l8;
    if (energy > PSY_L8_SILENT && t < energy - kAbrMaxSnr + offset_l8) t = energy - kAbrMaxSnr + offset_l8;
    return t;
}

// The model's short-window energies of left/right (or mono) lack the 6 dB
// its thresholds carry; mid/side's have them (L8).
constexpr int32_t kShortEnergyLift = 512;

constexpr int32_t kMaxPart23 = 4095;  // part2_3_length is a 12-bit field
constexpr int32_t kSearchStart = -20;  // global-gain steps (frame_sized_by_target)
// -V levels whose target coding tries a coarser global gain for idle bands:
// where a few frames decide the size (castanets: -V 9 took 131 B more than
// -V 8 before).  Measured from -V 4 instead: -V 4 mean ODG -0.371 -> -0.404
// at 3.4 % less size and 8 % more time (60 s of music 289 -> 312 ms).
constexpr int32_t kIdleCoarseFrom = 7;
// -V levels whose second coding takes one outer iteration (the quality
// level's otherwise): the target has sized the frame and the first gain
// search holds most of the gain.  Measured at -V 4 on the measuring set
// (level 3's 5 iterations -> 1): mean ODG -0.371 -> -0.414 (lame -V 4
// -0.654), total size 1542496 -> 1538771 B; 60 s of music 289 -> 219 ms
// against 214 ms for constant 128 kbit/s.
constexpr int32_t kOneIterationFrom = 4;
constexpr int32_t kExactFrom = 7;      // -V levels whose target coding searches each band's gain exactly

// Under VBR a short granule's allowed noise lies 6 dB under the model's
// (its transients sound through the model's short-window masking; measured
// with the granule slope above, -V 2 mean ODG -0.191 -> -0.162 at 0.6 %
// more size).
constexpr int32_t kShortMargin = -512;

// The allowed noise of every segment of granule gr of channel ch, L8: the
// model's, raised by offset_l8, lowered under VBR by the tonal margins on a
// long granule and by kShortMargin on a short one (ABR keeps the plain
// target; measured: the margin moves bits of an average from dense music to
// tonal frames, ABR 128 mean ODG -0.93 against -0.86), under ABR bounded by
// the band's energy (abr_band_target).
void granule_targets(const EncoderContext* ctx, int ch, int gr, int32_t offset_l8, int32_t* thr) {
    const GranuleInfo* gi = &ctx->granules[ch][gr];
    const bool is_short = ctx->chan_state[ch].block_type[gr] == 2;
    const PsyGranule* psy = &ctx->psy[ch][gr];
    const int32_t windows = is_short ? 3 : 1;
    int32_t margin[3 * SHORT_BANDS] = {0};
    if (!is_short && ctx->rate.mode == ENCODER_RATE_VBR)
        granule_tonal_margins(ctx->dsp, ctx->chan_work[ch].xr[gr], sfb_long_table[ctx->sampling_frequency], gi->sfb_count, psy,
                              ctx->sampling_frequency, perceptual_low_margin(ctx), margin);
    const bool vbr = ctx->rate.mode == ENCODER_RATE_VBR;
    for (int32_t k = 0; k < gi->sfb_count * windows; ++k) {
        const int32_t b = k / windows;
        const int32_t model = is_short ? psy->thr_s[b][k % 3] : psy->thr_l[b];
        if (vbr) {
            thr[k] = model + (is_short ? kShortMargin : 0) + offset_l8 + margin[k];
            continue;
        }
        const int32_t e = is_short ? psy->energy_s[b][k % 3] : psy->energy_l[b];
        const bool lift = is_short && ctx->mode_extension != 2;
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
// its target.  Measured at -V 2 on the measuring set, same sizes: mean ODG
// -0.29 against -0.46 (tones -0.74 to +0.05, speech -0.95 to -0.47); --abr
// 128 -0.52 against -0.86.  Returns the target's bits (the frame's size;
// frame_bits gets the bits spent, stuffing_bits 0), or -1 when the target
// would need more than cap_bits or a granule more than its field holds (the
// spectra are then spent, last_gain as the target coding left it).
int32_t frame_sized_by_target(EncoderContext* ctx, int32_t offset_l8, int32_t cap_bits) {
    const int nch = ctx->channels;
    ctx->frame_bits = 0;
    ctx->stuffing_bits = 0;
    perceptual_reorder_short_granules(ctx);
    int32_t target_sum = 0;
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
            sz.carry_bits = target_sum - ctx->frame_bits;
            // The gain search starts where the coder's first result mostly
            // lies at the target's bits: as far from the target's global
            // gain as in the channel's last granule (the unamplified
            // spectrum takes a finer gain than the target's amplified one;
            // kSearchStart at the stream's start).  Measured: 5.7 trials per
            // granule from kSearchStart against 8.6 from the channel's last
            // gain.
            sz.gain_offset = ctx->rate.gain_start[ch];
            sz.target_copy = gr == 0 ? &target_gr0[ch] : nullptr;
            // Each band's gain from one noise measurement (within a step of
            // the exact search's): measured on the measuring set, the same
            // mean ODG at -V 0, 2, 4 and sizes within 0.4 %; -V 4 on 60 s of
            // music 382 ms against 414 ms.  Levels from kExactFrom keep the
            // exact search: near the smallest bitrate a few frames decide
            // the size, and with one measurement the castanets item took
            // the smallest frames throughout at -V 8 as at -V 9.
            sz.quick_need = ctx->rate.mode != ENCODER_RATE_VBR || ctx->rate.value < kExactFrom;
            // From kIdleCoarseFrom the target coding also tries a coarser global gain
            // where bands need no step (code_granule_to_target); the
            // stricter levels keep their sizes.
            sz.idle_coarse = ctx->rate.mode == ENCODER_RATE_VBR && ctx->rate.value >= kIdleCoarseFrom;
            int32_t limit = granule_cap_bits(ctx, gr, cap_bits, cap_bits / 8 - ctx->main_data_begin) - target_sum;
            if (limit > kMaxPart23) limit = kMaxPart23;
            NoiseAllocSized out;
            bool ok = limit >= 0;
            if (ok) {
                in.budget = limit;
                in.iterations = ctx->rate.mode == ENCODER_RATE_VBR && ctx->rate.value >= kOneIterationFrom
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
            if (out.first_gain <= 45) ctx->rate.gain_start[ch] = out.first_gain - out.target_gain;
            target_sum += out.target_bits;
            ctx->frame_bits += gi->part2_3_length;
            if (gr == 1) memcpy(ctx->granules[ch][0].scfsi, gi->scfsi, sizeof(gi->scfsi));
            else memset(gi->scfsi, 0, sizeof(gi->scfsi));
        }
    }
    return target_sum;
}

}  // namespace

int32_t ratemode_level_offset(int32_t level) {
    return kLevelOffset[level < 0 ? 0 : level > 9 ? 9 : level];
}

void ratemode_reset(EncoderContext* ctx) {
    RateModeState* r = &ctx->rate;
    r->bits_out = 0;
    r->frames = 0;
    memset(r->last_need, 0, sizeof(r->last_need));
    for (int ch = 0; ch < MAX_CHANNELS; ++ch) r->gain_start[ch] = kSearchStart;
    if (r->mode == ENCODER_RATE_ABR) {
        r->start_offset = abr_start_offset(r->value);
    } else {
        const int32_t v = r->value < 0 ? 0 : r->value > 9 ? 9 : r->value;
        r->start_offset = kLevelOffset[v];
    }
    r->offset_l8 = r->start_offset;
}

void ratemode_frame(EncoderContext* ctx) {
    RateModeState* r = &ctx->rate;
    const int32_t h = header_bytes(ctx);
    const int32_t pool = ctx->main_data_begin;
    const int32_t top = top_bitrate_index(ctx);
    int32_t cap = pool + frame_bytes_at(ctx, top) - h;
    if (cap > MAIN_STAGING_BYTES) cap = MAIN_STAGING_BYTES;
    const int nch = ctx->channels;
    for (int ch = 0; ch < nch; ++ch) memcpy(ctx->rate_xr_copy[ch], ctx->chan_work[ch].xr, sizeof(ctx->rate_xr_copy[ch]));
    const int32_t bits = frame_sized_by_target(ctx, r->offset_l8, cap * 8);

    // The smallest frame that holds the main data with the reservoir; a
    // frame the target does not fit takes the level's fallback (ABR: the
    // largest), coded within its bits.
    int32_t index = 1;
    if (bits < 0) index = r->mode == ENCODER_RATE_VBR ? kFallbackIndex[r->value < 0 ? 0 : r->value > 9 ? 9 : r->value] : top;
    else while (index < top && !frame_holds(ctx, frame_bytes_at(ctx, index) - h, bits)) ++index;
    if (index > top) index = top;
    ctx->bitrate_index = (uint8_t)index;
    ctx->bitrate = (uint32_t)bitrate_at(ctx, index);
    ctx->frame_bytes = frame_bytes_at(ctx, index);
    ctx->main_bytes = ctx->frame_bytes - h;
    if (bits < 0) {
        for (int ch = 0; ch < nch; ++ch) memcpy(ctx->chan_work[ch].xr, ctx->rate_xr_copy[ch], sizeof(ctx->rate_xr_copy[ch]));
        perceptual_frame(ctx);
    }
    ctx->frame_size_ring[ctx->side_write] = ctx->frame_bytes;
    // A frame can always grow to hold a short granule's bits: the block-type
    // decision (short blocks only while the pool exceeds 900) is never held
    // back by the reservoir here.
    ctx->bit_pool = 4096;

    r->bits_out += (int64_t)ctx->frame_bytes * 8;
    r->frames += 1;
    if (r->mode == ENCODER_RATE_ABR) {
        // Bits spent against the target so far, in units of the target
        // frame (bits_per_frame = kbps * 1152000 / rate).
        const int64_t per_frame_x_rate = (int64_t)r->value * 1152000;
        const int64_t excess_x_rate = r->bits_out * ctx->sample_rate - r->frames * per_frame_x_rate;
        // The base moves too while the excess lasts, so that the excess
        // returns to zero once the base has found the signal's offset.
        int64_t base = r->start_offset + excess_x_rate * kAbrDrift / per_frame_x_rate;
        if (base < kOffsetMin) base = kOffsetMin;
        if (base > kOffsetMax) base = kOffsetMax;
        r->start_offset = (int32_t)base;
        int64_t off = base + excess_x_rate * kAbrGain / per_frame_x_rate;
        if (off < kOffsetMin) off = kOffsetMin;
        if (off > kOffsetMax) off = kOffsetMax;
        r->offset_l8 = (int32_t)off;
    }
}

}  // namespace mp3
