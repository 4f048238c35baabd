// A configured encoder instance whose spectra and block types the tests set
// directly, to drive one decision stage at a time.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include "coding/tables.h"
#include "frame/context.h"
#include "frame/driver.h"
#include "support/instance.h"
#include "support/random.h"
#include "support/stream.h"

// The tests drive the core's internal stages.
using mp3::GranuleInfo;
using mp3::RateFrame;
using mp3::driver_rate_frame;
using mp3::driver_store_rate_frame;
using mp3::granule_bit_budget;
using mp3::sfb_long_table;

class StageInstance : public Instance {
public:
    StageInstance(uint32_t rate, uint8_t mode, uint32_t bitrate, uint8_t vbr = 0) : Instance(rate, mode, bitrate, vbr) {
        EXPECT_NE(ctx, nullptr);
        set_block(0, 0);  // the long table of the configured rate
        set_block(1, 0);
    }

    int32_t* xr(int ch, int gr) { return ctx->chan_work[ch].xr[gr]; }
    GranuleInfo& gi(int ch, int gr) { return ctx->granules[ch][gr]; }

    // Block type of one granule of every channel, with its band table.
    void set_block(int gr, int type) {
        for (int ch = 0; ch < ctx->channels; ++ch) ::set_block(ctx, ch, gr, type);
    }
    // granule_bit_budget on the instance's fields, as the driver hands them over.
    int32_t bit_budget(int ch, int gr) {
        RateFrame rf = driver_rate_frame(ctx);
        const int32_t g = granule_bit_budget(&rf, &ctx->chan_state[ch], ch, gr);
        driver_store_rate_frame(ctx, &rf);
        return g;
    }
    const uint16_t* long_table() const { return sfb_long_table[ctx->sampling_frequency]; }
};

// Deterministic pseudo-random values in [-amp, amp], from the tests' one
// seeded generator.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : rng_(seed) {}
    int32_t next(int32_t amp) { return rng_.range(-amp, amp); }

private:
    Rng rng_;
};
