// The per-channel and per-granule records the stages work on, the frame
// constants and the enums of modes and block types.  A leaf: the analysis
// and coding stages include it (with the bit writer, the fixed-point header,
// the tables and the DSP table) instead of the instance record, which only
// the driver and the frame assembly see (frame/context.h).
#pragma once
#include <stdint.h>

namespace mp3 {

enum {
    MAX_CHANNELS = 2,
    GRANULES = 2,
    GRANULE_SAMPLES = 576,
    FRAME_SAMPLES = 1152,
    // Stream frames whose headers wait: as many as 255 bytes of reservoir span
    // at one byte of main data a frame (8 kbit/s, two channels, 24 kHz, with
    // CRCs), and the two of the call.
    SIDE_RING_SLOTS = 258,
    SIDE_SLOT_BYTES = 38,  // header, CRC-16, two-channel side information
    MAIN_STAGING_BYTES = 1500,
    FIFO_SAMPLES = 512,
    LONG_BANDS = 22,
    SHORT_BANDS = 13,
};

// The largest bitrate_index of a frame (320 kbit/s; 15 is forbidden).
constexpr int32_t kMaxBitrateIndex = 14;

// The largest part2_3_length (scalefactor and Huffman bits of a granule):
// the side information's field has 12 bits.
constexpr int32_t kMaxPart23 = 4095;
// The first long band of each of the four scfsi groups, then the end of the
// last.
constexpr int32_t kScfsiGroupStart[5] = {0, 6, 11, 16, 21};

// The header's mode field.
enum ChannelMode : uint8_t {
    MODE_STEREO = 0,
    MODE_JOINT_STEREO = 1,
    MODE_DUAL_CHANNEL = 2,
    MODE_MONO = 3,
};

// The header's mode_extension under joint stereo: bit 1 mid/side, bit 0
// intensity (never set here).
enum ModeExtension : uint8_t {
    MODE_EXT_NONE = 0,
    MODE_EXT_MS = 2,
};

// The side information's block_type (window_switching_flag set for all but
// BLOCK_NORMAL).
enum BlockType : int32_t {
    BLOCK_NORMAL = 0,
    BLOCK_START = 1,
    BLOCK_SHORT = 2,
    BLOCK_STOP = 3,
};

// What a channel's work record carries from one frame to the next (the
// snapshot of a refused call copies it whole).
struct ChannelHistory {
    int16_t pcm_history[FRAME_SAMPLES];        // [0,576) analysed now, [576,1152) look-ahead
    int32_t subband_history[GRANULE_SAMPLES];  // previous granule, subband-major (18s + t)
};

struct ChannelWork : ChannelHistory {
    int32_t xr[GRANULES][GRANULE_SAMPLES];     // spectrum per granule; overwritten by ix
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
    int32_t block_type[GRANULES];  // BlockType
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

// What the coding of one granule reads beside its GranuleInfo: the block
// decision and the band tables.
struct GranuleBlock {
    int32_t block_type;  // BlockType
    int32_t window_switching_flag;
    const uint16_t* sfb_table;   // the granule's bands: 14-entry short or 23-entry long boundaries
    const uint16_t* long_table;  // the long boundaries of the sample rate (region boundaries)
    // Nonzero: a big-value region may also take table 15 (beside 13) and
    // tables 24..31 (beside 16..23) where they are shorter; zero: 13 and
    // 16..23 only, as the reference chooses.
    int32_t all_tables;
};

inline GranuleBlock granule_block(const ChannelState* cs, int gr, const uint16_t* long_table) {
    return GranuleBlock{cs->block_type[gr], cs->window_switching_flag[gr], cs->sfb_table[gr], long_table, 0};
}

}  // namespace mp3
