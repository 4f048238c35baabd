// The four operations of the core and encoder_finish; the per-frame driver.
#include "frame/encoder.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "analysis/blockswitch.h"
#include "analysis/filterbank.h"
#include "analysis/mdct.h"
#include "coding/midside.h"
#include "coding/ratecontrol.h"
#include "coding/tables.h"
#include "frame/bandwidth.h"
#include "frame/context.h"
#include "frame/driver.h"
#include "frame/frame.h"
#include "frame/ratemode.h"
#include "frame/vbr.h"

namespace mp3 {

const int32_t bitrate_table[16] = {0,      32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                   112000, 128000, 160000, 192000, 224000, 256000, 320000, -1};
const int32_t bitrate_table_low[16] = {0,     8000,  16000, 24000,  32000,  40000,  48000,  56000,
                                       64000, 80000, 96000, 112000, 128000, 144000, 160000, -1};
const uint16_t sample_rate_table[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

namespace {

inline int channels_of(const EncoderConfig& c) { return c.mode == MODE_MONO ? 1 : 2; }

// The record and its per-channel arrays share one allocation.
struct Layout {
    size_t work, state, granules, total;
};

Layout layout_for(int channels) {
    auto align = [](size_t n) { return (n + 63) & ~(size_t)63; };
    Layout l;
    l.work = align(sizeof(EncoderContext));
    l.state = l.work + align(sizeof(ChannelWork) * channels);
    l.granules = l.state + align(sizeof(ChannelState) * channels);
    l.total = l.granules + align(sizeof(GranuleInfo) * GRANULES * channels);
    return l;
}

void release(EncoderContext* ctx) {
    if (!ctx) return;
    free(ctx->fifo);
    if (ctx->out_writer) ctx->out_writer->ops.destroy(ctx->out_writer);
    if (ctx->side_writer) ctx->side_writer->ops.destroy(ctx->side_writer);
    if (ctx->main_writer) ctx->main_writer->ops.destroy(ctx->main_writer);
    free(ctx);
}

void reset_channel_state(ChannelState* cs) {
    memset(cs, 0, sizeof(*cs));
    cs->energy_avg = 0x2000000;
    cs->attack_avg = 0x51EB8;
    for (int i = 0; i < 10; ++i) cs->band_level[i] = 0x100000;
    cs->sfb_table[0] = cs->sfb_table[1] = sfb_long_table[1];
    cs->sfb_bands[0] = cs->sfb_bands[1] = LONG_BANDS;
}

void save_snapshot(EncoderContext* ctx) {
    EncoderSnapshot* s = &ctx->snapshot;
    s->stream = *ctx;  // the StreamFields part, whole
    for (int ch = 0; ch < ctx->channels; ++ch) {
        s->chan_state[ch] = ctx->chan_state[ch];
        s->history[ch] = ctx->chan_work[ch];  // the ChannelHistory part, whole
    }
    memcpy(s->fifo, ctx->fifo, sizeof(int16_t) * FIFO_SAMPLES * ctx->channels);
    s->writer_bits[0] = ctx->out_writer->bits_written;
    s->writer_bits[1] = ctx->side_writer->bits_written;
    s->writer_bits[2] = ctx->main_writer->bits_written;
}

void restore_snapshot(EncoderContext* ctx) {
    const EncoderSnapshot* s = &ctx->snapshot;
    static_cast<StreamFields&>(*ctx) = s->stream;
    for (int ch = 0; ch < ctx->channels; ++ch) {
        ctx->chan_state[ch] = s->chan_state[ch];
        static_cast<ChannelHistory&>(ctx->chan_work[ch]) = s->history[ch];
    }
    memcpy(ctx->fifo, s->fifo, sizeof(int16_t) * FIFO_SAMPLES * ctx->channels);
    ctx->out_writer->bits_written = s->writer_bits[0];
    ctx->side_writer->bits_written = s->writer_bits[1];
    ctx->main_writer->bits_written = s->writer_bits[2];
}

}  // namespace

void driver_set_band_table(ChannelState* cs, int gr, int32_t sampling_frequency) {
    if (cs->block_type[gr] == BLOCK_SHORT) {
        cs->sfb_table[gr] = sfb_short_table[sampling_frequency];
        cs->sfb_bands[gr] = SHORT_BANDS;
    } else {
        cs->sfb_table[gr] = sfb_long_table[sampling_frequency];
        cs->sfb_bands[gr] = LONG_BANDS;
    }
}

void driver_set_frame_size(EncoderContext* ctx, int32_t bitrate_index) {
    if (bitrate_index > top_bitrate_index(ctx)) bitrate_index = top_bitrate_index(ctx);
    ctx->bitrate_index = (uint8_t)bitrate_index;
    ctx->bitrate = (uint32_t)bitrate_at(ctx, bitrate_index);
    ctx->frame_bytes = frame_bytes_for(ctx, ctx->bitrate);
    ctx->main_bytes = ctx->frame_bytes - header_bytes(ctx);
    ctx->frame_size_ring[ctx->side_write] = ctx->frame_bytes;
}

void driver_noise_fractions(EncoderContext* ctx) {
    int32_t fmax = 0;
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr) {
            const int32_t f = band_noise_fraction(ctx->dsp, &ctx->chan_work[ch], &ctx->chan_state[ch], gr);
            ctx->noise_fraction[ch][gr] = f;
            if (f > fmax) fmax = f;
        }
    ctx->noise_fraction_max = fmax;
}

void choose_vbr_bitrate(EncoderContext* ctx) {
    driver_set_frame_size(ctx, vbr_bitrate_index(ctx->noise_fraction_max, ctx->base_bitrate_index, ctx->channels));
}

void limit_bandwidth(EncoderContext* ctx) {
    // A variable-bitrate frame below the configured bitrate still codes the
    // configured bitrate's bandwidth: a tonal frame gets a low bitrate, and a
    // narrower band would drop its loud tones instead of coding them coarsely.
    // In constant bitrate both are the same.
    const uint32_t base = (uint32_t)bitrate_at(ctx, ctx->base_bitrate_index);
    const uint32_t bitrate = ctx->bitrate > base ? ctx->bitrate : base;
    for (int ch = 0; ch < ctx->channels; ++ch)
        for (int gr = 0; gr < GRANULES; ++gr)
            ctx->granules[ch][gr].sfb_count =
                coded_band_count(ctx->dsp, ctx->chan_work[ch].xr[gr], &ctx->chan_state[ch], gr, ctx->sampling_frequency,
                                 bitrate);
}

RateFrame driver_rate_frame(const EncoderContext* ctx) {
    RateFrame rf;
    rf.channels = ctx->channels;
    rf.sampling_frequency = ctx->sampling_frequency;
    rf.bitrate = ctx->bitrate;
    rf.vbr = ctx->vbr;
    rf.main_data_begin = ctx->main_data_begin;
    rf.main_bytes = ctx->main_bytes;
    rf.frame_bytes = ctx->frame_bytes;
    memcpy(rf.noise_fraction, ctx->noise_fraction, sizeof(rf.noise_fraction));
    rf.bit_pool = ctx->bit_pool;
    memcpy(rf.channel_share, ctx->channel_share, sizeof(rf.channel_share));
    rf.frame_bits = ctx->frame_bits;
    rf.stuffing_bits = ctx->stuffing_bits;
    return rf;
}

void driver_store_rate_frame(EncoderContext* ctx, const RateFrame* rf) {
    ctx->bit_pool = rf->bit_pool;
    memcpy(ctx->channel_share, rf->channel_share, sizeof(ctx->channel_share));
    ctx->frame_bits = rf->frame_bits;
    ctx->stuffing_bits = rf->stuffing_bits;
}

void driver_rate_control(EncoderContext* ctx) {
    RateFrame rf = driver_rate_frame(ctx);
    rate_control_frame(ctx->dsp, &rf, ctx->chan_state, ctx->granules, ctx->chan_work, ctx->xr_pow);
    driver_store_rate_frame(ctx, &rf);
}

// The input is halved (toward zero) as it enters the history; the
// perceptual levels analyse it at full scale (their filterbank halves its
// sums instead), the block decisions read the halved history.
void driver_analyse_frame(EncoderContext* ctx, const int16_t* samples) {
    const int nch = ctx->channels;
    const bool full = ctx->quality_level < ENCODER_QUALITY_REFERENCE;
    // Subband samples of every granule and channel of the frame, and the
    // transform inputs of each one's last two slots.
    int32_t subband[GRANULES * MAX_CHANNELS][GRANULE_SAMPLES];
    int32_t tail[2 * GRANULES * MAX_CHANNELS][32];
    int32_t* outs[GRANULES * MAX_CHANNELS];
    for (int gr = 0; gr < GRANULES; ++gr) {
        if (nch == 2) {
            // Both channels halved in one pass over the interleaved input.
            int16_t* l = ctx->chan_work[0].pcm_history;
            int16_t* r = ctx->chan_work[1].pcm_history;
            memmove(l, l + GRANULE_SAMPLES, sizeof(int16_t) * GRANULE_SAMPLES);
            memmove(r, r + GRANULE_SAMPLES, sizeof(int16_t) * GRANULE_SAMPLES);
            ctx->dsp->deinterleave_halve(samples + GRANULE_SAMPLES * gr * 2, l + GRANULE_SAMPLES, r + GRANULE_SAMPLES,
                                         GRANULE_SAMPLES);
        }
        for (int ch = 0; ch < nch; ++ch) {
            ChannelWork* work = &ctx->chan_work[ch];
            const int16_t* src = samples + GRANULE_SAMPLES * gr * nch + ch;
            if (nch == 1) {
                memmove(work->pcm_history, work->pcm_history + GRANULE_SAMPLES, sizeof(int16_t) * GRANULE_SAMPLES);
                int16_t* dst = work->pcm_history + GRANULE_SAMPLES;
                for (int k = 0; k < GRANULE_SAMPLES; ++k) dst[k] = (int16_t)(src[k] / 2);
            }
            if (full) {
                int16_t* pcm_full = ctx->percep.pcm_full[ch];
                memmove(pcm_full, pcm_full + GRANULE_SAMPLES, sizeof(int16_t) * GRANULE_SAMPLES);
                for (int k = 0; k < GRANULE_SAMPLES; ++k) pcm_full[GRANULE_SAMPLES + k] = src[k * nch];
            }
        }
        // The block type from channel 0 (the reference) or from every
        // channel (the perceptual levels); channel 1 takes channel 0's.
        ChannelState* c0 = &ctx->chan_state[0];
        if (full) perceptual_block_type(ctx, gr);
        else decide_block_type(ctx->dsp, ctx->chan_work[0].pcm_history, c0, gr, ctx->bit_pool);
        driver_set_band_table(c0, gr, ctx->sampling_frequency);
        for (int ch = 1; ch < nch; ++ch) {
            ChannelState* cs = &ctx->chan_state[ch];
            cs->window_switching_flag[gr] = c0->window_switching_flag[gr];
            cs->block_type[gr] = c0->block_type[gr];
            cs->mixed_block_flag[gr] = c0->mixed_block_flag[gr];
            cs->sfb_table[gr] = c0->sfb_table[gr];
            cs->sfb_bands[gr] = c0->sfb_bands[gr];
            cs->block_state = c0->block_state;
        }
        for (int ch = 0; ch < nch; ++ch) {
            const int g = nch * gr + ch;
            const int16_t* pcm = full ? ctx->percep.pcm_full[ch] : ctx->chan_work[ch].pcm_history;
            polyphase_analysis_head(ctx->dsp, ctx->fifo + FIFO_SAMPLES * ch, &ctx->fifo_pos[ch], pcm, subband[g],
                                    tail + 2 * g, full);
            outs[g] = subband[g];
        }
    }
    // The last two slots of every granule of the frame in one transform,
    // then the MDCT of each granule in order (the block decisions above read
    // only the input samples).
    polyphase_tail_transforms(ctx->dsp, tail, GRANULES * nch, outs);
    for (int gr = 0; gr < GRANULES; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            ChannelWork* work = &ctx->chan_work[ch];
            ChannelState* cs = &ctx->chan_state[ch];
            int32_t* subband_samples = subband[nch * gr + ch];
            // Compensate the filterbank's frequency inversion.
            for (int s = 1; s < 32; s += 2)
                for (int t = 1; t < 18; t += 2) subband_samples[18 * s + t] = (int32_t)(0u - (uint32_t)subband_samples[18 * s + t]);
            mdct_granule(ctx->dsp, work, cs, subband_samples, gr);
            memcpy(work->subband_history, subband_samples, sizeof(int32_t) * GRANULE_SAMPLES);
            if (cs->block_type[gr] != BLOCK_SHORT) ctx->dsp->alias_reduce(work->xr[gr]);
        }
    }
}

