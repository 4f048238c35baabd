// Helpers of the analysis tests: an initialised instance and reproducible
// random numbers.
#pragma once
#include <stdint.h>

#include <vector>

#include "core/context.h"
#include "core/encoder.h"
#include "support/instance.h"
#include "support/random.h"
#include "support/stream.h"

// A configured instance, freed with the fixture.
struct Instance {
    EncoderContext* ctx;
    explicit Instance(uint8_t mode = 0, uint32_t rate = 44100, uint32_t bitrate = 128000)
        : ctx(new_instance(rate, mode, bitrate)) {}
    ~Instance() { encoder_free(ctx); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};


constexpr double kPi = 3.14159265358979323846;
