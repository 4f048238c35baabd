// Shared set-up of the coding tests: an encoder instance whose granules the
// tests fill by hand, and a small Huffman decoder built from the same tables
// (a reading of the bitstream as decoders do, to check what the writer puts).
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <utility>
#include <vector>

#include "coding/huffman.h"
#include "coding/tables.h"
#include "frame/context.h"
#include "support/instance.h"
#include "support/stream.h"

// The tests drive the core's internal stages.
using mp3::ChannelState;
using mp3::GRANULE_SAMPLES;
using mp3::GranuleBlock;
using mp3::GranuleInfo;
using mp3::HuffTable;
using mp3::LONG_BANDS;
using mp3::SHORT_BANDS;
using mp3::bw_attach;
using mp3::bw_flush;
using mp3::choose_region_counts;
using mp3::count1_tables;
using mp3::count_bigvalue_bits;
using mp3::huff_tables;
using mp3::partition_spectrum;
using mp3::sfb_long_table;
using mp3::write_huffman_data;

struct CodingFixture {
    EncoderContext* ctx = nullptr;

    explicit CodingFixture(uint32_t rate = 44100, uint8_t mode = 0, uint32_t bitrate = 128000)
        : ctx(new_instance(rate, mode, bitrate)) {
        EXPECT_NE(ctx, nullptr);
    }
    ~CodingFixture() { encoder_free(ctx); }
    CodingFixture(const CodingFixture&) = delete;
    CodingFixture& operator=(const CodingFixture&) = delete;

    GranuleInfo* gi(int ch = 0, int gr = 0) { return &ctx->granules[ch][gr]; }
    int32_t* ix(int ch = 0, int gr = 0) { return ctx->granules[ch][gr].ix; }
    int32_t* xr(int ch = 0, int gr = 0) { return ctx->chan_work[ch].xr[gr]; }

    // Block type of one granule with the flags and band table that go with it.
    void set_block(int ch, int gr, int block_type) { ::set_block(ctx, ch, gr, block_type); }
    // The granule's block; with all_tables set, the perceptual levels' table choice.
    GranuleBlock block(int ch = 0, int gr = 0) const {
        GranuleBlock b = block_of(ctx, ch, gr);
        b.all_tables = all_tables;
        return b;
    }
    int32_t all_tables = 0;

    // Fresh granule: zero spectrum, all bands coded.
    void clear_granule(int ch, int gr, int block_type) {
        set_block(ch, gr, block_type);
        GranuleInfo* g = gi(ch, gr);
        int32_t* keep = g->ix;
        memset(g, 0, sizeof(*g));
        g->ix = keep;
        memset(keep, 0, sizeof(int32_t) * GRANULE_SAMPLES);
        g->sfb_count = block_type == 2 ? SHORT_BANDS : LONG_BANDS;
    }

    // End of the coded part of ix.
    int32_t coded_end(int ch, int gr) {
        const int32_t b = ctx->chan_state[ch].sfb_table[gr][gi(ch, gr)->sfb_count];
        return ctx->chan_state[ch].block_type[gr] == 2 ? 3 * b : b;
    }

    // Huffman bits of the current ix, counted as the gain search does.
    int32_t count_all(int ch = 0, int gr = 0) {
        partition_spectrum(gi(ch, gr), block(ch, gr));
        choose_region_counts(gi(ch, gr), block(ch, gr));
        gi(ch, gr)->huff_bits = count_bigvalue_bits(gi(ch, gr), block(ch, gr)) + gi(ch, gr)->huff_bits;
        return gi(ch, gr)->huff_bits;
    }

    // The bits write_huffman_data appends, as a vector of 0/1.
    std::vector<uint8_t> write_bits(int ch = 0, int gr = 0) {
        std::vector<uint8_t> buf(4096);
        bw_attach(ctx->main_writer, buf.data(), (int32_t)buf.size());
        write_huffman_data(ctx->main_writer, gi(ch, gr), block(ch, gr));
        int32_t bits = 0;
        bw_flush(ctx->main_writer, &bits);
        std::vector<uint8_t> out((size_t)bits);
        for (int32_t i = 0; i < bits; ++i) out[(size_t)i] = (buf[(size_t)(i >> 3)] >> (7 - (i & 7))) & 1;
        return out;
    }
};

