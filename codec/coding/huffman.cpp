#include "coding/huffman.h"

#include "analysis/fixedpoint.h"
#include "coding/tables.h"

namespace {

inline bool short_granule(const ChannelState* cs, int gr) { return cs->block_type[gr] == 2; }

// Big-value regions of a granule: region r spans [start(r), end[r]) with
// start(0) = 0 and start(r) = end[r-1]; `count` regions exist (2 or 3).
struct Regions {
    int32_t end[3];
    int32_t count;
};

Regions big_value_regions(const EncoderContext* ctx, const GranuleInfo* gi, const ChannelState* cs, int gr) {
    const int32_t b = 2 * gi->big_values;
    Regions r;
    if (short_granule(cs, gr)) {
        // The first three short bands of three windows are the first 36 values.
        r.end[0] = b < 36 ? b : 36;
        r.end[1] = b > 36 ? b : r.end[0];
        r.count = 2;
        return r;
    }
    const uint16_t* sfb = sfb_long_table[ctx->sampling_frequency];
    const int32_t e0 = sfb[gi->region0_count + 1];
    r.end[0] = b < e0 ? b : e0;
    if (cs->window_switching_flag[gr]) {
        r.end[1] = b;
        r.count = 2;
        return r;
    }
    const int32_t e1 = sfb[gi->region0_count + gi->region1_count + 2];
    r.end[1] = b < e1 ? b : e1;
    if (r.end[1] < r.end[0]) r.end[1] = r.end[0];
    r.end[2] = b;
    r.count = 3;
    return r;
}

inline int32_t nonzero(int32_t a) { return a != 0 ? 1 : 0; }

// Sum of the code lengths of the pairs of [s, e) in each of the K tables of
// one group (equal xmax), plus the sign bits once: one pass, one lookup per
// table per pair.  Magnitudes must not exceed xmax.
template <int K>
inline void group_costs(const int32_t* ix, int32_t s, int32_t e, const int tables[K], int32_t* costs) {
    const int32_t stride = huff_tables[tables[0]].xmax + 1;
    const int8_t* len[K];
    int32_t sum[K];
    for (int k = 0; k < K; ++k) {
        len[k] = huff_tables[tables[k]].lengths;
        sum[k] = 0;
    }
    int32_t signs = 0;
    for (int32_t j = s; j < e; j += 2) {
        const int32_t a = sat_abs(ix[j]);
        const int32_t b = sat_abs(ix[j + 1]);
        const int32_t idx = a * stride + b;
        for (int k = 0; k < K; ++k) sum[k] += len[k][idx];
        signs += nonzero(a) + nonzero(b);
    }
    for (int k = 0; k < K; ++k) costs[k] = sum[k] + signs;
}

// Picks the cheapest table of the group; ties go to the lower table number.
template <int K>
inline int32_t cheapest(const int32_t* ix, int32_t s, int32_t e, const int tables[K], int32_t* bits) {
    int32_t costs[K];
    group_costs<K>(ix, s, e, tables, costs);
    int best = 0;
    for (int k = 1; k < K; ++k)
        if (costs[k] < costs[best]) best = k;
    *bits = costs[best];
    return tables[best];
}

// Table and bit count of the region [s, e) (s even).
int32_t choose_table(const int32_t* ix, int32_t s, int32_t e, int32_t* bits) {
    *bits = 0;
    if (e <= s) return 0;
    int32_t m = 0;
    for (int32_t j = s; j < e; ++j) {
        const int32_t a = sat_abs(ix[j]);
        if (a > m) m = a;
    }
    if (m == 0) return 0;
    if (m == 1) {
        static const int t[1] = {1};
        return cheapest<1>(ix, s, e, t, bits);
    }
    if (m == 2) {
        static const int t[2] = {2, 3};
        return cheapest<2>(ix, s, e, t, bits);
    }
    if (m == 3) {
        static const int t[2] = {5, 6};
        return cheapest<2>(ix, s, e, t, bits);
    }
    if (m <= 5) {
        static const int t[3] = {7, 8, 9};
        return cheapest<3>(ix, s, e, t, bits);
    }
    if (m <= 7) {
        static const int t[3] = {10, 11, 12};
        return cheapest<3>(ix, s, e, t, bits);
    }
    if (m <= 15) {
        static const int t[1] = {13};
        return cheapest<1>(ix, s, e, t, bits);
    }
    // Escaped magnitudes: width of m - 15 in bits (at most 13 for |ix| <= 8191).
    int32_t width = 0;
    for (int32_t v = m - 15; v != 0 && width < 14; v >>= 1) ++width;
    int table = 16;
    while (table < 31 && huff_linbits[table - 16] < width) ++table;
    // Tables 16..23 share one length array: one sum of lengths and a count of
    // escaped values (magnitudes 15 and above, each followed by linbits).
    const int8_t* len = huff_tables[table].lengths;
    int32_t sum = 0, escapes = 0, signs = 0;
    for (int32_t j = s; j < e; j += 2) {
        int32_t a = sat_abs(ix[j]);
        int32_t b = sat_abs(ix[j + 1]);
        signs += nonzero(a) + nonzero(b);
        if (a >= 15) {
            a = 15;
            ++escapes;
        }
        if (b >= 15) {
            b = 15;
            ++escapes;
        }
        sum += len[16 * a + b];
    }
    *bits = sum + signs + escapes * huff_tables[table].linbits;
    return table;
}

void write_region(BitWriter* w, const int32_t* ix, int32_t s, int32_t e, int table) {
    if (e <= s || table == 0) return;
    const HuffTable& h = huff_tables[table];
    const int32_t stride = h.xmax + 1;
    if (h.linbits == 0) {
        for (int32_t j = s; j < e; j += 2) {
            const int32_t a = ix[j], b = ix[j + 1];
            const int32_t x = sat_abs(a), y = sat_abs(b);
            const int32_t idx = x * stride + y;
            // Code word and sign bits in one put: at most 19 + 2 bits.
            uint32_t word = h.codes[idx];
            int32_t n = h.lengths[idx];
            if (x != 0) {
                word = (word << 1) | (a < 0 ? 1u : 0u);
                ++n;
            }
            if (y != 0) {
                word = (word << 1) | (b < 0 ? 1u : 0u);
                ++n;
            }
            bw_put(w, n, word);
        }
        return;
    }
    const int32_t lin = h.linbits;
    for (int32_t j = s; j < e; j += 2) {
        const int32_t a = ix[j], b = ix[j + 1];
        int32_t x = sat_abs(a), y = sat_abs(b);
        int32_t ex = 0, ey = 0;
        if (x >= 15) {
            ex = x - 15;
            x = 15;
        }
        if (y >= 15) {
            ey = y - 15;
            y = 15;
        }
        const int32_t idx = 16 * x + y;
        bw_put(w, h.lengths[idx], h.codes[idx]);
        if (x == 15) bw_put(w, lin, (uint32_t)ex);
        if (x != 0) bw_put(w, 1, a < 0 ? 1u : 0u);
        if (y == 15) bw_put(w, lin, (uint32_t)ey);
        if (y != 0) bw_put(w, 1, b < 0 ? 1u : 0u);
    }
}

}  // namespace

