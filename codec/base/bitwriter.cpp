#include "base/bitwriter.h"

#include <stdlib.h>
#include <string.h>

namespace mp3 {

namespace {

void bw_nop() {}

int32_t bw_control(BitWriter* w, int32_t code) {
    if (code == BW_CONTROL_ACCUMULATE) {
        w->bits_total += w->bits_written;
        w->bits_written = 0;
        return BW_OK;
    }
    if (code == BW_CONTROL_RESET) {
        w->bits_written = 0;
        w->bits_total = 0;
        return BW_OK;
    }
    return BW_E_UNKNOWN_CODE;
}

int32_t bw_query(const BitWriter* w, int32_t code, int32_t* value) {
    if (code == BW_QUERY_BITS) {
        *value = w->bits_written;
        return BW_OK;
    }
    if (code == BW_QUERY_TOTAL_BITS) {
        *value = w->bits_written + w->bits_total;
        return BW_OK;
    }
    return BW_E_UNKNOWN_CODE;
}

void bw_destroy(BitWriter* w) { free(w); }

}  // namespace

BitWriter* bw_new() {
    BitWriter* w = (BitWriter*)calloc(1, sizeof(BitWriter));
    if (!w) return nullptr;
    w->ops.nop = bw_nop;
    w->ops.control = bw_control;
    w->ops.query = bw_query;
    w->ops.destroy = bw_destroy;
    return w;
}

void bw_attach(BitWriter* w, uint8_t* buffer, int32_t capacity) {
    w->buf = buffer;
    w->cap = capacity;
    w->acc = 0;
    w->nbits = 0;
    w->pos = 0;
    w->overflow = 0;
}

void bw_store_word(BitWriter* w, uint32_t word) {
    if (w->pos + 4 <= w->cap) {
        bw_store_be32(w->buf + w->pos, word);
    } else {
        // Tail of a buffer whose capacity is not a multiple of 4: store only
        // the bytes inside it.  Any data byte beyond it is refused.
        for (int32_t i = 0; i < 4; ++i) {
            if (w->pos + i < w->cap) {
                w->buf[w->pos + i] = (uint8_t)(word >> (24 - 8 * i));
            } else {
                w->overflow = 1;
                break;
            }
        }
    }
    w->pos += 4;
}

int32_t bw_copy(const uint8_t* source, BitWriter* w, int32_t offset, int32_t count) {
    // Equivalent to bw_put(w, 8, byte) per byte; bits_written grows in one step.
    const int32_t before = w->bits_written;
    const uint8_t* p = source + offset;
    if (count > 0 && (w->nbits & 7) == 0 && w->buf && w->pos + (w->nbits >> 3) + count <= w->cap) {
        // Byte-aligned and inside the capacity: the pending bytes, then the
        // source, stored as they are; the bytes after the last whole word
        // become the pending bits again.  The buffer then holds what the
        // puts would have stored, and the bytes after the data are untouched.
        uint8_t* at = w->buf + w->pos;
        const int32_t pending = w->nbits >> 3;
        for (int32_t i = 0; i < pending; ++i) at[i] = (uint8_t)(w->acc >> (8 * (pending - 1 - i)));
        memcpy(at + pending, p, (size_t)count);
        const int32_t total = pending + count;
        const int32_t whole = total & ~3;
        uint32_t acc = 0;
        for (int32_t i = whole; i < total; ++i) acc = acc << 8 | at[i];
        w->pos += whole;
        w->acc = acc;
        w->nbits = 8 * (total - whole);
        w->bits_written = before + 8 * count;
        return offset + count;
    }
    // Four bytes as one 32-bit put, the same bits as four 8-bit ones.
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        bw_put(w, 32, (uint32_t)p[i] << 24 | (uint32_t)p[i + 1] << 16 | (uint32_t)p[i + 2] << 8 | p[i + 3]);
    for (; i < count; ++i) bw_put(w, 8, p[i]);
    w->bits_written = before + 8 * count;
    return offset + count;
}

void bw_zero_fill(BitWriter* w, int32_t n) {
    if (n <= 0) return;
    w->bits_written += n;
    int32_t left = n;
    if (w->nbits + left < 32) {
        w->acc <<= left;
        w->nbits += left;
        return;
    }
    // Complete the current word with zeros.
    const int32_t k = 32 - w->nbits;
    bw_store_word(w, k == 32 ? 0u : (w->acc << k));
    left -= k;
    while (left >= 32) {
        bw_store_word(w, 0u);
        left -= 32;
    }
    w->acc = 0;
    w->nbits = left;
}

uint8_t* bw_flush(BitWriter* w, int32_t* bits) {
    if (!w->buf) return nullptr;
    *bits = w->pos * 8 + w->nbits;
    if (w->nbits > 0) {
        // The bytes after the data in the last word keep their content.
        const int32_t data_bytes = (w->nbits + 7) >> 3;
        const uint32_t top = w->acc << (32 - w->nbits);
        const uint32_t keep_mask = 0xFFFFFFFFu >> w->nbits;
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t at = w->pos + i;
            if (at >= w->cap) {
                if (i < data_bytes) w->overflow = 1;
                break;
            }
            const uint32_t shift = 24 - 8 * i;
            const uint8_t old = w->buf[at];
            const uint8_t mask = (uint8_t)(keep_mask >> shift);
            w->buf[at] = (uint8_t)((((top >> shift) & 0xFF) & ~mask) | (old & mask));
        }
    }
    uint8_t* b = w->buf;
    w->acc = 0;
    w->nbits = 0;
    w->pos = 0;
    w->cap = 0;
    w->buf = nullptr;
    return b;
}

}  // namespace mp3