// Appends the `n`-bit value v, MSB first, to a 0/1 vector.
inline void append_bits(std::vector<uint8_t>* v, int n, uint32_t value) {
    for (int i = n - 1; i >= 0; --i) v->push_back((value >> i) & 1);
}

// Reads a granule's Huffman data back the way a decoder does: region starts
// from region0_count/region1_count (36 for window-switching granules), pairs
// up to 2*big_values, then quadruples until `bits` are used up.
class HuffmanReader {
public:
    HuffmanReader(const std::vector<uint8_t>& bits, int32_t length) : bits_(bits), end_(length) {}

    bool read_granule(const GranuleInfo& g, const ChannelState& cs, int gr, int sf, std::vector<int32_t>* out) {
        out->assign(576, 0);
        const int32_t b = 2 * g.big_values;
        int32_t r1, r2;
        if (cs.window_switching_flag[gr]) {
            r1 = 36;
            r2 = 576;
        } else {
            r1 = sfb_long_table[sf][g.region0_count + 1];
            r2 = sfb_long_table[sf][g.region0_count + g.region1_count + 2];
        }
        for (int32_t j = 0; j < b; j += 2) {
            const int table = j < r1 ? g.table_select[0] : (j < r2 ? g.table_select[1] : g.table_select[2]);
            if (!read_pair(table, &(*out)[(size_t)j], &(*out)[(size_t)j + 1])) return false;
        }
        int32_t k = b;
        while (pos_ < end_) {
            if (k + 4 > 576) return false;
            if (!read_quad(g.count1table_select, &(*out)[(size_t)k])) return false;
            k += 4;
        }
        quads_ = (k - b) / 4;
        return pos_ == end_;
    }
    int32_t quads() const { return quads_; }

private:
    bool bit(uint32_t* v) {
        if (pos_ >= end_) return false;
        *v = bits_[(size_t)pos_++];
        return true;
    }
    bool value(int n, uint32_t* v) {
        *v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b;
            if (!bit(&b)) return false;
            *v = (*v << 1) | b;
        }
        return true;
    }
    // Index of the next code word of the table.
    bool code(const HuffTable& h, int entries, int32_t* index) {
        uint32_t acc = 0;
        for (int len = 1; len <= 19; ++len) {
            uint32_t b;
            if (!bit(&b)) return false;
            acc = (acc << 1) | b;
            for (int i = 0; i < entries; ++i) {
                if (h.lengths[i] == len && h.codes[i] == acc) {
                    *index = i;
                    return true;
                }
            }
        }
        return false;
    }
    bool signed_value(int32_t mag, int32_t* out) {
        if (mag == 0) {
            *out = 0;
            return true;
        }
        uint32_t s;
        if (!bit(&s)) return false;
        *out = s ? -mag : mag;
        return true;
    }
    bool read_pair(int table, int32_t* a, int32_t* b) {
        if (table == 0) {
            *a = *b = 0;
            return true;
        }
        const HuffTable& h = huff_tables[table];
        if (h.codes == nullptr) return false;
        const int n = h.xmax + 1;
        int32_t idx;
        if (!code(h, n * n, &idx)) return false;
        int32_t x = idx / n, y = idx % n;
        uint32_t ext;
        if (h.linbits && x == 15) {
            if (!value(h.linbits, &ext)) return false;
            x += (int32_t)ext;
        }
        if (!signed_value(x, a)) return false;
        if (h.linbits && y == 15) {
            if (!value(h.linbits, &ext)) return false;
            y += (int32_t)ext;
        }
        return signed_value(y, b);
    }
    bool read_quad(int table, int32_t* q) {
        int32_t idx;
        if (!code(count1_tables[table], 16, &idx)) return false;
        for (int i = 0; i < 4; ++i)
            if (!signed_value((idx >> (3 - i)) & 1, &q[i])) return false;
        return true;
    }

    const std::vector<uint8_t>& bits_;
    int32_t end_;
    int32_t pos_ = 0;
    int32_t quads_ = 0;
};
