// The encoder instance record and the per-channel / per-granule records that
// every stage of the core works on.  Internal to the core (the public header
// keeps EncoderContext opaque); tests include it to reach the stages.
#pragma once
#include <stdint.h>

#include "core/bitwriter.h"
#include "core/dsp.h"
#include "core/encoder.h"

enum {
    MAX_CHANNELS = 2,
    GRANULES = 2,
    GRANULE_SAMPLES = 576,
    FRAME_SAMPLES = 1152,
    SIDE_RING_SLOTS = 10,
    SIDE_SLOT_BYTES = 36,
    MAIN_STAGING_BYTES = 1500,
    FIFO_SAMPLES = 512,
    LONG_BANDS = 22,
    SHORT_BANDS = 13,
};

// Bitrates in bit/s by bitrate_index; sample rates by sampling_frequency.
extern const int32_t bitrate_table[16];
extern const uint16_t sample_rate_table[3];

struct ChannelWork {
    int16_t pcm_history[FRAME_SAMPLES];      // [0,576) analysed now, [576,1152) look-ahead
    int32_t subband_history[GRANULE_SAMPLES];  // previous granule, subband-major (18s + t)
    int32_t xr[GRANULES][GRANULE_SAMPLES];   // spectrum per granule; overwritten by ix
};

struct ChannelState {
    int32_t block_state;
    int32_t switch_pending;
    const uint16_t* sfb_table[GRANULES];  // 23-entry long or 14-entry short boundaries
    uint16_t sfb_bands[GRANULES];         // 22 long, 13 short
    int32_t energy_avg;
    int32_t attack_avg;
    int32_t band_level[10];
    int32_t window_switching_flag[GRANULES];
    int32_t block_type[GRANULES];  // 0 normal, 1 start, 2 short, 3 stop
    int32_t mixed_block_flag[GRANULES];
    int32_t pcm_peak;
    int32_t pcm_headroom;
};

struct GranuleInfo {
    int32_t bit_budget;
    int32_t huff_bits;
    int32_t sfb_count;
    int32_t scfsi[4];
    int32_t part2_3_length;
    int32_t big_values;
    int32_t global_gain;  // offset from 210 until the side information is written
    int32_t scalefac_compress;
    int32_t table_select[3];
    int32_t subblock_gain[3];
    int32_t region0_count;
    int32_t region1_count;
    int32_t preflag;
    int32_t scalefac_scale;
    int32_t count1table_select;
    int32_t scalefac_l[22];
    int32_t scalefac_s[13][3];
    int32_t* ix;  // the xr array of the same channel and granule
    int32_t slen1;
    int32_t slen2;
    int32_t count1_quads;
    int32_t zero_pairs;
    int32_t part2_bits;
};

// State a call of encoder_encode_frame changes before it knows whether its
// output fits; restored when the caller's buffer turns out too small.
struct EncoderSnapshot {
    int16_t pcm_history[MAX_CHANNELS][FRAME_SAMPLES];
    int32_t subband_history[MAX_CHANNELS][GRANULE_SAMPLES];
    int16_t fifo[MAX_CHANNELS * FIFO_SAMPLES];
    ChannelState chan_state[MAX_CHANNELS];
    int32_t fifo_pos[MAX_CHANNELS];
    uint32_t bitrate;
    uint8_t bitrate_index;
    uint8_t mode_extension;
    int32_t frame_bytes, main_bytes, bit_pool, main_data_begin;
    int32_t main_avail_total, main_used_total, frame_space_left;
    int32_t side_read, side_write;
    int32_t frame_size_ring[SIDE_RING_SLOTS];
    int32_t writer_bits[3];
};

struct EncoderContext {
    const DspTable* dsp;  // the kernels of this instance: &dsp_table
    DspTable dsp_table;   // filled in encoder_create for the detected processor
    BitWriter* out_writer;
    BitWriter* side_writer;
    BitWriter* main_writer;
    uint8_t channels;
    uint16_t sample_rate;
    uint32_t bitrate;
    uint8_t mode;
    uint8_t mode_extension;
    ChannelWork* chan_work;          // `channels_created` entries, inside this allocation
    ChannelState* chan_state;        // likewise
    GranuleInfo (*granules)[GRANULES];  // [channel][granule], likewise
    int32_t fifo_pos[MAX_CHANNELS];
    int16_t* fifo;                   // 512 samples per channel, allocated apart
    int32_t channel_share[GRANULES];  // Q31, channel 0's share of each granule's bits
    int32_t ms_share[GRANULES];       // Q31
    uint8_t bitrate_index;
    uint8_t sampling_frequency;
    int32_t main_data_begin;
    int32_t frame_bits;
    int32_t bit_pool;
    int32_t main_bytes;
    int32_t frame_bytes;
    int32_t main_avail_total;
    int32_t main_used_total;
    int32_t stuffing_bits;
    int32_t frame_space_left;
    int32_t side_read;
    int32_t side_write;
    uint8_t side_ring[SIDE_RING_SLOTS][SIDE_SLOT_BYTES];
    int32_t base_bitrate_index;
    int32_t noise_fraction[MAX_CHANNELS][GRANULES];  // Q31
    int32_t noise_fraction_max;                      // Q31
    int32_t frame_size_ring[SIDE_RING_SLOTS];
    uint8_t vbr;
    int32_t xr_pow[GRANULE_SAMPLES];

    // Bookkeeping of this implementation.
    uint8_t channels_created;  // layout of the per-channel arrays
    uint8_t configured;        // 1 after a successful encoder_init, until finish
    // Set by encoder_set_quality / encoder_set_rate_mode, kept across
    // encoder_init; calloc's zero is fixed up in encoder_create.
    int32_t quality_level;     // 0..9, 9 the reference encoder
    int32_t rate_mode;         // ENCODER_RATE_*
    int32_t rate_value;
    EncoderSnapshot snapshot;
    // Output of a call whose capacity might not suffice: copied to the
    // caller's buffer only when the call succeeds, so a refused call writes
    // nothing there.  Word-aligned for the bit writer's whole-word stores.
    alignas(4) uint8_t out_stage[ENCODER_MAX_OUTPUT_BYTES];
};

// Header plus side information in bytes: 21 mono, 36 two channels.
inline int32_t header_bytes(const EncoderContext* ctx) { return ctx->channels == 1 ? 21 : 36; }
