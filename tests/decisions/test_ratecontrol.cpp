// Bit budgets, the bit pool, the channel share and the frame totals of the
// rate control.
#include <gtest/gtest.h>

#include "coding/ratecontrol.h"
#include "fixture.h"

// The tests drive the core's internal stages.
using mp3::GranuleInfo;
using mp3::apply_channel_share;
using mp3::driver_rate_control;
using mp3::part2_length;
using mp3::reorder_short_granule;
using mp3::sfb_short_table;

namespace {

// Pool >= 1000 and a tonal granule: the grant is the granule's mean and the
// pool stays as it is, so the budget shows the mean itself.
struct MeanCase {
    uint32_t rate;
    uint8_t mode;
    uint32_t bitrate;
    int32_t mean;
};

TEST(BitBudget, MeanPerGranule) {
    const MeanCase cases[] = {
        {44100, 3, 128000, 1587}, {48000, 3, 128000, 1451},  // rounded reciprocal: one under 1452
        {48000, 0, 320000, 1847}, {44100, 0, 320000, 2017},  // above the cap of 1848: not applied here
        {32000, 1, 320000, 2808}, {48000, 0, 32000, 119},    {32000, 3, 320000, 5676},
    };
    for (const MeanCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz mode " + std::to_string(c.mode) + " " + std::to_string(c.bitrate));
        StageInstance in(c.rate, c.mode, c.bitrate);
        in->bit_pool = 1500;
        in->noise_fraction[0][0] = 0x1999999A;  // 0.2: not above the threshold
        EXPECT_EQ(in.bit_budget(0, 0), c.mean);
        EXPECT_EQ(in->bit_pool, 1500);
    }
}

TEST(BitBudget, ConstantBitrateSavingAndSpending) {
    struct Case {
        int32_t pool, noise;
        int32_t grant, pool_after;
    };
    // Mono 128 kbit/s at 44100 Hz: mean 1587.
    const Case cases[] = {
        {999, 0x40000000, 1428, 999 + 158},   // saving, 0.10 / 0.90
        {0, 0x70000000, 1475, 111},           // saving, noise > 0.8: 0.07 / 0.93
        {-300, 0, 1348, -300 + 238},          // saving, tonal: 0.15 / 0.85; a negative pool saves too
        {2000, 0x40000000, 1667, 1919},       // spending, 0.4 < q <= 0.7: 0.04 / 0.96
        {2000, 0x60000000, 1726, 1860},       // spending, q > 0.7: 0.07 / 0.93
        {2000, 0x20000000, 1627, 1959},       // spending, 0.2 < q <= 0.4: 0.02 / 0.98
        {60000, 0x60000000, 3756, 60000 - (3756 - 1587)},  // spending above the cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pool " + std::to_string(c.pool) + " noise " + std::to_string(c.noise));
        StageInstance in(44100, 3, 128000);
        in->bit_pool = c.pool;
        in->noise_fraction[0][1] = c.noise;
        EXPECT_EQ(in.bit_budget(0, 1), c.grant);
        EXPECT_EQ(in->bit_pool, c.pool_after);
    }
}

TEST(BitBudget, ShortGranulesTakeAShareOfThePool) {
    {
        StageInstance in(44100, 0, 128000);  // mean 763
        in.set_block(0, 2);
        in->bit_pool = 1600;
        EXPECT_EQ(in.bit_budget(1, 0), 863);
        EXPECT_EQ(in->bit_pool, 1500);
    }
    {
        StageInstance in(48000, 0, 320000);  // mean 1847: the cap of 1848 takes one bit only
        in.set_block(1, 2);
        in->bit_pool = 1600;
        EXPECT_EQ(in.bit_budget(0, 1), 1848);
        EXPECT_EQ(in->bit_pool, 1599);
    }
    {
        StageInstance in(44100, 3, 128000);  // a negative pool lowers a short grant
        in.set_block(0, 2);
        in->bit_pool = -800;
        EXPECT_EQ(in.bit_budget(0, 0), 1587 - 100);
        EXPECT_EQ(in->bit_pool, -700);
    }
}

TEST(BitBudget, VariableBitrateLongGranules) {
    struct Case {
        uint32_t rate;
        uint8_t mode;
        uint32_t bitrate;
        int32_t pool, grant, pool_after;
    };
    const Case cases[] = {
        {44100, 3, 128000, 800, 1587 + 200, 600},       // 0.25 below 1000
        {44100, 3, 128000, 1999, 1587 + 399, 1599},     // 0.2 below 2000, truncated
        {44100, 3, 128000, 3000, 1587 + 450, 2550},     // 0.15 below 4000
        {44100, 3, 128000, 5000, 1587 + 600, 4400},     // 0.12 from 4000
        {44100, 3, 128000, -1000, 1587 - 250, -750},    // negative pool
        {44100, 0, 320000, 400, 1848, 300 + 169},       // mean 2017 above the cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pool " + std::to_string(c.pool));
        StageInstance in(c.rate, c.mode, c.bitrate, 1);
        in->bit_pool = c.pool;
        in->noise_fraction[0][0] = 0x7FFFFFFF;  // not used by the variable-bitrate budget
        EXPECT_EQ(in.bit_budget(0, 0), c.grant);
        EXPECT_EQ(in->bit_pool, c.pool_after);
    }
}

TEST(ChannelShare, LeftRightAndMidSide) {
    struct Case {
        int32_t share, pool, granted, grant, pool_after;
    };
    const Case cases[] = {
        {0x40000000, 0, 1000, 1000, 0},               // channel 0 of a left/right frame
        {0x3FFFFFFF, 100, 1000, 999, 101},            // channel 1: one bit to the pool
        {0x3FFFFFFF, 5000, 1000, 1000, 5000},         // pool at 4096 or more: unchanged
        {0x4CCCCCCD, 201, 1000, 1200, 1},             // mid borrows 200
        {0x4CCCCCCD, 200, 1000, 1000, 200},           // not when the pool does not exceed it
        {0x7FFFFFFF - 0x4CCCCCCD, 4095, 1000, 799, 4296},  // side repays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("share " + std::to_string(c.share) + " pool " + std::to_string(c.pool));
        StageInstance in(44100, 1, 128000);
        in->bit_pool = c.pool;
        EXPECT_EQ(apply_channel_share(&in->bit_pool, c.granted, c.share), c.grant);
        EXPECT_EQ(in->bit_pool, c.pool_after);
    }
}

TEST(Part2Length, FixedFormat) {
    StageInstance in(44100, 0, 128000);
    in.set_block(0, 0);
    in.set_block(1, 2);
    for (int gr = 0; gr < 2; ++gr) {
        in.gi(0, gr).slen1 = 4;
        in.gi(0, gr).slen2 = 3;
    }
    EXPECT_EQ(part2_length(&in.gi(0, 0), &in->chan_state[0], 0), 74);
    EXPECT_EQ(part2_length(&in.gi(0, 1), &in->chan_state[0], 1), 126);
    in.set_block(1, 3);  // a stop block codes long scalefactors
    const int32_t scfsi[4] = {1, 1, 0, 0};
    for (int gr = 0; gr < 2; ++gr) memcpy(in.gi(0, gr).scfsi, scfsi, sizeof(scfsi));
    EXPECT_EQ(part2_length(&in.gi(0, 0), &in->chan_state[0], 0), 74);  // granule 0 always sends all
    EXPECT_EQ(part2_length(&in.gi(0, 1), &in->chan_state[0], 1), 30);
}

// Fills every granule of the instance with loud noise in its coded range.
void loud_frame(StageInstance& in, uint32_t seed) {
    Lcg rng(seed);
    for (int ch = 0; ch < in->channels; ++ch)
        for (int gr = 0; gr < 2; ++gr)
            for (int k = 0; k < 576; ++k) in.xr(ch, gr)[k] = rng.next(0x60000000);
}

TEST(RateControl, SilentGranulesStartAtGain25AndStuffOnlyA960ByteFrame) {
    for (uint32_t br : {320000u, 256000u}) {
        StageInstance in(48000, 0, br);
        for (int ch = 0; ch < 2; ++ch)
            for (int gr = 0; gr < 2; ++gr) in.gi(ch, gr).sfb_count = 0;
        driver_rate_control(in.get());
        int32_t sum = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int gr = 0; gr < 2; ++gr) {
                const GranuleInfo& g = in.gi(ch, gr);
                EXPECT_EQ(g.scalefac_compress, 15);
                EXPECT_EQ(g.slen1, 4);
                EXPECT_EQ(g.slen2, 3);
                EXPECT_EQ(g.scalefac_scale, 0);
                EXPECT_EQ(g.huff_bits, 0);
                EXPECT_EQ(g.part2_3_length, g.part2_bits);
                sum += g.part2_3_length;
            }
        EXPECT_EQ(in->frame_bits, sum);
        if (br == 320000) {
            ASSERT_EQ(in->frame_bytes, 960);
            EXPECT_EQ(in->stuffing_bits, 7392 - in->frame_bits);
        } else {
            EXPECT_EQ(in->stuffing_bits, 0);
        }
    }
}