// Regains the factor 2 of the input halving in every spectrum of the frame,
// saturating.
void driver_regain_halving(EncoderContext* ctx) {
    for (int ch = 0; ch < ctx->channels; ++ch) {
        for (int gr = 0; gr < GRANULES; ++gr) {
            ctx->dsp->double_saturate(ctx->chan_work[ch].xr[gr], GRANULE_SAMPLES);
        }
    }
}

void driver_frame_decisions(EncoderContext* ctx) {
    driver_noise_fractions(ctx);
    if (ctx->vbr) choose_vbr_bitrate(ctx);
    limit_bandwidth(ctx);
    ctx->channel_share[0] = ctx->channel_share[1] = 0x40000000;
    if (ctx->mode == MODE_JOINT_STEREO && ctx->channels == 2) {
        const bool ms = decide_mid_side(ctx->dsp, ctx->chan_state, ctx->chan_work, ctx->ms_share);
        ctx->mode_extension = ms ? MODE_EXT_MS : MODE_EXT_NONE;
        if (ms) apply_mid_side(ctx->dsp, ctx->chan_state, ctx->chan_work, ctx->ms_share, ctx->channel_share);
    }
    driver_regain_halving(ctx);
}

// The public functions, defined in the namespace with C linkage.  A
// declaration in another namespace does not inherit the header's visibility
// (GCC), so each definition repeats MP3ENC_API.
extern "C" MP3ENC_API int32_t encoder_create(EncoderConfig config, EncoderContext** handle) {
    if (!handle) return ENCODER_E_NULL;
    const int nch = channels_of(config);
    const Layout l = layout_for(nch);
    EncoderContext* ctx = (EncoderContext*)calloc(1, l.total);
    if (!ctx) {
        *handle = nullptr;
        return ENCODER_E_ALLOC;
    }
    ctx->out_writer = bw_new();
    ctx->side_writer = bw_new();
    ctx->main_writer = bw_new();
    if (!ctx->out_writer || !ctx->side_writer || !ctx->main_writer) {
        release(ctx);
        *handle = nullptr;
        return ENCODER_E_ALLOC;
    }
    dsp_init(&ctx->dsp_table, CPU_ALL);
    ctx->dsp = &ctx->dsp_table;
    ctx->channels = (uint8_t)nch;
    ctx->sample_rate = (uint16_t)config.sample_rate;
    ctx->mode = config.mode;
    ctx->mode_extension = 0;
    int32_t err = 0;
    if (config.mode > MODE_MONO)
        err = ENCODER_E_MODE;
    else if (config.layer != 3 || config.variant != 0)
        err = ENCODER_E_CONFIG;
    if (err) {
        release(ctx);
        *handle = nullptr;
        return err;
    }
    char* base = (char*)ctx;
    ctx->chan_work = (ChannelWork*)(base + l.work);
    ctx->chan_state = (ChannelState*)(base + l.state);
    ctx->granules = (GranuleInfo(*)[GRANULES])(base + l.granules);
    ctx->channels_created = (uint8_t)nch;
    ctx->quality_level = ctx->quality_next = ENCODER_QUALITY_REFERENCE;
    ctx->rate_mode = ENCODER_RATE_CONFIG;
    ctx->fifo = (int16_t*)calloc((size_t)FIFO_SAMPLES * nch, sizeof(int16_t));
    if (!ctx->fifo) {
        release(ctx);
        *handle = nullptr;
        return ENCODER_E_ALLOC;
    }
    *handle = ctx;
    return ENCODER_OK;
}

