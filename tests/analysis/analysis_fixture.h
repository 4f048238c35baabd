// Helpers of the analysis tests: an initialised instance and reproducible
// random numbers.
#pragma once
#include <stdint.h>

#include <vector>

#include "core/context.h"
#include "core/encoder.h"
#include "support/stream.h"

// A configured instance, freed with the fixture.
struct Instance {
    EncoderContext* ctx = nullptr;
    explicit Instance(uint8_t mode = 0, uint32_t rate = 44100, uint32_t bitrate = 128000) {
        const EncoderConfig c = make_config(rate, mode, bitrate);
        if (encoder_create(c, &ctx) == ENCODER_OK && encoder_init(c, ctx) != ENCODER_OK) {
            encoder_free(ctx);
            ctx = nullptr;
        }
    }
    ~Instance() { encoder_free(ctx); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

// xorshift64*, the same sequence on every platform.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 2654435761u + 1) {}
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    // Uniform in [lo, hi].
    int32_t range(int32_t lo, int32_t hi) { return (int32_t)(lo + (int64_t)(next() % (uint64_t)((int64_t)hi - lo + 1))); }
    double uniform() { return (double)(next() >> 11) / 9007199254740992.0; }
};

constexpr double kPi = 3.14159265358979323846;