// The frame's main data never exceeds the reservoir plus the frame's own
// area (nor the staging area), and no granule exceeds the 12-bit
// part2_3_length, whatever the pool claims.
TEST(RateControl, MainDataFitsTheReservoir) {
    struct Case {
        uint32_t rate;
        uint8_t mode;
        uint32_t bitrate;
        uint8_t vbr;
        int block;
        int32_t pool, share;
    };
    const Case cases[] = {
        {48000, 0, 32000, 0, 2, 4096, 0x40000000},  // short: 4 x 126 scalefactor bits exceed 60 bytes
        {48000, 0, 32000, 0, 0, 60000, 0x40000000},
        {48000, 1, 32000, 1, 0, 60000, 0x73333332},
        {44100, 3, 32000, 0, 2, 60000, 0x40000000},
        {32000, 3, 320000, 0, 0, 0, 0x40000000},     // saving grant of a 5676-bit mean: over 4095
        {32000, 1, 320000, 0, 0, 0, 0x73333332},     // mid share 0.9 on a saving grant
        {48000, 0, 320000, 0, 0, 60000, 0x40000000}, // 960-byte frame borrowing from the reservoir
    };
    for (const Case& c : cases) {
        for (int32_t mdb : {0, 17, 511}) {
            SCOPED_TRACE(std::to_string(c.rate) + " Hz mode " + std::to_string(c.mode) + " " +
                         std::to_string(c.bitrate) + " vbr " + std::to_string(c.vbr) + " block " +
                         std::to_string(c.block) + " main_data_begin " + std::to_string(mdb));
            StageInstance in(c.rate, c.mode, c.bitrate, c.vbr);
            in.set_block(0, c.block);
            in.set_block(1, c.block);
            loud_frame(in, 7 + mdb);
            for (int ch = 0; ch < in->channels; ++ch)
                for (int gr = 0; gr < 2; ++gr) in.gi(ch, gr).sfb_count = c.block == 2 ? 12 : 22;
            in->main_data_begin = mdb;
            in->bit_pool = c.pool;
            in->channel_share[0] = in->channel_share[1] = c.share;
            in->noise_fraction[0][0] = in->noise_fraction[0][1] = 0x7FFFFFFF;
            driver_rate_control(in.get());
            int32_t sum = 0;
            for (int ch = 0; ch < in->channels; ++ch)
                for (int gr = 0; gr < 2; ++gr) {
                    const GranuleInfo& g = in.gi(ch, gr);
                    EXPECT_LE(g.part2_3_length, 4095);
                    EXPECT_EQ(g.part2_3_length, g.part2_bits + g.huff_bits);
                    EXPECT_EQ(g.part2_bits, part2_length(&in.gi(ch, gr), &in->chan_state[ch], gr));
                    EXPECT_LE(g.huff_bits, g.bit_budget);
                    sum += g.part2_3_length;
                }
            EXPECT_EQ(in->frame_bits, sum);
            const int32_t room = std::min(mdb + in->main_bytes, 1500) * 8;
            EXPECT_LE(in->frame_bits + in->stuffing_bits, room);
            EXPECT_GE(in->stuffing_bits, 0);
        }
    }
}

// Short granules are put into coding order: band, window, line.
TEST(RateControl, ShortSpectraReorderedBeforeCoding) {
    const uint16_t* t = sfb_short_table[0];
    for (int32_t count : {0, 1, 11, 12}) {
        SCOPED_TRACE(count);
        int32_t x[576];
        for (int k = 0; k < 192; ++k)
            for (int w = 0; w < 3; ++w) x[3 * k + w] = (w + 1) * 1000 + k;
        reorder_short_granule(x, t, count);
        int o = 0;
        for (int b = 0; b < count; ++b)
            for (int w = 0; w < 3; ++w)
                for (int k = t[b]; k < t[b + 1]; ++k, ++o) ASSERT_EQ(x[o], (w + 1) * 1000 + k) << o;
        for (int j = o; j < 576; ++j) ASSERT_EQ(x[j], (j % 3 + 1) * 1000 + j / 3) << j;  // left in place
    }
}

}  // namespace