void driver_set_cpu_flags(EncoderContext* ctx, uint32_t flags) { dsp_init(&ctx->dsp_table, flags); }

namespace {

// The bitrate index 1..top_bitrate_index of `kbps` at the stream's rate, 0
// for a bitrate the rate does not have.
int32_t bitrate_index_at(const EncoderContext* ctx, uint32_t kbps) {
    for (int32_t i = 1; i <= top_bitrate_index(ctx); ++i)
        if ((uint32_t)bitrate_at(ctx, i) == kbps * 1000u) return i;
    return 0;
}

// Bytes of a decoder's input buffer for main data (7680 bits).
constexpr int32_t kDecoderBufferBytes = 960;

// The stream's frame options from frame_next (encoder_init, once the level,
// rate, rate mode and configured bitrate are set); false when the level or
// rate mode does not take them or the rate has not their bitrates.
bool apply_frame_options(EncoderContext* ctx) {
    const EncoderFrameOptions o = ctx->frame_next;
    const bool limits = o.min_kbps || o.max_kbps || o.floor_in_silence;
    if (ctx->quality_level == ENCODER_QUALITY_REFERENCE && (o.crc || o.reservoir || limits)) return false;
    if (limits && ctx->rate.mode == ENCODER_RATE_CONFIG) return false;
    ctx->frame_opts = o;
    ctx->min_index = o.min_kbps ? bitrate_index_at(ctx, o.min_kbps) : 1;
    ctx->max_index = o.max_kbps ? bitrate_index_at(ctx, o.max_kbps) : top_bitrate_index(ctx);
    if (!ctx->min_index || !ctx->max_index) return false;
    ctx->reservoir_cap = kDecoderBufferBytes;  // no less than the field's largest
    if (o.reservoir == ENCODER_RESERVOIR_NONE) ctx->reservoir_cap = 0;
    if (o.reservoir == ENCODER_RESERVOIR_ISO) {
        // The buffer less the main data of the largest stream frame; none
        // where that frame alone fills it.
        const int32_t largest = ctx->vbr ? ctx->max_index : ctx->base_bitrate_index;
        const int32_t main = (frame_bytes_for(ctx, (uint32_t)bitrate_at(ctx, largest)) - header_bytes(ctx)) /
                             stream_frames(ctx);
        ctx->reservoir_cap = kDecoderBufferBytes - main < 0 ? 0 : kDecoderBufferBytes - main;
    }
    return true;
}

}  // namespace

