#include "frame/frame.h"

#include <stdio.h>
#include <string.h>

#include "coding/huffman.h"
#include "coding/tables.h"
#include "frame/context.h"

namespace mp3 {

namespace {

// Size in bytes of the stream frame whose header waits in ring slot `slot`.
inline int32_t slot_frame_bytes(const EncoderContext* ctx, int32_t slot) {
    return (frame_sizes_vary(ctx) ? ctx->frame_size_ring[slot] : ctx->frame_bytes) / stream_frames(ctx);
}

void write_header(const EncoderContext* ctx, BitSink* w) {
    // Eleven sync bits, then the version: 11 MPEG-1, 10 MPEG-2, 00 the 2.5
    // extension (by rate index 0..2, 3..5, 6..8).
    static const uint8_t kVersion[3] = {3, 2, 0};
    bw_sink_put(w, 11, 0x7FF);                  // syncword
    bw_sink_put(w, 2, kVersion[ctx->sampling_frequency / 3]);
    bw_sink_put(w, 2, 1);                       // layer III
    bw_sink_put(w, 1, ctx->frame_opts.crc ? 0 : 1);  // protection_bit: 0 with a CRC
    bw_sink_put(w, 4, ctx->bitrate_index);
    bw_sink_put(w, 2, ctx->sampling_frequency % 3);
    bw_sink_put(w, 1, 0);                       // padding_bit
    bw_sink_put(w, 1, 0);                       // private_bit
    bw_sink_put(w, 2, ctx->mode);
    bw_sink_put(w, 2, ctx->mode_extension);
    bw_sink_put(w, 4, ctx->frame_opts.header_flags);  // copyright, original/copy, emphasis
    if (ctx->frame_opts.crc) bw_sink_put(w, 16, 0);    // the CRC, set once the side information is written
}

// The frame's CRC-16 (generator x^16 + x^15 + x^2 + 1, register starting at
// all ones) over the header's last two bytes and the side information, into
// the two bytes after the header.  `h` is the bytes of header, CRC and side
// information.
void set_frame_crc(uint8_t* slot, int32_t h) {
    uint32_t crc = 0xFFFF;
    for (int32_t i = 2; i < h; ++i) {
        if (i == 4) i = 6;  // the CRC field itself
        crc ^= (uint32_t)slot[i] << 8;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    slot[4] = (uint8_t)(crc >> 8);
    slot[5] = (uint8_t)crc;
}

// The side information of the stream frame of granules [gr_begin, gr_end):
// both at the MPEG-1 rates; one at the low rates, whose fields differ in
// main_data_begin (8 bits), private bits, no scfsi, a 9-bit
// scalefac_compress and no preflag bit (row 2 of scalefac_compress implies it).
void write_side_info(EncoderContext* ctx, BitSink* w, int gr_begin, int gr_end) {
    const bool low = low_rate(ctx);
    // The reservoir account keeps main_data_begin within 0..reservoir_max; a
    // value outside (only after the "Error !!" case) would not fit the
    // field, and 0 is the one value every decoder can still locate.
    const int32_t mdb_max = reservoir_max(ctx);
    int32_t mdb = ctx->main_data_begin;
    if (mdb < 0 || mdb > mdb_max) mdb = mdb < 0 ? 0 : mdb_max;
    bw_sink_put(w, low ? 8 : 9, (uint32_t)mdb);
    if (low)
        bw_sink_put(w, ctx->mode == MODE_MONO ? 1 : 2, 0);
    else if (ctx->mode == MODE_MONO)
        bw_sink_put(w, 5, 0);
    else
        bw_sink_put(w, 3, 0);
    if (!low)
        for (int ch = 0; ch < ctx->channels; ++ch)
            for (int b = 0; b < 4; ++b) bw_sink_put(w, 1, (uint32_t)ctx->granules[ch][0].scfsi[b]);
    for (int gr = gr_begin; gr < gr_end; ++gr) {
        for (int ch = 0; ch < ctx->channels; ++ch) {
            GranuleInfo* gi = &ctx->granules[ch][gr];
            const ChannelState* cs = &ctx->chan_state[ch];
            bw_sink_put(w, 12, (uint32_t)gi->part2_3_length);
            bw_sink_put(w, 9, (uint32_t)gi->big_values);
            gi->global_gain += 210;
            bw_sink_put(w, 8, (uint32_t)gi->global_gain);
            bw_sink_put(w, low ? 9 : 4, (uint32_t)gi->scalefac_compress);
            bw_sink_put(w, 1, (uint32_t)cs->window_switching_flag[gr]);
            if (cs->window_switching_flag[gr]) {
                bw_sink_put(w, 2, (uint32_t)cs->block_type[gr]);
                bw_sink_put(w, 1, (uint32_t)cs->mixed_block_flag[gr]);
                bw_sink_put(w, 5, (uint32_t)gi->table_select[0]);
                bw_sink_put(w, 5, (uint32_t)gi->table_select[1]);
                // The reference encoder sends no subblock gain; the
                // perceptual encoder's short blocks may.
                const bool perceptual = ctx->quality_level < ENCODER_QUALITY_REFERENCE;
                for (int i = 0; i < 3; ++i) {
                    if (!perceptual) gi->subblock_gain[i] = 0;
                    bw_sink_put(w, 3, (uint32_t)gi->subblock_gain[i]);
                }
            } else {
                for (int i = 0; i < 3; ++i) bw_sink_put(w, 5, (uint32_t)gi->table_select[i]);
                if (gi->region0_count < 0) gi->region0_count = 0;
                if (gi->region1_count < 0) gi->region1_count = 0;
                bw_sink_put(w, 4, (uint32_t)gi->region0_count);
                bw_sink_put(w, 3, (uint32_t)gi->region1_count);
            }
            if (!low) bw_sink_put(w, 1, (uint32_t)gi->preflag);
            bw_sink_put(w, 1, (uint32_t)gi->scalefac_scale);
            bw_sink_put(w, 1, (uint32_t)gi->count1table_select);
        }
    }
}

// The low rates' scalefactors: partition by partition of the row of
// scalefac_compress, short ones band by band and window by window.
void write_scalefactors_low_rate(const GranuleInfo* gi, bool is_short, BitSink* w) {
    int32_t slen[4];
    const int32_t row = low_rate_slen(gi->scalefac_compress, slen);
    const int32_t kind = is_short ? 1 : 0;
    int32_t k = 0;
    for (int p = 0; p < 4; ++p)
        for (int j = 0; j < sfb_partitions[row][kind][p]; ++j, ++k) {
            const int32_t v = is_short ? gi->scalefac_s[k / 3][k % 3] : gi->scalefac_l[k];
            bw_sink_put(w, slen[p], (uint32_t)v);
        }
}

void write_main_data(const EncoderContext* ctx, BitSink* w, int gr_begin, int gr_end) {
    for (int gr = gr_begin; gr < gr_end; ++gr) {
        for (int ch = 0; ch < ctx->channels; ++ch) {
            const GranuleInfo* gi = &ctx->granules[ch][gr];
            const ChannelState* cs = &ctx->chan_state[ch];
            const bool is_short = cs->window_switching_flag[gr] && cs->block_type[gr] == BLOCK_SHORT;
            if (low_rate(ctx)) {
                write_scalefactors_low_rate(gi, is_short, w);
            } else if (is_short) {
                for (int b = 0; b < 6; ++b)
                    for (int win = 0; win < 3; ++win) bw_sink_put(w, gi->slen1, (uint32_t)gi->scalefac_s[b][win]);
                for (int b = 6; b < 12; ++b)
                    for (int win = 0; win < 3; ++win) bw_sink_put(w, gi->slen2, (uint32_t)gi->scalefac_s[b][win]);
            } else {
                for (int g = 0; g < 4; ++g) {
                    if (gr == 1 && gi->scfsi[g]) continue;  // decoder reuses granule 0's
                    const int32_t slen = g < 2 ? gi->slen1 : gi->slen2;
                    for (int b = kScfsiGroupStart[g]; b < kScfsiGroupStart[g + 1]; ++b)
                        bw_sink_put(w, slen, (uint32_t)gi->scalefac_l[b]);
                }
            }
            const GranuleBlock blk = granule_block(cs, gr, sfb_long_table[ctx->sampling_frequency]);
            write_huffman_data(w, gi, blk);
        }
    }
}

}  // namespace

void write_side_info(EncoderContext* ctx) {
    BitSink w = bw_sink_begin(ctx->side_writer);
    write_side_info(ctx, &w, 0, GRANULES);
    bw_sink_end(&w);
}

void write_main_data(EncoderContext* ctx) {
    BitSink w = bw_sink_begin(ctx->main_writer);
    write_main_data(ctx, &w, 0, GRANULES);
    bw_sink_end(&w);
}

namespace {

// One stream frame of granules [gr_begin, gr_end) whose main data takes
// `bits` (with the stuffing), as assemble_frame describes.
void assemble_stream_frame(EncoderContext* ctx, int gr_begin, int gr_end, int32_t bits) {
    uint8_t* staging = ctx->main_stage;
    const int32_t frame_bytes = ctx->frame_bytes / stream_frames(ctx);

    // Header and side information into the ring.
    bw_attach(ctx->side_writer, ctx->side_ring[ctx->side_write], SIDE_SLOT_BYTES);
    BitSink side = bw_sink_begin(ctx->side_writer);
    write_header(ctx, &side);
    write_side_info(ctx, &side, gr_begin, gr_end);
    bw_sink_end(&side);
    int32_t side_bits = 0;
    bw_flush(ctx->side_writer, &side_bits);
    const int32_t h = side_bits >> 3;
    if (ctx->frame_opts.crc) set_frame_crc(ctx->side_ring[ctx->side_write], h);

    bw_attach(ctx->main_writer, staging, MAIN_STAGING_BYTES);
    BitSink main = bw_sink_begin(ctx->main_writer);
    write_main_data(ctx, &main, gr_begin, gr_end);
    bw_sink_end(&main);
    // The frames of one core frame share its size.
    if (frame_sizes_vary(ctx) && gr_end < GRANULES)
        ctx->frame_size_ring[(ctx->side_write + 1) % SIDE_RING_SLOTS] = ctx->frame_size_ring[ctx->side_write];
    ctx->side_write = (ctx->side_write + 1) % SIDE_RING_SLOTS;

    // Reservoir account.
    const int32_t B = bits;
    const int32_t pad = (8 - (B & 7)) & 7;
    const int32_t mdb_max = reservoir_max(ctx);
    ctx->main_avail_total += frame_bytes - h;
    ctx->main_used_total += (B + pad) >> 3;
    ctx->main_data_begin = ctx->main_avail_total - ctx->main_used_total;
    if (ctx->main_data_begin < 0) {
        fputs("Error !!\n", stdout);
    } else if (ctx->main_data_begin > mdb_max) {
        const int32_t excess = ctx->main_data_begin - mdb_max;
        ctx->main_data_begin = mdb_max;
        ctx->main_used_total += excess;
        bw_zero_fill(ctx->main_writer, excess * 8);
        ctx->stuffed_bits_total += excess * 8;
        ctx->bit_pool = 4096;
    }
    // Stuffing then the pad to a whole byte (zero bits).
    const int32_t stuffing = gr_end == GRANULES ? ctx->stuffing_bits : 0;
    ctx->stuffed_bits_total += stuffing;
    bw_zero_fill(ctx->main_writer, stuffing);
    bw_zero_fill(ctx->main_writer, pad);
    int32_t main_bits = 0;
    bw_flush(ctx->main_writer, &main_bits);
    const int32_t L = main_bits >> 3;

    // Placement: fill the frame begun, then start frames as the data needs.
    BitWriter* out = ctx->out_writer;
    if (L <= ctx->frame_space_left) {
        bw_copy(staging, out, 0, L);
        ctx->frame_space_left -= L;
        return;
    }
    int32_t off = bw_copy(staging, out, 0, ctx->frame_space_left);
    int32_t rem = L - off;
    for (;;) {
        const int32_t slot = ctx->side_read;
        const int32_t area = slot_frame_bytes(ctx, slot) - h;
        ctx->side_read = (ctx->side_read + 1) % SIDE_RING_SLOTS;
        bw_copy(ctx->side_ring[slot], out, 0, h);
        if (rem <= area) {
            bw_copy(staging, out, off, rem);
            ctx->frame_space_left = area - rem;
            return;
        }
        off = bw_copy(staging, out, off, area);
        rem -= area;
    }
}

}  // namespace

void assemble_frame(EncoderContext* ctx) {
    if (!low_rate(ctx)) {
        assemble_stream_frame(ctx, 0, GRANULES, ctx->frame_bits + ctx->stuffing_bits);
        return;
    }
    // Two stream frames of one granule; the stuffing goes to the second.
    int32_t bits0 = 0;
    for (int ch = 0; ch < ctx->channels; ++ch) bits0 += ctx->granules[ch][0].part2_3_length;
    assemble_stream_frame(ctx, 0, 1, bits0);
    assemble_stream_frame(ctx, 1, 2, ctx->frame_bits - bits0 + ctx->stuffing_bits);
}

int32_t frame_output_bound(const EncoderContext* ctx, int32_t this_frame_bytes) {
    int32_t total = ctx->frame_space_left + this_frame_bytes;
    for (int32_t s = ctx->side_read; s != ctx->side_write; s = (s + 1) % SIDE_RING_SLOTS)
        total += slot_frame_bytes(ctx, s);
    return total;
}

int32_t finish_output_bytes(const EncoderContext* ctx) {
    int32_t total = ctx->frame_space_left;
    for (int32_t s = ctx->side_read; s != ctx->side_write; s = (s + 1) % SIDE_RING_SLOTS)
        total += slot_frame_bytes(ctx, s);
    return total;
}

void finish_stream(EncoderContext* ctx) {
    BitWriter* out = ctx->out_writer;
    const int32_t h = frame_header_bytes(ctx);
    bw_zero_fill(out, ctx->frame_space_left * 8);
    ctx->frame_space_left = 0;
    while (ctx->side_read != ctx->side_write) {
        const int32_t slot = ctx->side_read;
        bw_copy(ctx->side_ring[slot], out, 0, h);
        bw_zero_fill(out, (slot_frame_bytes(ctx, slot) - h) * 8);
        ctx->side_read = (ctx->side_read + 1) % SIDE_RING_SLOTS;
    }
}

}  // namespace mp3
