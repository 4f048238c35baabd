// The tests' one seeded generator: xorshift64*, the same sequence on every
// platform.
#pragma once
#include <stdint.h>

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
    bool chance(int percent) { return (int32_t)(next() % 100) < percent; }
    uint32_t bits32() { return (uint32_t)(next() >> 32); }
};