extern "C" MP3ENC_API int32_t encoder_init(EncoderConfig config, EncoderContext* ctx) {
    if (!ctx) return ENCODER_E_ALLOC;
    ctx->configured = 0;  // a failed configuration leaves the instance unusable
    if (config.mode > MODE_MONO) return ENCODER_E_MODE;
    if (config.layer != 3 || config.variant != 0) return ENCODER_E_CONFIG;
    int sf = -1;
    for (int i = 0; i < 9; ++i)
        if (sample_rate_table[i] == config.sample_rate) sf = i;
    if (sf < 0) return ENCODER_E_CONFIG;
    // The low rates are the perceptual encoder's: the reference is MPEG-1.
    const bool low = sf >= RATE_INDEX_LOW;
    if (low && ctx->quality_next == ENCODER_QUALITY_REFERENCE) return ENCODER_E_CONFIG;
    const int32_t* bitrates = low ? bitrate_table_low : bitrate_table;
    const int top = top_bitrate_index_at(sf);
    int bitrate_index = 0;
    for (int i = 1; i <= top; ++i)
        if ((uint32_t)bitrates[i] == config.bitrate) bitrate_index = i;
    if (!bitrate_index) return ENCODER_E_CONFIG;
    // An average within the rate's bitrates.
    if (ctx->rate_mode == ENCODER_RATE_ABR &&
        (ctx->rate_value < bitrates[1] / 1000 || ctx->rate_value > bitrates[top] / 1000))
        return ENCODER_E_CONFIG;
    const int nch = channels_of(config);
    if (ctx->rate_mode != ENCODER_RATE_CONFIG && ctx->quality_next == ENCODER_QUALITY_REFERENCE)
        return ENCODER_E_CONFIG;
    // The per-channel arrays are laid out at creation: an instance created
    // for one channel cannot take two.
    if (nch > ctx->channels_created) return ENCODER_E_CONFIG;

    ctx->configured = 0;
    // The level holds for the whole stream: the filterbank's ring and the
    // histories are kept at that level's scale.
    ctx->quality_level = ctx->quality_next;
    ctx->channels = (uint8_t)nch;
    ctx->sample_rate = (uint16_t)config.sample_rate;
    ctx->mode = config.mode;
    ctx->mode_extension = 0;
    // The perceptual encoder's variable and average bitrates size frames as
    // the per-frame variable bitrate does.
    ctx->vbr = config.vbr == 1 || ctx->rate_mode != ENCODER_RATE_CONFIG ? 1 : 0;
    ctx->rate.mode = ctx->rate_mode;
    ctx->rate.value = ctx->rate_value;
    ctx->base_bitrate_index = bitrate_index;
    ctx->sampling_frequency = (uint8_t)sf;
    // header_bytes reads the CRC option: before the frame size.
    if (!apply_frame_options(ctx)) return ENCODER_E_CONFIG;
    ctx->bit_pool = 0;
    ctx->main_data_begin = 0;
    ctx->main_avail_total = 0;
    ctx->main_used_total = 0;
    ctx->frame_space_left = 0;
    ctx->side_read = 0;
    ctx->side_write = 0;
    driver_set_frame_size(ctx, bitrate_index);
    ctx->frame_bits = 0;
    ctx->stuffing_bits = 0;
    ctx->stuffed_bits_total = 0;
    ctx->stuffed_over_frames = 0;
    perceptual_reset(ctx);
    ratemode_reset(ctx);
    memset(ctx->xr_pow, 0, sizeof(ctx->xr_pow));
    memset(ctx->noise_fraction, 0, sizeof(ctx->noise_fraction));
    ctx->noise_fraction_max = 0;
    ctx->channel_share[0] = ctx->channel_share[1] = 0x40000000;
    ctx->ms_share[0] = ctx->ms_share[1] = 0;
    for (int ch = 0; ch < ctx->channels_created; ++ch) {
        memset(&ctx->chan_work[ch], 0, sizeof(ChannelWork));
        reset_channel_state(&ctx->chan_state[ch]);
        for (int gr = 0; gr < GRANULES; ++gr) {
            GranuleInfo* gi = &ctx->granules[ch][gr];
            memset(gi, 0, sizeof(*gi));
            gi->ix = ctx->chan_work[ch].xr[gr];
        }
    }
    ctx->fifo_pos[0] = ctx->fifo_pos[1] = 0;
    memset(ctx->fifo, 0, sizeof(int16_t) * FIFO_SAMPLES * ctx->channels_created);
    ctx->configured = 1;
    return ENCODER_OK;
}