void partition_spectrum(EncoderContext* ctx, int ch, int gr) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const ChannelState* cs = &ctx->chan_state[ch];
    const int32_t* ix = gi->ix;
    if (short_granule(cs, gr)) {
        // Zero triples from the top of the coded part (3e values) downwards.
        const int32_t e = sfb_short_table[ctx->sampling_frequency][gi->sfb_count];
        int32_t t = 192 - e;
        for (int32_t i = 3 * e - 1; i >= 0 && ix[i] == 0 && ix[i - 1] == 0 && ix[i - 2] == 0; i -= 3) ++t;
        gi->zero_pairs = 3 * t / 2;
        gi->count1_quads = 0;
        gi->big_values = (576 - 2 * gi->zero_pairs) / 2;
        gi->huff_bits = 0;
        return;
    }
    const int32_t end = sfb_long_table[ctx->sampling_frequency][gi->sfb_count];
    int32_t z = 576 - end;
    for (int32_t i = end - 1; i >= 0 && ix[i] == 0; --i) ++z;
    gi->zero_pairs = z / 2;  // an odd zero stays below the zero region
    int32_t n = 0;
    for (int32_t i = 575 - 2 * gi->zero_pairs; i >= 0 && sat_abs(ix[i]) <= 1; --i) ++n;
    gi->count1_quads = n / 4;
    gi->big_values = (576 - 4 * gi->count1_quads - 2 * gi->zero_pairs) / 2;
    gi->huff_bits = 0;
    count_count1_bits(ctx, ch, gr);
}

