// Bit writer: packing, flushing and the capacity limit.
#include <gtest/gtest.h>
#include <string.h>

#include "base/bitwriter.h"

// The tests drive the core's internal stages.
using mp3::BitWriter;
using mp3::bw_attach;
using mp3::bw_copy;
using mp3::bw_flush;
using mp3::bw_new;
using mp3::bw_overflowed;
using mp3::bw_put;
using mp3::bw_zero_fill;

namespace {

// Owns one writer for the length of a test and destroys it through its own ops table.
struct Writer {
    BitWriter* w = bw_new();
    ~Writer() { w->ops.destroy(w); }
};

TEST(BitWriter, PutAndFlushKeepsBytesAfterTheData) {
    Writer x;
    uint8_t buf[8];
    memset(buf, 0xA5, sizeof(buf));
    bw_attach(x.w, buf, 8);
    // Fields are packed high bit first: twelve ones followed by 1011 make 0xFFFB, stored as FF
    // then FB.
    bw_put(x.w, 12, 0xFFF);
    bw_put(x.w, 4, 0xB);
    int32_t bits = -1;
    EXPECT_EQ(bw_flush(x.w, &bits), buf);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xFB);
    EXPECT_EQ(buf[2], 0xA5);
    EXPECT_EQ(buf[3], 0xA5);
    EXPECT_EQ(x.w->buf, nullptr);
    EXPECT_EQ(bw_flush(x.w, &bits), nullptr);  // detached: nothing, bits untouched
    EXPECT_EQ(bits, 16);
}

TEST(BitWriter, WordBoundaries) {
    Writer x;
    uint8_t buf[12] = {};
    bw_attach(x.w, buf, 12);
    // The 32nd bit completes a word, which is stored at once: pos moves on by 4 bytes and nothing
    // stays pending.
    for (int i = 0; i < 32; ++i) bw_put(x.w, 1, 1);
    EXPECT_EQ(x.w->nbits, 0);
    EXPECT_EQ(x.w->pos, 4);
    EXPECT_EQ(buf[0] & buf[1] & buf[2] & buf[3], 0xFF);
    // 28 pending bits, then 9 more: the stored word ends in 1111, five bits pending.
    bw_put(x.w, 28, 0);
    bw_put(x.w, 9, 0x1FF);
    EXPECT_EQ(buf[7] & 0x0F, 0x0F);
    EXPECT_EQ(x.w->nbits, 5);
    EXPECT_EQ(x.w->acc & 0x1F, 0x1Fu);
    bw_put(x.w, 32, 0xDEADBEEF);  // a full-width put across a word
    int32_t bits = 0;
    bw_flush(x.w, &bits);
    EXPECT_EQ(bits, 32 + 37 + 32);
    EXPECT_EQ(x.w->bits_written, 101);
}

TEST(BitWriter, CopyZeroFillAndCounters) {
    Writer x;
    uint8_t src[16];
    for (int i = 0; i < 16; ++i) src[i] = (uint8_t)(0x10 + i);
    uint8_t buf[16];
    memset(buf, 0xFF, sizeof(buf));
    bw_attach(x.w, buf, 16);
    // The return value is the source offset after the copy, 7 + 5 = 12, so that calls can be
    // chained.
    EXPECT_EQ(bw_copy(src, x.w, 7, 5), 12);
    int32_t bits = 0;
    bw_flush(x.w, &bits);
    EXPECT_EQ(bits, 40);
    EXPECT_EQ(0, memcmp(buf, src + 7, 5));

    memset(buf, 0xFF, sizeof(buf));
    bw_attach(x.w, buf, 16);
    bw_put(x.w, 3, 7);
    bw_zero_fill(x.w, 8);
    bw_flush(x.w, &bits);
    EXPECT_EQ(bits, 11);
    EXPECT_EQ(buf[0], 0xE0);
    // Three ones and eight zeros are 11 bits, so just the top three bits of this byte belong to
    // the data and the rest is masked off.
    EXPECT_EQ(buf[1] & 0xE0, 0x00);

    bw_attach(x.w, buf, 16);
    bw_put(x.w, 32, 1);
    bw_flush(x.w, &bits);  // nothing pending: reports pos * 8
    EXPECT_EQ(bits, 32);

    int32_t v = 1234;
    // An unknown query returns -1 and leaves the caller's variable as it was.
    EXPECT_EQ(x.w->ops.query(x.w, 5, &v), -1);
    EXPECT_EQ(v, 1234);
    const int32_t written = x.w->bits_written;
    EXPECT_EQ(x.w->ops.query(x.w, 2, &v), 0);
    EXPECT_EQ(v, written);
    // Control 4 moves the running count into a saved one, which query 1 reads, and restarts the
    // running count at 0. Control 3 then clears the saved count.
    EXPECT_EQ(x.w->ops.control(x.w, 4), 0);
    EXPECT_EQ(x.w->ops.query(x.w, 1, &v), 0);
    EXPECT_EQ(v, written);
    EXPECT_EQ(x.w->bits_written, 0);
    EXPECT_EQ(x.w->ops.control(x.w, 3), 0);
    EXPECT_EQ(x.w->ops.query(x.w, 1, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(x.w->ops.control(x.w, 9), -1);
    x.w->ops.nop();
}

TEST(BitWriter, NeverWritesPastTheCapacity) {
    Writer x;
    uint8_t buf[12];
    memset(buf, 0x77, sizeof(buf));
    // Six bytes are one whole 32-bit word and half of another, so the flush must store the last
    // two bytes without touching buf[6].
    bw_attach(x.w, buf, 6);  // not a multiple of 4
    for (int i = 0; i < 6; ++i) bw_put(x.w, 8, 0x11);
    int32_t bits = 0;
    bw_flush(x.w, &bits);
    EXPECT_FALSE(bw_overflowed(x.w));
    EXPECT_EQ(bits, 48);
    EXPECT_EQ(buf[5], 0x11);
    EXPECT_EQ(buf[6], 0x77);

    bw_attach(x.w, buf, 6);
    for (int i = 0; i < 10; ++i) bw_put(x.w, 8, 0x22);
    bw_zero_fill(x.w, 100);
    bw_flush(x.w, &bits);
    EXPECT_TRUE(bw_overflowed(x.w));
    // Bits are counted even when they no longer fit: 10 * 8 + 100 = 180, although the buffer holds
    // 48. The reported length therefore can't be used as the number of valid bytes after an
    // overflow.
    EXPECT_EQ(bits, 180);
    for (int i = 6; i < 12; ++i) EXPECT_EQ(buf[i], 0x77) << i;
}

}  // namespace