extern "C" MP3ENC_API int32_t encoder_set_quality(EncoderContext* ctx, int32_t level) {
    if (!ctx) return ENCODER_E_NULL;
    if (level < ENCODER_QUALITY_BEST || level > ENCODER_QUALITY_REFERENCE) return ENCODER_E_CONFIG;
    ctx->quality_next = level;
    return ENCODER_OK;
}

extern "C" MP3ENC_API int32_t encoder_set_rate_mode(EncoderContext* ctx, int32_t mode, int32_t value) {
    if (!ctx) return ENCODER_E_NULL;
    switch (mode) {
    case ENCODER_RATE_CONFIG: value = 0; break;
    case ENCODER_RATE_VBR:
        if (value < 0 || value > 9) return ENCODER_E_CONFIG;
        break;
    case ENCODER_RATE_ABR:
        if (value < 8 || value > 320) return ENCODER_E_CONFIG;
        break;
    default: return ENCODER_E_CONFIG;
    }
    ctx->rate_mode = mode;
    ctx->rate_value = value;
    return ENCODER_OK;
}

extern "C" MP3ENC_API int32_t encoder_set_frame_options(EncoderContext* ctx, const EncoderFrameOptions* options) {
    if (!ctx || !options) return ENCODER_E_NULL;
    const EncoderFrameOptions o = *options;
    if (o.crc > 1 || o.reservoir > ENCODER_RESERVOIR_ISO || o.header_flags > 15 || (o.header_flags & 3) == 2 ||
        o.floor_in_silence > 1 || o.min_kbps > 320 || o.max_kbps > 320)
        return ENCODER_E_CONFIG;
    if (o.min_kbps && o.max_kbps && o.min_kbps > o.max_kbps) return ENCODER_E_CONFIG;
    ctx->frame_next = o;
    return ENCODER_OK;
}

