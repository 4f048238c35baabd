// The float input's conversion to the encoder's 16-bit samples: one rule for
// the stream interface (mp3enc_push_float, and through it the GStreamer
// element) and the command line (apps/mp3enc/convert.h, whose vector
// versions give its bits).
#pragma once
#include <stdint.h>

namespace mp3 {

// x * 32768 (full scale at +-1.0, exact in float) rounded to nearest, ties
// to even (unbiased, and what the vector conversions give); NaN as 0;
// clipped to [-32768, 32767].  The rounding is done on integers, so the
// result does not depend on a rounding mode the host may have set.
inline int16_t pcm_from_float(float x) {
    const float v = x * 32768.0f;
    if (v != v) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    const int32_t i = (int32_t)v;           // toward zero
    const float r = v - (float)i;           // the fraction, exact: |v| < 2^15
    const float a = r < 0.0f ? -r : r;
    const int32_t away = v < 0.0f ? -1 : 1;
    return (int16_t)(a > 0.5f || (a == 0.5f && (i & 1)) ? i + away : i);
}

}  // namespace mp3