void choose_region_counts(EncoderContext* ctx, int ch, int gr) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const ChannelState* cs = &ctx->chan_state[ch];
    if (cs->window_switching_flag[gr]) {
        // What the side information implies for window-switching granules.
        gi->region0_count = cs->block_type[gr] == 2 ? 8 : 7;
        gi->region1_count = 36;
        return;
    }
    const uint16_t* sfb = sfb_long_table[ctx->sampling_frequency];
    const int32_t b = 2 * gi->big_values;
    int32_t i = 0;
    while (i < 23 && sfb[i] <= b) ++i;
    if (i <= 5) {
        gi->region0_count = 0;
        gi->region1_count = 0;
        return;
    }
    const int32_t g = (i - 3) / 3;
    gi->region0_count = g;
    gi->region1_count = (i - g) / 2 - 1;
}

int32_t count_bigvalue_bits(EncoderContext* ctx, int ch, int gr) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const Regions r = big_value_regions(ctx, gi, &ctx->chan_state[ch], gr);
    int32_t total = 0;
    int32_t start = 0;
    for (int k = 0; k < r.count; ++k) {
        int32_t bits;
        gi->table_select[k] = choose_table(gi->ix, start, r.end[k], &bits);
        total += bits;
        start = r.end[k];
    }
    return total;
}

void count_count1_bits(EncoderContext* ctx, int ch, int gr) {
    GranuleInfo* gi = &ctx->granules[ch][gr];
    const int32_t* ix = gi->ix;
    const int32_t end = 576 - 2 * gi->zero_pairs;
    const int32_t start = end - 4 * gi->count1_quads;
    const int8_t* len_a = count1_tables[0].lengths;
    int32_t sum_a = 0, signs = 0;
    for (int32_t k = start; k < end; k += 4) {
        const int32_t v = nonzero(ix[k]), w = nonzero(ix[k + 1]), x = nonzero(ix[k + 2]), y = nonzero(ix[k + 3]);
        sum_a += len_a[8 * v + 4 * w + 2 * x + y];
        signs += v + w + x + y;
    }
    const int32_t cost_a = sum_a + signs;
    const int32_t cost_b = 4 * gi->count1_quads + signs;
    gi->count1table_select = cost_b < cost_a ? 1 : 0;
    gi->huff_bits = cost_b < cost_a ? cost_b : cost_a;
}

void write_huffman_data(EncoderContext* ctx, int ch, int gr) {
    const GranuleInfo* gi = &ctx->granules[ch][gr];
    const ChannelState* cs = &ctx->chan_state[ch];
    BitWriter* w = ctx->main_writer;
    const int32_t* ix = gi->ix;
    const Regions r = big_value_regions(ctx, gi, cs, gr);
    int32_t start = 0;
    for (int k = 0; k < r.count; ++k) {
        write_region(w, ix, start, r.end[k], gi->table_select[k]);
        start = r.end[k];
    }
    if (short_granule(cs, gr)) return;  // no count1 region
    const HuffTable& q = count1_tables[gi->count1table_select];
    const int32_t end = 576 - 2 * gi->zero_pairs;
    for (int32_t k = end - 4 * gi->count1_quads; k < end; k += 4) {
        const int32_t v = ix[k], wv = ix[k + 1], x = ix[k + 2], y = ix[k + 3];
        const int32_t idx = 8 * nonzero(v) + 4 * nonzero(wv) + 2 * nonzero(x) + nonzero(y);
        // Code word (at most 6 bits) and up to four sign bits in one put.
        uint32_t word = q.codes[idx];
        int32_t n = q.lengths[idx];
        const int32_t vals[4] = {v, wv, x, y};
        for (int i = 0; i < 4; ++i) {
            if (vals[i] != 0) {
                word = (word << 1) | (vals[i] < 0 ? 1u : 0u);
                ++n;
            }
        }
        bw_put(w, n, word);
    }
}