extern "C" MP3ENC_API int32_t encoder_encode_frame(EncoderContext* ctx, int16_t* samples, uint8_t* out, int32_t* length) {
    if (!ctx || !samples || !out || !length) return ENCODER_E_NULL;
    if (!ctx->configured) return ENCODER_E_NOT_CONFIGURED;
    const int32_t capacity = *length < 0 ? 0 : *length;
    // The output size is known only after rate control.  When the capacity
    // might not suffice, keep what the frame changes so that a refused call
    // leaves the instance as it was.
    const int32_t bound = frame_output_bound(ctx, ctx->vbr ? 1440 : ctx->frame_bytes);
    const bool guarded = capacity < bound;
    if (guarded) save_snapshot(ctx);

    driver_analyse_frame(ctx, samples);
    if (ctx->quality_level < ENCODER_QUALITY_REFERENCE) {
        perceptual_encode_frame(ctx);
    } else {
        driver_frame_decisions(ctx);
        driver_rate_control(ctx);
    }

    // A guarded call writes into the instance's staging area (one call's
    // output never exceeds it) and copies only once the output fits.
    if (guarded)
        bw_attach(ctx->out_writer, ctx->out_stage, capacity < ENCODER_MAX_OUTPUT_BYTES ? capacity : ENCODER_MAX_OUTPUT_BYTES);
    else
        bw_attach(ctx->out_writer, out, capacity);
    assemble_frame(ctx);
    int32_t bits = 0;
    bw_flush(ctx->out_writer, &bits);
    *length = bits >> 3;
    if (bw_overflowed(ctx->out_writer)) {
        if (guarded) restore_snapshot(ctx);
        return ENCODER_E_OUTPUT_SPACE;
    }
    if (guarded) memcpy(out, ctx->out_stage, (size_t)*length);
    return ENCODER_OK;
}

extern "C" MP3ENC_API int32_t encoder_finish(EncoderContext* ctx, uint8_t* out, int32_t* length) {
    if (!ctx || !out || !length) return ENCODER_E_NULL;
    if (!ctx->configured) return ENCODER_E_NOT_CONFIGURED;
    const int32_t need = finish_output_bytes(ctx);
    if (*length < need) {
        *length = need;
        return ENCODER_E_OUTPUT_SPACE;
    }
    bw_attach(ctx->out_writer, out, *length);
    finish_stream(ctx);
    int32_t bits = 0;
    bw_flush(ctx->out_writer, &bits);
    *length = bits >> 3;
    ctx->configured = 0;
    return ENCODER_OK;
}

extern "C" MP3ENC_API void encoder_free(EncoderContext* ctx) { release(ctx); }

}  // namespace mp3
