#include "analysis/psymodel.h"

#include "base/fixedpoint.h"
#include "analysis/psymodel_tables.h"
#include "base/dsp_kernels.h"
#include "base/records.h"

namespace mp3 {

namespace {

// The threshold in quiet tables are relative to a line at 0 dB SPL; a
// full-scale sine is taken as 110 dB SPL (a lower level lets the threshold
// in quiet hide audible noise in quiet passages).  Its band energy on this spectrum
// is about 2^41.8 (x*x/256 units, measured).
constexpr int32_t kFullScaleLine = 10700;     // L8 of a full-scale sine's band energy
constexpr int32_t kFullScaleSpl = 110 * 85;  // 110 dB in L8 (85.04 per dB)
constexpr int32_t kQuietOffset = kFullScaleLine - kFullScaleSpl;

// Masking offsets in L8 (dB * 85.04): noise masking a tone, and tone masking
// noise below the critical-band rate term.
constexpr int32_t kNoiseMaskingTone = 468;   // 5.5 dB
constexpr int32_t kToneMaskingNoise = 1233;  // 14.5 dB, plus one dB per Bark
constexpr int32_t kToneOffsetMax = 2466;     // 29 dB
// Spectral flatness (L8) below which a masker starts to count as tonal
// (-6 dB, a little under PSY_NOISE_FLATNESS, so that noise bands count
// wholly as noise), and the span from there to full tonality.
constexpr int32_t kTonalOnsetFlatness = -510;
constexpr int32_t kFlatSpan = 2041;  // 24 dB
// Pre-echo control: twice and sixteen times the last two granules.
constexpr int32_t kPreEcho1 = 256, kPreEcho2 = 1024;
constexpr int32_t kNoBound = 1 << 28;
// Pre-echo control within short blocks (with PsyBands::short_bound): a
// window's threshold at most twice the window's before it (the previous
// short granule's last window for the first), so that the noise of an
// attack's window, spread over its samples before the attack, stays near
// what the quiet before it masks.
// At most kPreEchoShortMax below the window's own threshold: an onset after
// silence would otherwise ask for the threshold in quiet, which no frame
// can code.
constexpr int32_t kPreEchoShort = 256;
constexpr int32_t kPreEchoShortMax = 2048;

// L8 of a band's mean line energy and flatness from its lines.  step: 1 for
// a long granule, 3 for a window of a short one (analysis order).
struct BandStats {
    int32_t energy;    // L8 of the sum
    int32_t flatness;  // L8, <= 0: mean of the lines' L8 minus the L8 of the mean
};

BandStats band_stats(const DspTable* dsp, const int32_t* x, int32_t width, int32_t step) {
    uint64_t sum;
    int32_t log_sum32, zeros;
    if (dsp) dsp->psy_band_stats(x, width, step, &sum, &log_sum32, &zeros);
    else psy_band_stats_plain(x, width, step, &sum, &log_sum32, &zeros);
    int64_t log_sum = log_sum32;
    BandStats s;
    s.energy = psy_log2_q8(sum);
    if (sum == 0) {
        s.flatness = 0;
        return s;
    }
    // Zero lines count 30 dB below the band's mean.
    const int32_t mean = s.energy - psy_log2_q8((uint64_t)width);
    log_sum += (int64_t)zeros * (mean - 2551);
    const int32_t f = (int32_t)(log_sum / width) - mean;
    s.flatness = f > 0 ? 0 : f;
    return s;
}

// thr[i] = log-sum over maskers j of energy[j] - offset[j] + spread[i][j].
void spread_bands(const DspTable* dsp, const int32_t* energy, const int32_t* offset, const int16_t* spread, int32_t n,
                  int32_t* thr) {
    if (dsp) dsp->psy_spread(energy, offset, spread, n, thr);
    else psy_spread_plain(energy, offset, spread, n, thr);
}

// The maskers whose offset PsyBands::low_margin raises: below 8 Bark (about
// 900 Hz), where a noise-like masker's spread threshold lets audible noise
// through on clicks and attacks.
constexpr int32_t kLowMarginBark = PSY_LOW_MARGIN_BARK_Q8;

// Masking offset of a masker band (L8) from its flatness and Bark centre,
// plus `low_margin` below kLowMarginBark.
int32_t masking_offset(int32_t flatness, int32_t bark_q8, int32_t low_margin) {
    int32_t t = (kTonalOnsetFlatness - flatness) * 256 / kFlatSpan;  // tonality, Q8
    t = clamp_i32(t, 0, 256);
    int32_t tone = kToneMaskingNoise + (bark_q8 * 85 >> 8);
    if (tone > kToneOffsetMax) tone = kToneOffsetMax;
    return ((t * tone + (256 - t) * kNoiseMaskingTone) >> 8) + (bark_q8 < kLowMarginBark ? low_margin : 0);
}

// Attack detection: blocks of 64 samples; the blocks [kAttackFirst,
// kAttackEnd) of the history are those the next granule's short windows
// cover (the filterbank delays the input by about 224 samples, and short
// windows span subband times -12..12 of a granule).  A block is masked by
// the louder of the two before it, lowered by kAttackMask; blocks quieter
// than kAttackFloor (sum of squared differences of halved samples, about
// -70 dB of full scale) carry no attack.
constexpr int32_t kAttackBlock = 64;
constexpr int32_t kAttackFirst = 3, kAttackEnd = 13;
// An attack from this block on lies also under the window of the granule
// after the next one (the rise of its stop window begins near sample 544
// of the history), which must then take short blocks as well.
constexpr int32_t kAttackLate = 9;
constexpr int32_t kAttackMask = 850;  // 10 dB, L8
constexpr uint64_t kAttackFloor = 64 * 64;

// Perceptual entropy of a band in bits * 256: width * log2(energy / thr) / 2.
inline int32_t band_pe(int32_t energy, int32_t thr, int32_t width) {
    const int32_t d = energy - thr;
    return d > 0 ? (d * width) >> 1 : 0;
}

}  // namespace

int32_t psy_log2_q8(uint64_t v) { return log2_q8_u64(v); }

int32_t psy_log_add2(int32_t a, int32_t b) {
    const int32_t hi = a > b ? a : b;
    const int32_t d = a > b ? a - b : b - a;
    if (d >= 16 * 256) return hi;
    return hi + psy_log_add[d >> 4];
}

void psy_analyse_granule(const int32_t* xr, int32_t level_l8, int32_t block_type, const PsyBands& bands,
                         PsyChannelState* st, PsyGranule* out) {
    const int32_t sfreq = bands.sfreq;
    int32_t offset[PSY_LONG_BANDS];
    int32_t thr[PSY_LONG_BANDS];
    int32_t pe = 0;
    if (block_type != BLOCK_SHORT) {
        const uint16_t* t = bands.long_edges;
        for (int32_t b = 0; b < PSY_LONG_BANDS; ++b) {
            const BandStats s = band_stats(bands.dsp, xr + t[b], t[b + 1] - t[b], 1);
            out->energy_l[b] = s.energy <= PSY_L8_SILENT ? s.energy : s.energy + level_l8;
            offset[b] = masking_offset(s.flatness, psy_bark_long[sfreq][b], bands.low_margin);
        }
        spread_bands(bands.dsp, out->energy_l, offset, psy_spread_long[sfreq], PSY_LONG_BANDS, thr);
        for (int32_t b = 0; b < PSY_LONG_BANDS; ++b) {
            int32_t v = thr[b];
            const int32_t p1 = st->prev_thr[0][b] + kPreEcho1, p2 = st->prev_thr[1][b] + kPreEcho2;
            st->prev_thr[1][b] = st->prev_thr[0][b];
            st->prev_thr[0][b] = thr[b];
            if (v > p1) v = p1;
            if (v > p2) v = p2;
            const int32_t quiet = psy_quiet_long[sfreq][b] + kQuietOffset;
            if (v < quiet) v = quiet;
            out->thr_l[b] = v;
            pe += band_pe(out->energy_l[b], v, t[b + 1] - t[b]);
        }
    } else {
        const uint16_t* t = bands.short_edges;
        int32_t energy[PSY_SHORT_BANDS];
        for (int32_t w = 0; w < 3; ++w) {
            for (int32_t b = 0; b < PSY_SHORT_BANDS; ++b) {
                const BandStats s = band_stats(bands.dsp, xr + 3 * t[b] + w, t[b + 1] - t[b], 3);
                energy[b] = s.energy <= PSY_L8_SILENT ? s.energy : s.energy + level_l8;
                out->energy_s[b][w] = s.energy;
                offset[b] = masking_offset(s.flatness, psy_bark_short[sfreq][b], bands.low_margin);
            }
            spread_bands(bands.dsp, energy, offset, psy_spread_short[sfreq], PSY_SHORT_BANDS, thr);
            for (int32_t b = 0; b < PSY_SHORT_BANDS; ++b) {
                int32_t v = thr[b];
                if (bands.short_bound) {
                    int32_t p = st->prev_thr_s[b] + kPreEchoShort;
                    if (p < v - kPreEchoShortMax) p = v - kPreEchoShortMax;
                    if (v > p) v = p;
                }
                v -= bands.short_margin;
                st->prev_thr_s[b] = thr[b];
                const int32_t quiet = psy_quiet_short[sfreq][b] + kQuietOffset;
                if (v < quiet) v = quiet;
                out->thr_s[b][w] = v;
                pe += band_pe(energy[b], v, t[b + 1] - t[b]);
            }
        }
        // The granule after an attack is not bounded by the granules before it.
        for (int32_t b = 0; b < PSY_LONG_BANDS; ++b) st->prev_thr[0][b] = st->prev_thr[1][b] = kNoBound;
    }
    // The first window of a short granule after a long one is not bounded.
    if (block_type != BLOCK_SHORT)
        for (int32_t b = 0; b < PSY_SHORT_BANDS; ++b) st->prev_thr_s[b] = kNoBound;
    out->pe = pe >> 8;
}

namespace {

// The L8 of the high-passed energy of each of the first kAttackEnd blocks
// of x, PSY_L8_SILENT for a block under kAttackFloor: the first difference,
// |d| <= 2^15, so 64 squares stay below 2^36.
void attack_block_levels(const int16_t* x, int32_t* level) {
    for (int32_t b = 0; b < kAttackEnd; ++b) {
        uint64_t e = 0;
        // The first line's difference is 0; without that case in the loop
        // the compiler vectorises it (a square, below 2^32, in 32 bits).
        for (int32_t n = b == 0 ? 1 : b * kAttackBlock; n < (b + 1) * kAttackBlock; ++n) {
            const uint32_t d = (uint32_t)((int32_t)x[n] - (int32_t)x[n - 1]);
            e += d * d;
        }
        level[b] = e < kAttackFloor ? PSY_L8_SILENT : psy_log2_q8(e);
    }
}

}  // namespace

int32_t psy_attack_entropy(const int16_t* const* hist, int32_t nch, int32_t* late) {
    int32_t best = 0, best_late = 0;
    for (int32_t ch = 0; ch < nch; ++ch) {
        int32_t level[kAttackEnd];
        attack_block_levels(hist[ch], level);
        int32_t pe = 0, pe_late = 0;
        for (int32_t b = kAttackFirst; b < kAttackEnd; ++b) {
            if (level[b] <= PSY_L8_SILENT) continue;
            const int32_t before = level[b - 1] > level[b - 2] ? level[b - 1] : level[b - 2];
            const int32_t d = level[b] - (before <= PSY_L8_SILENT ? (int32_t)psy_log2_q8(kAttackFloor) : before) - kAttackMask;
            // kAttackBlock lines' worth of log2 ratio / 2, in bits.
            if (d > 0) {
                pe += (d * kAttackBlock / 2) >> 8;
                if (b >= kAttackLate) pe_late += (d * kAttackBlock / 2) >> 8;
            }
        }
        if (pe > best) best = pe;
        if (pe_late > best_late) best_late = pe_late;
    }
    *late = best_late;
    return best;
}

// Release detection on the attack detector's blocks: a block at least
// PSY_RELEASE_DROP quieter than the louder of the two before it, or
// silence_drop when it is under kAttackFloor (and counts as at it): a sound
// cut off into near-silence, after
// which a long window spreads the sound's quantization noise over the
// silence, well above it (docs/tuning.md).
int32_t psy_release_entropy(const int16_t* const* hist, int32_t nch, int32_t silence_drop) {
    const int32_t floor_l8 = psy_log2_q8(kAttackFloor);
    int32_t best = 0;
    for (int32_t ch = 0; ch < nch; ++ch) {
        int32_t level[kAttackEnd];
        attack_block_levels(hist[ch], level);
        for (int32_t b = 0; b < kAttackEnd; ++b)
            if (level[b] < floor_l8) level[b] = floor_l8;
        int32_t pe = 0;
        for (int32_t b = kAttackFirst; b < kAttackEnd; ++b) {
            const int32_t before = level[b - 1] > level[b - 2] ? level[b - 1] : level[b - 2];
            const int32_t d = before - level[b] - (level[b] <= floor_l8 ? silence_drop : PSY_RELEASE_DROP);
            // As for attacks: kAttackBlock lines' worth of log2 ratio / 2.
            if (d > 0) pe += (d * kAttackBlock / 2) >> 8;
        }
        if (pe > best) best = pe;
    }
    return best;
}

void psy_reset_channel(PsyChannelState* st) {
    for (int32_t b = 0; b < PSY_LONG_BANDS; ++b) st->prev_thr[0][b] = st->prev_thr[1][b] = kNoBound;
    for (int32_t b = 0; b < PSY_SHORT_BANDS; ++b) st->prev_thr_s[b] = kNoBound;
}

int32_t psy_entropy(const PsyGranule* energy, const PsyGranule* thr, int32_t block_type, const PsyBands& bands) {
    int32_t pe = 0;
    if (block_type != BLOCK_SHORT) {
        const uint16_t* t = bands.long_edges;
        for (int32_t b = 0; b < PSY_LONG_BANDS; ++b) pe += band_pe(energy->energy_l[b], thr->thr_l[b], t[b + 1] - t[b]);
    } else {
        const uint16_t* t = bands.short_edges;
        for (int32_t b = 0; b < PSY_SHORT_BANDS; ++b)
            for (int32_t w = 0; w < 3; ++w) pe += band_pe(energy->energy_s[b][w], thr->thr_s[b][w], t[b + 1] - t[b]);
    }
    return pe >> 8;
}

}  // namespace mp3
