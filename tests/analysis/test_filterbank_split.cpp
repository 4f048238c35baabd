// The filterbank in two parts (polyphase_analysis_head, then the shared
// transform of the last two slots of up to four granules) gives the bits of
// polyphase_analysis and polyphase_analysis_full, granule after granule, at
// every table level and for every count of granules sharing the transform.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "analysis/filterbank.h"
#include "base/dsp.h"
#include "support/random.h"

using mp3::DspTable;
using mp3::FIFO_SAMPLES;
using mp3::GRANULE_SAMPLES;

TEST(FilterbankSplit, HeadAndSharedTailGiveTheWholeFilterbank) {
    Rng rng(0xF16);
    for (uint32_t flags : {0u, (uint32_t)mp3::CPU_ALL}) {
        DspTable dsp;
        mp3::dsp_init(&dsp, flags);
        for (int full = 0; full < 2; ++full)
            for (int count = 1; count <= 4; ++count) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " full " << full << " count " << count);
                // `count` channels' rings, each fed three granules in turn.
                int16_t ring_a[4][FIFO_SAMPLES] = {}, ring_b[4][FIFO_SAMPLES] = {};
                int32_t pos_a[4] = {}, pos_b[4] = {};
                for (int round = 0; round < 3; ++round) {
                    int32_t want[4][GRANULE_SAMPLES], got[4][GRANULE_SAMPLES], tail[8][32];
                    int32_t* outs[4];
                    for (int g = 0; g < count; ++g) {
                        const int32_t lim = full ? 32767 : 16384;
                        std::vector<int16_t> pcm(GRANULE_SAMPLES);
                        for (auto& v : pcm) v = (int16_t)(rng.chance(10) ? (rng.chance(50) ? -lim : lim) : rng.range(-lim, lim));
                        if (full)
                            mp3::polyphase_analysis_full(&dsp, ring_a[g], &pos_a[g], pcm.data(), want[g]);
                        else
                            mp3::polyphase_analysis(&dsp, ring_a[g], &pos_a[g], pcm.data(), want[g]);
                        memset(got[g], 0x5A, sizeof(got[g]));
                        mp3::polyphase_analysis_head(&dsp, ring_b[g], &pos_b[g], pcm.data(), got[g], tail + 2 * g, full);
                        outs[g] = got[g];
                    }
                    mp3::polyphase_tail_transforms(&dsp, tail, count, outs);
                    for (int g = 0; g < count; ++g) {
                        ASSERT_EQ(0, memcmp(want[g], got[g], sizeof(want[g]))) << "granule " << g << " round " << round;
                        ASSERT_EQ(0, memcmp(ring_a[g], ring_b[g], sizeof(ring_a[g])));
                        ASSERT_EQ(pos_a[g], pos_b[g]);
                    }
                }
            }
    }
}
