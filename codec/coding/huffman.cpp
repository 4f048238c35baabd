#include "coding/huffman.h"

#include <string.h>

#include "base/fixedpoint.h"
#include "coding/huffwrite_tables.h"
#include "base/dsp_kernels.h"
#include "coding/tables.h"
#include "base/dsp.h"

namespace mp3 {

namespace {

inline bool short_granule(const GranuleBlock& blk) { return blk.block_type == BLOCK_SHORT; }

// Big-value regions of a granule: region r spans [start(r), end[r]) with
// start(0) = 0 and start(r) = end[r-1]; `count` regions exist (2 or 3).
struct Regions {
    int32_t end[3];
    int32_t count;
};

Regions big_value_regions(const GranuleInfo* gi, const GranuleBlock& blk) {
    const int32_t b = 2 * gi->big_values;
    Regions r;
    if (short_granule(blk)) {
        // Region 0 is the first three short bands of three windows (36
        // values; 72 at 8000 Hz).
        const int32_t e0 = 3 * blk.sfb_table[3];
        r.end[0] = b < e0 ? b : e0;
        r.end[1] = b > e0 ? b : r.end[0];
        r.count = 2;
        return r;
    }
    const uint16_t* sfb = blk.long_table;
    const int32_t e0 = sfb[gi->region0_count + 1];
    r.end[0] = b < e0 ? b : e0;
    if (blk.window_switching_flag) {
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

// The smallest escape table from `first` (16 or 24) whose linbits hold
// magnitudes up to m >= 16: width of m - 15 in bits (at most 13 for
// |ix| <= 8191).
int escape_table(int32_t m, int first) {
    int32_t width = 0;
    for (int32_t v = m - 15; v != 0 && width < 14; v >>= 1) ++width;
    int table = first;
    while (table < first + 7 && huff_linbits[table - 16] < width) ++table;
    return table;
}

// Table and bit count of the region [s, e) (s even); `all`: tables 15 and
// 24..31 as well (ties go to the lower table number).
int32_t choose_table(const int32_t* ix, int32_t s, int32_t e, int32_t* bits, bool all) {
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
        static const int t[2] = {13, 15};
        if (all) return cheapest<2>(ix, s, e, t, bits);
        return cheapest<1>(ix, s, e, t, bits);
    }
    // Tables 16..23 share one length array, as 24..31 do: one sum of lengths
    // per array and a count of escaped values (magnitudes 15 and above, each
    // followed by linbits).
    const int table = escape_table(m, 16);
    const int8_t* len = huff_tables[16].lengths;
    const int8_t* len24 = huff_tables[24].lengths;
    int32_t sum = 0, sum24 = 0, escapes = 0, signs = 0;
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
        sum24 += len24[16 * a + b];
    }
    *bits = sum + signs + escapes * huff_tables[table].linbits;
    if (!all) return table;
    const int table24 = escape_table(m, 24);
    const int32_t bits24 = sum24 + signs + escapes * huff_tables[table24].linbits;
    if (bits24 >= *bits) return table;
    *bits = bits24;
    return table24;
}

// The big-value pairs [s, e) of a region coded with `table` (s even).
void write_region(BitSink* w, const int32_t* ix, int32_t s, int32_t e, int table) {
    if (e <= s || table == 0) return;
    if (table < 16) {
        // One lookup by the signed values gives the code word with the sign
        // bits merged: one put per pair.  |ix| <= xmax by the table choice.
        const HuffWriteEntry& h = huff_write_entries[table];
        const uint32_t* t = huff_write_data + h.center;
        const int32_t stride = h.stride;
        for (int32_t j = s; j < e; j += 2) {
            const uint32_t v = t[ix[j] * stride + ix[j + 1]];
            bw_sink_put(w, (int32_t)(v >> 24), v & 0xFFFFFF);
        }
        return;
    }
    // Escape tables: the code word of the clamped magnitudes, then linbits
    // and sign of x, linbits and sign of y (each present as the value
    // requires) in a second put of at most 2 (13 + 1) bits.
    const uint32_t* t = table < 24 ? huff_write_escape_16 : huff_write_escape_24;
    const int32_t lin = huff_linbits[table - 16];
    for (int32_t j = s; j < e; j += 2) {
        const int32_t a = ix[j], b = ix[j + 1];
        const int32_t x = sat_abs(a), y = sat_abs(b);
        const uint32_t sx = (uint32_t)a >> 31, sy = (uint32_t)b >> 31;
        const bool ex = x >= 15, ey = y >= 15;
        const uint32_t v = t[16 * (ex ? 15 : x) + (ey ? 15 : y)];
        bw_sink_put(w, (int32_t)(v >> 24), v & 0xFFFFFF);
        const int32_t lx = (x != 0) + (ex ? lin : 0), ly = (y != 0) + (ey ? lin : 0);
        const uint32_t px = ex ? (uint32_t)(x - 15) << 1 | sx : sx;
        const uint32_t py = ey ? (uint32_t)(y - 15) << 1 | sy : sy;
        bw_sink_put(w, lx + ly, px << ly | py);
    }
}

}  // namespace

void partition_spectrum(GranuleInfo* gi, const GranuleBlock& blk) {
    const int32_t* ix = gi->ix;
    if (short_granule(blk)) {
        // Zero triples from the top of the coded part (3e values) downwards.
        const int32_t e = blk.sfb_table[gi->sfb_count];
        int32_t t = 192 - e;
        for (int32_t i = 3 * e - 1; i >= 0 && ix[i] == 0 && ix[i - 1] == 0 && ix[i - 2] == 0; i -= 3) ++t;
        gi->zero_pairs = 3 * t / 2;
        gi->count1_quads = 0;
        gi->big_values = (576 - 2 * gi->zero_pairs) / 2;
        gi->huff_bits = 0;
        return;
    }
    const int32_t end = blk.sfb_table[gi->sfb_count];
    int32_t z = 576 - end;
    for (int32_t i = end - 1; i >= 0 && ix[i] == 0; --i) ++z;
    gi->zero_pairs = z / 2;  // an odd zero stays below the zero region
    int32_t n = 0;
    for (int32_t i = 575 - 2 * gi->zero_pairs; i >= 0 && sat_abs(ix[i]) <= 1; --i) ++n;
    gi->count1_quads = n / 4;
    gi->big_values = (576 - 4 * gi->count1_quads - 2 * gi->zero_pairs) / 2;
    gi->huff_bits = 0;
    count_count1_bits(gi);
}

void choose_region_counts(GranuleInfo* gi, const GranuleBlock& blk) {
    if (blk.window_switching_flag) {
        // What the side information implies for window-switching granules.
        gi->region0_count = blk.block_type == BLOCK_SHORT ? 8 : 7;
        gi->region1_count = 36;
        return;
    }
    const uint16_t* sfb = blk.long_table;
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

int32_t count_bigvalue_bits(GranuleInfo* gi, const GranuleBlock& blk) {
    const Regions r = big_value_regions(gi, blk);
    int32_t total = 0;
    int32_t start = 0;
    for (int k = 0; k < r.count; ++k) {
        int32_t bits;
        gi->table_select[k] = choose_table(gi->ix, start, r.end[k], &bits, blk.all_tables != 0);
        total += bits;
        start = r.end[k];
    }
    return total;
}

void count_count1_bits(GranuleInfo* gi) {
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

void write_huffman_data(BitSink* out, const GranuleInfo* gi, const GranuleBlock& blk) {
    // A local copy of the run: its accumulator stays in registers (the
    // stores into the buffer could alias the caller's record).
    BitSink run = *out;
    BitSink* w = &run;
    const int32_t* ix = gi->ix;
    const Regions r = big_value_regions(gi, blk);
    int32_t start = 0;
    for (int k = 0; k < r.count; ++k) {
        write_region(w, ix, start, r.end[k], gi->table_select[k]);
        start = r.end[k];
    }
    if (!short_granule(blk)) {  // short granules have no count1 region
        // One lookup per quadruple of values -1, 0, 1: code word and signs.
        const uint32_t* q = count1_write[gi->count1table_select];
        const int32_t end = 576 - 2 * gi->zero_pairs;
        for (int32_t k = end - 4 * gi->count1_quads; k < end; k += 4) {
            const uint32_t idx = ((uint32_t)ix[k] & 3) << 6 | ((uint32_t)ix[k + 1] & 3) << 4 |
                                 ((uint32_t)ix[k + 2] & 3) << 2 | ((uint32_t)ix[k + 3] & 3);
            const uint32_t v = q[idx];
            bw_sink_put(w, (int32_t)(v >> 24), v & 0xFFFFFF);
        }
    }
    *out = run;
}

void write_huffman_data(BitWriter* out, const GranuleInfo* gi, const GranuleBlock& blk) {
    BitSink w = bw_sink_begin(out);
    write_huffman_data(&w, gi, blk);
    bw_sink_end(&w);
}

namespace {

// Per-pair costs for count_huffman_scan (huff_pair_costs, generated with the
// tables), indexed by the pair entry of HuffScan.  An entry holds up to
// three 21-bit fields, one per table of a group (code length plus the sign
// bits of the pair); the escape group holds the length in tables 16..23, the
// number of escaped values and the length in tables 24..31.  A region has
// at most 288 pairs of at most 21 bits, so a field never carries into the
// next.
constexpr int kFieldBits = 21;
constexpr uint64_t kFieldMask = (1u << kFieldBits) - 1;

enum { G_1, G_2_3, G_5_6, G_7_9, G_10_12, G_13, G_ESC, GROUPS };
// The group of magnitudes up to 15 holds table 15 in its second field, taken
// only with GranuleBlock::all_tables.
const int kGroupTables[G_ESC][3] = {{1, 0, 0}, {2, 3, 0}, {5, 6, 0}, {7, 8, 9}, {10, 11, 12}, {13, 15, 0}};
const int kGroupSize[G_ESC] = {1, 2, 2, 3, 3, 1};
// The fields of the escape group holding a table's length (0 and 2).
constexpr uint32_t kEscLengthFields = 5;

// The pair entry of magnitudes <= 1 (0, 1, 16 or 17) as the two low bits
// of a quadruple index: 2 nz(a) + nz(b).
inline int32_t quad_code(uint8_t v) { return 2 * (v >> 4) + (v & 1); }

// The scans below read the pair entries eight at a time as one 64-bit word,
// entry p + i in byte i (bits 8i..8i+7) on every host.
inline uint64_t load_pairs8(const uint8_t* p) {
    uint64_t w;
    memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

constexpr uint64_t kBytes(uint8_t b) { return 0x0101010101010101ull * b; }

// Index of the highest nonzero byte of w != 0.
inline int32_t highest_byte(uint64_t w) { return (63 - __builtin_clzll(w)) >> 3; }

// The highest p <= from with pairs[p] != 0; pairs[lo..from] holds one.
inline int32_t last_nonzero_pair(const uint8_t* pairs, int32_t from) {
    int32_t p = from;
    for (; p >= 7; p -= 8) {
        const uint64_t w = load_pairs8(pairs + p - 7);
        if (w != 0) return p - 7 + highest_byte(w);
    }
    while (pairs[p] == 0) --p;
    return p;
}

// Values of at most 1 from the top of pair `from` downwards, counted as the
// count1 region may take them: 2 per pair of two such values, 1 for the
// upper value of the first pair whose lower value is above 1 only, which
// ends the run (as does a pair whose upper value is above 1).
inline int32_t count1_run(const uint8_t* pairs, int32_t from) {
    int32_t n = 0;
    int32_t p = from;
    for (; p >= 7; p -= 8) {
        // A byte of `big` is nonzero where one of its two values is above 1.
        const uint64_t big = load_pairs8(pairs + p - 7) & kBytes(0xEE);
        if (big != 0) {
            const int32_t b = highest_byte(big);
            n += 2 * (7 - b);
            p = p - 7 + b;
            return (pairs[p] & 14) == 0 ? n + 1 : n;
        }
        n += 16;
    }
    for (; p >= 0; --p) {
        const uint8_t v = pairs[p];
        if ((v & 15) > 1) break;
        if (v >= 32) {  // the lower value of the pair is above 1
            ++n;
            break;
        }
        n += 2;
    }
    return n;
}

// Whether pairs [p0, p1) hold a nonzero entry.
inline bool any_nonzero(const uint8_t* pairs, int32_t p0, int32_t p1) {
    int32_t p = p0;
    for (; p + 8 <= p1; p += 8)
        if (load_pairs8(pairs + p) != 0) return true;
    for (; p < p1; ++p)
        if (pairs[p] != 0) return true;
    return false;
}

// Sum of the entries of pairs [p0, p1) into *acc.  False as soon as `base`
// plus the smallest of the partial sums of the fields in the mask `fields`
// (bit k: field k) exceeds `limit`: the region's cost in every table is
// above that then.  Checked every 64 pairs: each check costs a kernel call,
// and most regions are counted in full (the fitting trials' always).
bool sum_entries(const DspTable* dsp, const uint64_t* tab, const uint8_t* pairs, int32_t p0, int32_t p1,
                 uint32_t fields, int32_t base, int32_t limit, uint64_t* acc) {
    uint64_t sum = 0;
    int32_t p = p0;
    while (p < p1) {
        const int32_t stop = p1 - p > 64 ? p + 64 : p1;
        sum += dsp->pair_cost_sum(tab, pairs + p, stop - p);
        p = stop;
        if (p < p1) {
            int32_t low = INT32_MAX;
            for (int k = 0; k < 3; ++k) {
                const int32_t f = (int32_t)(sum >> (kFieldBits * k) & kFieldMask);
                if ((fields >> k & 1) && f < low) low = f;
            }
            if (base + low > limit) return false;
        }
    }
    *acc = sum;
    return true;
}

// Table and bits of the region of pairs [p0, p1) whose largest magnitude is
// m >= 1, as choose_table picks them (`all`: GranuleBlock::all_tables).
// False when the bits are certain to take base + bits above limit.
bool scan_region_table(const DspTable* dsp, const uint8_t* pairs, int32_t p0, int32_t p1, int32_t m, int32_t base, int32_t limit,
                       bool all, int* table, int32_t* bits) {
    if (m >= 16) {
        const int t = escape_table(m, 16);
        uint64_t acc;
        if (!sum_entries(dsp, huff_pair_costs[G_ESC], pairs, p0, p1, all ? kEscLengthFields : 1, base, limit, &acc))
            return false;
        const int32_t escapes = (int32_t)(acc >> kFieldBits & kFieldMask);
        *table = t;
        *bits = (int32_t)(acc & kFieldMask) + escapes * huff_tables[t].linbits;
        if (all) {
            const int t24 = escape_table(m, 24);
            const int32_t bits24 = (int32_t)(acc >> (2 * kFieldBits) & kFieldMask) + escapes * huff_tables[t24].linbits;
            if (bits24 < *bits) {
                *table = t24;
                *bits = bits24;
            }
        }
        return true;
    }
    const int g = m == 1 ? G_1 : m == 2 ? G_2_3 : m == 3 ? G_5_6 : m <= 5 ? G_7_9 : m <= 7 ? G_10_12 : G_13;
    const int n = g == G_13 && all ? 2 : kGroupSize[g];
    uint64_t acc;
    if (!sum_entries(dsp, huff_pair_costs[g], pairs, p0, p1, (1u << n) - 1, base, limit, &acc)) return false;
    int best = 0;
    int32_t best_cost = (int32_t)(acc & kFieldMask);
    for (int k = 1; k < n; ++k) {
        const int32_t c = (int32_t)(acc >> (kFieldBits * k) & kFieldMask);
        if (c < best_cost) {  // ties go to the lower table number
            best = k;
            best_cost = c;
        }
    }
    *table = kGroupTables[g][best];
    *bits = best_cost;
    return true;
}

}  // namespace

uint64_t pair_cost_sum_plain(const uint64_t* costs, const uint8_t* pairs, int32_t count) {
    // Two sums side by side: the loads of one do not wait on the other's adds.
    uint64_t s0 = 0, s1 = 0;
    int32_t p = 0;
    for (; p + 2 <= count; p += 2) {
        s0 += costs[pairs[p]];
        s1 += costs[pairs[p + 1]];
    }
    if (p < count) s0 += costs[pairs[p]];
    return s0 + s1;
}

int32_t count_huffman_scan(const DspTable* dsp, GranuleInfo* gi, const GranuleBlock& blk, const HuffScan* scan,
                           int32_t limit) {
    const uint8_t* pairs = scan->pairs;
    const int32_t nseg = scan->nseg;

    // Highest nonzero value (-1 when there is none).
    int32_t top = -1;
    int32_t k = nseg - 1;
    while (k >= 0 && scan->seg_max[k] == 0) --k;
    if (k >= 0) {
        const int32_t p = last_nonzero_pair(pairs, scan->seg_start[k + 1] / 2 - 1);
        top = (pairs[p] & 15) != 0 ? 2 * p + 1 : 2 * p;
    }

    int32_t huff = 0;
    if (short_granule(blk)) {
        // Zero triples from the top of the coded part (3e values) down to the
        // triple holding the highest nonzero value.
        const int32_t e3 = scan->seg_start[nseg];
        const int32_t t = 192 - e3 / 3 + (e3 - top - 1) / 3;
        gi->zero_pairs = 3 * t / 2;
        gi->count1_quads = 0;
        gi->big_values = (576 - 2 * gi->zero_pairs) / 2;
        gi->huff_bits = 0;
    } else {
        const int32_t zp = (575 - top) / 2;  // zeros above the highest nonzero value, in pairs
        // Magnitudes <= 1 from the top of the pair holding `top` downwards.
        const int32_t l = 575 - 2 * zp;
        const int32_t n = l >= 0 ? count1_run(pairs, l / 2) : 0;
        gi->zero_pairs = zp;
        gi->count1_quads = n / 4;
        gi->big_values = (576 - 4 * gi->count1_quads - 2 * zp) / 2;
        const int32_t end1 = (576 - 2 * zp) / 2, start1 = end1 - 2 * gi->count1_quads;
        uint32_t acc = 0;
        for (int32_t p = start1; p < end1; p += 2) acc += count1_quad_costs[4 * quad_code(pairs[p]) + quad_code(pairs[p + 1])];
        const int32_t cost_a = (int32_t)(acc & 0xFFFF), cost_b = (int32_t)(acc >> 16);
        gi->count1table_select = cost_b < cost_a ? 1 : 0;
        huff = cost_b < cost_a ? cost_b : cost_a;
        gi->huff_bits = huff;
        if (huff > limit) return huff;
    }

    choose_region_counts(gi, blk);
    const Regions r = big_value_regions(gi, blk);
    int32_t total = huff;
    int32_t start = 0, seg = 0;
    for (int reg = 0; reg < r.count; ++reg) {
        const int32_t end = r.end[reg];
        int table = 0;
        int32_t bits = 0;
        if (end > start) {
            // Peak of the segments the region overlaps.  Above 2 big_values
            // every value is 0 or 1, so a peak of 2 or more is the region's;
            // below that the region itself decides between 0 and 1.
            while (scan->seg_start[seg + 1] <= start) ++seg;
            int32_t m = 0;
            for (int32_t s = seg; s < nseg && scan->seg_start[s] < end; ++s)
                if (scan->seg_max[s] > m) m = scan->seg_max[s];
            if (m <= 1) m = any_nonzero(pairs, start / 2, end / 2) ? 1 : 0;
            if (m > 0 && !scan_region_table(dsp, pairs, start / 2, end / 2, m, total, limit, blk.all_tables != 0, &table, &bits))
                return limit + 1;
        }
        gi->table_select[reg] = table;
        total += bits;
        if (total > limit) return total;
        start = end;
    }
    gi->huff_bits = total;
    return total;
}

}  // namespace mp3
