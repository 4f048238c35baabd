// Encoding in the rate modes through the public interface, for the tests.
#pragma once
#include <stdint.h>

#include <vector>

#include "frame/encoder.h"

struct RateCase {
    uint32_t rate;
    uint8_t mode;       // EncoderConfig mode
    int32_t rate_mode;  // ENCODER_RATE_VBR or ENCODER_RATE_ABR
    int32_t value;      // -V level or kbit/s
};

// Integer-only test music: two square-ish tones with vibrato, a noise bed
// and clicks every 0.37 s; the second channel a variant.  `seconds` long.
std::vector<int16_t> ratemode_signal(int nch, uint32_t rate, int seconds);

// Encodes `pcm` at quality level 3 in the case's rate mode, flushed and
// finished; *frames gets the frame count.  Empty when the core refuses.
std::vector<uint8_t> ratemode_encode(const RateCase& c, const std::vector<int16_t>& pcm, int64_t* frames = nullptr);
