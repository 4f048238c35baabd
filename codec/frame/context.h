// The encoder instance record.  Internal to the core (the public header
// keeps EncoderContext opaque): of the core only the frame layer (frame/)
// and the frame drivers (reference/, perceptual/) include it; the stages
// take the records of base/records.h and what else they read and write as
// parameters.  Tests include it to set an instance up.
#pragma once
#include <stdint.h>

#include "analysis/psymodel.h"
#include "base/bitwriter.h"
#include "base/dsp.h"
#include "frame/encoder.h"
#include "base/records.h"

namespace mp3 {

// Bitrates in bit/s by bitrate_index (1..kMaxBitrateIndex): MPEG-1, and the
// low sampling rates (MPEG-2 and 2.5).  Sample rates by rate index
// (coding/tables.h): 0..2 MPEG-1, 3..5 MPEG-2, 6..8 the 2.5 extension.
extern const int32_t bitrate_table[16];
extern const int32_t bitrate_table_low[16];
extern const uint16_t sample_rate_table[9];
enum {
    RATE_INDEX_LOW = 3,  // the first rate index of the low sampling rates
    RATE_INDEX_25 = 6,   // and of the 2.5 extension
};

// What the perceptual encoder keeps between frames.
struct PerceptualState {
    PsyChannelState psy[MAX_CHANNELS];
    int32_t pe_avg;                  // running mean of a frame's perceptual entropy, bits
    int32_t last_gain[MAX_CHANNELS];  // global gain of the channel's last granule
    int32_t short_hold;               // nonzero: the next decision counts as a transient (an attack late in the look-ahead)
    // The attack entropy of the last block decision (bits); of the attack
    // each short granule of the frame covers (0 for the others); and each
    // granule's place in its run of short granules (1 for the first, 0 for
    // a granule that is not short).
    int32_t attack_pe_last;
    int32_t short_attack_pe[GRANULES];
    int32_t short_run[GRANULES];
    // Nonzero for each granule of a switch around an attack out of quiet:
    // the start block before it, its short granules and the stop block.
    uint8_t quiet_switch[GRANULES];
    // The input history of every channel at full scale, as pcm_history
    // holds it halved: the filterbank's input on these levels, so that the
    // halving does not truncate the lowest bit (a +-1 dither would vanish).
    int16_t pcm_full[MAX_CHANNELS][FRAME_SAMPLES];
};

// The rate mode of the stream (fixed at encoder_init) and what the variable
// and average bitrate modes keep between frames (perceptual/ratemode.cpp).
struct RateModeState {
    int32_t mode;          // ENCODER_RATE_*
    int32_t value;         // -V level or ABR target in kbit/s
    int32_t start_offset;  // quality offset of the level; ABR: the controller's base, L8
    int32_t offset_l8;     // quality offset of the next frame, L8
    int64_t bits_out;      // bits of the stream's frames so far
    int64_t frames;
    int16_t last_need[MAX_CHANNELS][3 * SHORT_BANDS];  // per segment, the gain the last granule needed less its allowed noise / 128
    int32_t gain_start[MAX_CHANNELS];  // the coder's first gain less the target's in the channel's last granule
    int32_t granule_margin[MAX_CHANNELS];  // the channel's granule tonal margin over its last long granules, L8 (-1: none yet)
};

// The instance's stream state that a call of encoder_encode_frame changes:
// bitrate and mode of the frame, the reservoir account, the ring of pending
// headers, the filterbank rings' positions, what the perceptual encoder and
// the rate modes carry between frames and the stuffing count.
// EncoderContext derives from it, so the snapshot copies it whole.
struct StreamFields {
    uint32_t bitrate;
    uint8_t bitrate_index;
    uint8_t mode_extension;
    int32_t fifo_pos[MAX_CHANNELS];
    int32_t frame_bytes;
    int32_t main_bytes;
    int32_t bit_pool;
    int32_t main_data_begin;
    int32_t main_avail_total;
    int32_t main_used_total;
    int32_t frame_space_left;
    int32_t side_read;
    int32_t side_write;
    int32_t frame_size_ring[SIDE_RING_SLOTS];
    PerceptualState percep;  // the perceptual encoder (quality levels 0..8)
    RateModeState rate;
    // Bits of main data filled with zeros so far in the stream (stuffing and
    // reservoir overflow), for measurements.
    int64_t stuffed_bits_total;
    // Frames of the perceptual constant bitrate that stuffed bits while a
    // band was above its allowed noise (expected none), for measurements.
    int64_t stuffed_over_frames;
};

// Everything a call of encoder_encode_frame changes before it knows whether
// its output fits, restored when the caller's buffer turns out too small:
// the stream state, each channel's state and history (whole records), the
// filterbank rings (one block, allocated apart) and the writers' bit counts.
struct EncoderSnapshot {
    StreamFields stream;
    ChannelState chan_state[MAX_CHANNELS];
    ChannelHistory history[MAX_CHANNELS];
    int16_t fifo[MAX_CHANNELS * FIFO_SAMPLES];
    int32_t writer_bits[3];  // out, side, main
};

}  // namespace mp3

