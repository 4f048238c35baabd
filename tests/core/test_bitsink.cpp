// The bit writer's fast paths against one bw_put per field: the 64-bit put
// run (BitSink) and bw_copy's byte-aligned copy give the same bytes, the
// same writer state and the same capacity limit.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "base/bitwriter.h"
#include "support/random.h"

using mp3::BitSink;
using mp3::BitWriter;
using mp3::bw_attach;
using mp3::bw_copy;
using mp3::bw_flush;
using mp3::bw_new;
using mp3::bw_put;
using mp3::bw_sink_begin;
using mp3::bw_sink_end;
using mp3::bw_sink_put;

namespace {

struct Field {
    int32_t n;
    uint32_t value;
};

struct Result {
    std::vector<uint8_t> buf;
    int32_t bits_written, bits, overflow;
};

// Writes `lead` with bw_put, then `run` one way or the other, then `tail`
// with bw_put, into a buffer of `cap` bytes (the bytes after it marked).
Result write_all(bool sink, int32_t cap, const std::vector<Field>& lead, const std::vector<Field>& run,
                 const std::vector<Field>& tail) {
    BitWriter* w = bw_new();
    Result r;
    r.buf.assign((size_t)cap + 8, 0x5A);
    bw_attach(w, r.buf.data(), cap);
    for (const Field& f : lead) bw_put(w, f.n, f.value);
    if (sink) {
        BitSink s = bw_sink_begin(w);
        for (const Field& f : run) bw_sink_put(&s, f.n, f.value);
        bw_sink_end(&s);
    } else {
        for (const Field& f : run)
            if (f.n > 0) bw_put(w, f.n, f.value);
    }
    for (const Field& f : tail) bw_put(w, f.n, f.value);
    r.bits_written = w->bits_written;
    r.overflow = w->overflow;
    r.bits = -1;
    bw_flush(w, &r.bits);
    w->ops.destroy(w);
    return r;
}

std::vector<Field> random_fields(Rng* rng, int count, int32_t max_n, bool zeros) {
    std::vector<Field> v;
    for (int i = 0; i < count; ++i) {
        const int32_t n = rng->range(zeros ? 0 : 1, max_n);
        const uint32_t value = n == 0 ? 0u : (uint32_t)(rng->next() >> (64 - n));
        v.push_back({n, value});
    }
    return v;
}

TEST(BitSink, SameBitsAndStateAsSinglePuts) {
    Rng rng(1611);
    // Field widths as the writers use them: short fields, 32-bit words,
    // zero-width fields (an empty scalefactor), and full-width runs; the
    // capacities include ones the run overflows and a tail not a multiple
    // of 4 bytes.
    struct Case {
        int32_t lead_bits_max, max_n, count, cap;
        bool zeros;
    } cases[] = {
        {0, 21, 200, 1024, false}, {7, 21, 200, 1024, true}, {31, 32, 150, 1024, true},
        {13, 32, 300, 103, false}, {3, 5, 500, 61, true},     {20, 32, 40, 3, false},
    };
    for (const Case& c : cases) {
        for (int rep = 0; rep < 20; ++rep) {
            SCOPED_TRACE(testing::Message() << "cap " << c.cap << " max_n " << c.max_n << " rep " << rep);
            std::vector<Field> lead;
            for (int32_t left = rng.range(0, c.lead_bits_max); left > 0;) {
                const int32_t n = rng.range(1, left < 9 ? left : 9);
                lead.push_back({n, (uint32_t)(rng.next() >> (64 - n))});
                left -= n;
            }
            const std::vector<Field> run = random_fields(&rng, c.count, c.max_n, c.zeros);
            const std::vector<Field> tail = random_fields(&rng, 3, 11, false);
            const Result a = write_all(false, c.cap, lead, run, tail);
            const Result b = write_all(true, c.cap, lead, run, tail);
            EXPECT_EQ(a.buf, b.buf);
            EXPECT_EQ(a.bits_written, b.bits_written);
            EXPECT_EQ(a.bits, b.bits);
            EXPECT_EQ(a.overflow, b.overflow);
        }
    }
}

// bw_copy from every alignment a writer can have (whole bytes pending or
// not), into capacities it fits, just fits and overflows, then more puts.
TEST(BitCopy, SameBitsAndStateAsBytePuts) {
    Rng rng(1612);
    std::vector<uint8_t> src(300);
    for (auto& b : src) b = (uint8_t)rng.next();
    for (int32_t lead_bits : {0, 8, 16, 24, 32, 40, 56, 3, 13, 31}) {
        for (int32_t count : {0, 1, 3, 4, 5, 7, 64, 255}) {
            for (int32_t spare : {-3, -1, 0, 1, 2, 9}) {
                const int32_t cap = (lead_bits + 7) / 8 + count + spare;
                if (cap < 0) continue;
                SCOPED_TRACE(testing::Message() << "lead " << lead_bits << " count " << count << " cap " << cap);
                const int32_t offset = rng.range(0, 40);
                std::vector<Field> lead;
                for (int32_t left = lead_bits; left > 0;) {
                    const int32_t n = left < 8 ? left : 8;
                    lead.push_back({n, (uint32_t)(rng.next() >> (64 - n))});
                    left -= n;
                }
                const std::vector<Field> tail = random_fields(&rng, 4, 12, false);
                Result r[2];
                for (int way = 0; way < 2; ++way) {
                    BitWriter* w = bw_new();
                    r[way].buf.assign((size_t)cap + 8, 0x5A);
                    bw_attach(w, r[way].buf.data(), cap);
                    for (const Field& f : lead) bw_put(w, f.n, f.value);
                    if (way == 0) {
                        for (int32_t i = 0; i < count; ++i) bw_put(w, 8, src[(size_t)(offset + i)]);
                    } else {
                        EXPECT_EQ(bw_copy(src.data(), w, offset, count), offset + count);
                    }
                    for (const Field& f : tail) bw_put(w, f.n, f.value);
                    r[way].bits_written = w->bits_written;
                    r[way].overflow = w->overflow;
                    r[way].bits = -1;
                    bw_flush(w, &r[way].bits);
                    w->ops.destroy(w);
                }
                EXPECT_EQ(r[0].buf, r[1].buf);
                EXPECT_EQ(r[0].bits_written, r[1].bits_written);
                EXPECT_EQ(r[0].bits, r[1].bits);
                EXPECT_EQ(r[0].overflow, r[1].overflow);
            }
        }
    }
}

}  // namespace
