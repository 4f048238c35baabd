// Bit writer: packs values MSB first into big-endian 32-bit words of an
// attached buffer.  Words are stored whole; only a final word that would
// cross the attached capacity is stored byte by byte, so a writer never
// touches memory at or beyond buf + cap.  Writing past the capacity stops
// storing and sets `overflow` (reported through bw_overflowed).
#pragma once
#include <stdint.h>
#include <string.h>

namespace mp3 {

struct BitWriter;

// Results of the writer's control and query operations.
enum BwResult : int32_t {
    BW_OK = 0,
    BW_E_UNKNOWN_CODE = -1,  // a code the operation does not know
};
// Codes of ops.control and ops.query.
enum BwCode : int32_t {
    BW_QUERY_TOTAL_BITS = 1,   // query: bits_written + bits_total
    BW_QUERY_BITS = 2,         // query: bits_written
    BW_CONTROL_RESET = 3,      // control: bits_written = bits_total = 0
    BW_CONTROL_ACCUMULATE = 4, // control: bits_total += bits_written, bits_written = 0
};

struct BitWriterOps {
    void (*nop)();
    int32_t (*control)(BitWriter* w, int32_t code);
    int32_t (*query)(const BitWriter* w, int32_t code, int32_t* value);
    void (*destroy)(BitWriter* w);
};

struct BitWriter {
    uint32_t acc;          // pending bits: the low `nbits` bits, most recent at bit 0
    int32_t nbits;         // 0..31
    uint8_t* buf;          // attached buffer, null when detached
    int32_t pos;           // byte offset of the next word; a multiple of 4
    int32_t cap;           // capacity of buf in bytes
    int32_t bits_written;  // bits appended since creation
    BitWriterOps ops;
    int32_t bits_total;    // accumulated by ops.control(4)
    int32_t overflow;      // 1 once data was refused for lack of capacity
};

BitWriter* bw_new();
void bw_attach(BitWriter* w, uint8_t* buffer, int32_t capacity);
// Slow path of bw_put: stores a completed word at pos (whole if it fits,
// byte by byte up to the capacity otherwise).
void bw_store_word(BitWriter* w, uint32_t word);
int32_t bw_copy(const uint8_t* source, BitWriter* w, int32_t offset, int32_t count);
void bw_zero_fill(BitWriter* w, int32_t n);
// Stores the pending bits and detaches; *bits = data length in bits.
// Returns the buffer that was attached, or null (bits untouched) if none.
uint8_t* bw_flush(BitWriter* w, int32_t* bits);
inline bool bw_overflowed(const BitWriter* w) { return w->overflow != 0; }

// Appends the low n bits of value, 1 <= n <= 32; value must be below 2^n.
inline void bw_put(BitWriter* w, int32_t n, uint32_t value) {
    w->bits_written += n;
    if (w->nbits + n < 32) {
        w->acc = (w->acc << n) | value;
        w->nbits += n;
        return;
    }
    const int32_t k = 32 - w->nbits;  // bits completing the word
    const int32_t r = n - k;          // bits left over
    // Shifting a 32-bit value by 32 is undefined: acc contributes nothing then.
    const uint32_t hi = (k == 32) ? 0u : (w->acc << k);
    bw_store_word(w, hi | (r == 32 ? 0u : (value >> r)));
    w->acc = (r == 0) ? 0u : (value & ((r == 32) ? 0xFFFFFFFFu : ((1u << r) - 1u)));
    w->nbits = r;
}

// Stores word big-endian at p (4 bytes).
inline void bw_store_be32(uint8_t* p, uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
    memcpy(p, &word, 4);
#else
    p[0] = (uint8_t)(word >> 24);
    p[1] = (uint8_t)(word >> 16);
    p[2] = (uint8_t)(word >> 8);
    p[3] = (uint8_t)word;
#endif
}

// A run of puts into one writer through a 64-bit accumulator, 32 bits
// stored at a time: the writer ends in the state, and its buffer holds the
// bits, of one bw_put per field.  Begun on a writer with bw_sink_begin and
// ended with bw_sink_end before the writer is used otherwise.
struct BitSink {
    BitWriter* w;
    uint64_t acc;  // pending bits: the low n bits (the bits above are stale)
    int32_t n;     // 0..31 between puts
    int32_t pos0;  // w->pos and w->nbits at the start, for bits_written
    int32_t n0;
};

inline BitSink bw_sink_begin(BitWriter* w) { return BitSink{w, w->acc, w->nbits, w->pos, w->nbits}; }

// Appends the low n bits of value, 0 <= n <= 32; value must be below 2^n.
// The accumulator holds at most 31 + 32 bits.
inline void bw_sink_put(BitSink* s, int32_t n, uint32_t value) {
    s->acc = s->acc << n | value;
    s->n += n;
    if (s->n >= 32) {
        s->n -= 32;
        const uint32_t word = (uint32_t)(s->acc >> s->n);
        BitWriter* w = s->w;
        if (w->pos + 4 <= w->cap) {
            bw_store_be32(w->buf + w->pos, word);
            w->pos += 4;
        } else {
            bw_store_word(w, word);
        }
    }
}

inline void bw_sink_end(BitSink* s) {
    BitWriter* w = s->w;
    // Every completed word advanced pos by 4 (bw_store_word too).
    w->bits_written += (w->pos - s->pos0) * 8 + s->n - s->n0;
    w->acc = (uint32_t)s->acc & ((1u << s->n) - 1u);
    w->nbits = s->n;
}

}  // namespace mp3