// The instance behind the public handle: a C type of the global namespace,
// built of the core's records.
struct EncoderContext : mp3::StreamFields {
    const mp3::DspTable* dsp;  // the kernels of this instance: &dsp_table
    mp3::DspTable dsp_table;   // filled in encoder_create for the detected processor
    mp3::BitWriter* out_writer;
    mp3::BitWriter* side_writer;
    mp3::BitWriter* main_writer;
    uint8_t channels;
    uint16_t sample_rate;
    uint8_t mode;
    mp3::ChannelWork* chan_work;          // `channels_created` entries, inside this allocation
    mp3::ChannelState* chan_state;        // likewise
    mp3::GranuleInfo (*granules)[mp3::GRANULES];  // [channel][granule], likewise
    int16_t* fifo;                   // 512 samples per channel, allocated apart
    int32_t channel_share[mp3::GRANULES];  // Q31, channel 0's share of each granule's bits
    int32_t ms_share[mp3::GRANULES];       // Q31
    uint8_t sampling_frequency;  // rate index (sample_rate_table), not the header field
    int32_t frame_bits;
    int32_t stuffing_bits;
    uint8_t side_ring[mp3::SIDE_RING_SLOTS][mp3::SIDE_SLOT_BYTES];
    int32_t base_bitrate_index;
    int32_t noise_fraction[mp3::MAX_CHANNELS][mp3::GRANULES];  // Q31
    int32_t noise_fraction_max;                      // Q31
    uint8_t vbr;
    int32_t xr_pow[mp3::GRANULE_SAMPLES];

    // Bookkeeping of this implementation.
    uint8_t channels_created;  // layout of the per-channel arrays
    uint8_t configured;        // 1 after a successful encoder_init, until finish
    // Set by encoder_set_quality / encoder_set_rate_mode, kept across
    // encoder_init; calloc's zero is fixed up in encoder_create.
    int32_t quality_level;     // 0..9, 9 the reference encoder: the stream's, fixed at encoder_init
    int32_t quality_next;      // the level encoder_set_quality asked for
    int32_t rate_mode;         // ENCODER_RATE_*
    int32_t rate_value;
    EncoderFrameOptions frame_next;  // encoder_set_frame_options, kept across encoder_init
    // The stream's frame options (fixed at encoder_init) and what follows
    // from them: the bitrate indices the rate modes choose within and the
    // most main_data_begin may hold under them (reservoir_max).
    EncoderFrameOptions frame_opts;
    int32_t min_index, max_index;  // 1..top_bitrate_index
    int32_t reservoir_cap;         // bytes
    mp3::PsyGranule psy[mp3::MAX_CHANNELS][mp3::GRANULES];  // this frame's model output
    // The frame's spectra before the perceptual encoder codes it, for a
    // second coding: of a frame the rate modes' noise target does not fit,
    // or of a constant-bitrate frame that would stuff with a band over.
    int32_t rate_xr_copy[mp3::MAX_CHANNELS][mp3::GRANULES][mp3::GRANULE_SAMPLES];
    mp3::EncoderSnapshot snapshot;
    // Output of a call whose capacity might not suffice: copied to the
    // caller's buffer only when the call succeeds, so a refused call writes
    // nothing there.  Word-aligned for the bit writer's whole-word stores.
    alignas(4) uint8_t out_stage[ENCODER_MAX_OUTPUT_BYTES];
    // One frame's main data before its placement in the stream (assemble_frame):
    // written from byte 0 each frame, only the bytes written are read, so it
    // is not cleared per frame (zero from creation).
    alignas(4) uint8_t main_stage[mp3::MAIN_STAGING_BYTES];
};

