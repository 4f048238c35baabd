// Shared set-up of the tests that drive the core's stages on an instance:
// a configured instance and its owner, the block decision of a granule with
// its band table, and the GranuleBlock the coding stages take.
#pragma once
#include <stdint.h>

#include "coding/tables.h"
#include "frame/context.h"
#include "frame/driver.h"
#include "support/stream.h"

// The tests drive the core's internal stages.
using mp3::BLOCK_NORMAL;
using mp3::ChannelState;
using mp3::GranuleBlock;
using mp3::driver_set_band_table;
using mp3::granule_block;
using mp3::sfb_long_table;

// A created and configured instance (encoder_free it), or null when either
// step fails.
inline EncoderContext* new_instance(uint32_t rate, uint8_t mode, uint32_t bitrate, uint8_t vbr = 0) {
    const EncoderConfig c = make_config(rate, mode, bitrate, vbr);
    EncoderContext* ctx = nullptr;
    if (encoder_create(c, &ctx) != ENCODER_OK) return nullptr;
    if (encoder_init(c, ctx) != ENCODER_OK) {
        encoder_free(ctx);
        return nullptr;
    }
    return ctx;
}

// An instance owned by a scope and freed at its end: created and configured
// by new_instance (ctx null when either step fails), or empty for a test
// that creates one itself into ctx.
struct Instance {
    EncoderContext* ctx = nullptr;
    Instance() = default;
    Instance(uint32_t rate, uint8_t mode, uint32_t bitrate, uint8_t vbr = 0) : ctx(new_instance(rate, mode, bitrate, vbr)) {}
    ~Instance() { encoder_free(ctx); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    EncoderContext* operator->() const { return ctx; }
    EncoderContext* get() const { return ctx; }
};

// Block type of one granule of one channel with the flags and band table
// that go with it, as the driver sets them.
inline void set_block(EncoderContext* ctx, int ch, int gr, int block_type) {
    ChannelState* cs = &ctx->chan_state[ch];
    cs->block_type[gr] = block_type;
    cs->window_switching_flag[gr] = block_type != BLOCK_NORMAL;
    cs->mixed_block_flag[gr] = 0;
    driver_set_band_table(cs, gr, ctx->sampling_frequency);
}

// What the coding stages read of granule gr of channel ch besides its GranuleInfo.
inline GranuleBlock block_of(const EncoderContext* ctx, int ch, int gr) {
    return granule_block(&ctx->chan_state[ch], gr, sfb_long_table[ctx->sampling_frequency]);
}