namespace mp3 {

// Whether the stream's frames differ in size (each frame's size is then
// kept in frame_size_ring).
inline bool frame_sizes_vary(const EncoderContext* ctx) { return ctx->vbr || ctx->rate.mode != ENCODER_RATE_CONFIG; }

// A frame of the core (one call of encoder_encode_frame: 1152 samples, two
// granules) is one stream frame at the MPEG-1 rates and two of one granule
// each at the low rates.  frame_bytes and main_bytes count the bytes of all
// of them.
inline bool low_rate(const EncoderContext* ctx) { return ctx->sampling_frequency >= RATE_INDEX_LOW; }
inline int32_t stream_frames(const EncoderContext* ctx) { return low_rate(ctx) ? 2 : 1; }

// Header, CRC-16 if any, and side information of one stream frame in
// bytes: 21 mono, 36 two channels (low rates: 13 and 21), 2 more with the
// CRC.
inline int32_t frame_header_bytes(const EncoderContext* ctx) {
    return (low_rate(ctx) ? (ctx->channels == 1 ? 13 : 21) : (ctx->channels == 1 ? 21 : 36)) +
           (ctx->frame_opts.crc ? 2 : 0);
}
// Of all the stream frames of a core frame.
inline int32_t header_bytes(const EncoderContext* ctx) { return stream_frames(ctx) * frame_header_bytes(ctx); }

// Bit/s of bitrate_index i at the stream's rate.
inline int32_t bitrate_at(const EncoderContext* ctx, int32_t i) {
    return low_rate(ctx) ? bitrate_table_low[i] : bitrate_table[i];
}
// The largest bitrate_index of the stream's rate: the 2.5 extension's
// frames go up to 64 kbit/s (as decoders and lame take them), the others
// to the table's end.
inline int32_t top_bitrate_index_at(int32_t rate_index) { return rate_index >= RATE_INDEX_25 ? 8 : kMaxBitrateIndex; }
inline int32_t top_bitrate_index(const EncoderContext* ctx) { return top_bitrate_index_at(ctx->sampling_frequency); }
// Bytes of the core frame's stream frames at `bitrate` (no padding slots
// are used): 144 or 72 bytes per bit/s and Hz each.
inline int32_t frame_bytes_for(const EncoderContext* ctx, uint32_t bitrate) {
    const int32_t n = stream_frames(ctx);
    return n * (int32_t)(144u / (uint32_t)n * bitrate / ctx->sample_rate);
}
// The largest main_data_begin: its field has 9 bits (low rates: 8); less
// where the frame options say (reservoir_cap).
inline int32_t reservoir_max(const EncoderContext* ctx) {
    const int32_t field = low_rate(ctx) ? 255 : 511;
    return ctx->reservoir_cap < field ? ctx->reservoir_cap : field;
}

// The bits of granule 0's channels as coded.
inline int32_t granule0_bits(const EncoderContext* ctx) {
    int32_t bits = 0;
    for (int ch = 0; ch < ctx->channels; ++ch) bits += ctx->granules[ch][0].part2_3_length;
    return bits;
}
// Where the frame's bits may reach (counted from its first granule's first
// bit) once granule gr's channels are coded, of a core frame of main_bytes
// that may take cap_bits.  At the low rates each granule ends in its own
// stream frame: granule 0 within the reservoir and its frame's main data;
// granule 1 within what the reservoir keeps of that (at most reservoir_max
// bytes, the rest stuffed) and its own frame's.
inline int32_t granule_cap_bits(const EncoderContext* ctx, int gr, int32_t cap_bits, int32_t main_bytes) {
    if (!low_rate(ctx)) return cap_bits;
    const int32_t area = main_bytes / 2;
    int32_t own = (ctx->main_data_begin + area) * 8;
    if (gr == 1) {
        const int32_t gr0 = granule0_bits(ctx);
        int32_t left = ctx->main_data_begin + area - (gr0 + 7) / 8;
        if (left > reservoir_max(ctx)) left = reservoir_max(ctx);
        own = gr0 + (left + area) * 8;
    }
    return own < cap_bits ? own : cap_bits;
}
// Whether a frame of `bits` (granule 0 as coded) fits a core frame of
// main_bytes.
inline bool frame_holds(const EncoderContext* ctx, int32_t main_bytes, int32_t bits) {
    if ((ctx->main_data_begin + main_bytes) * 8 < bits) return false;
    if (!low_rate(ctx)) return true;
    return granule0_bits(ctx) <= granule_cap_bits(ctx, 0, bits, main_bytes) &&
           bits <= granule_cap_bits(ctx, 1, bits, main_bytes);
}

}  // namespace mp3
