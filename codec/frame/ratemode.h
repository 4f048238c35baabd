// Variable bitrate by quality target (ENCODER_RATE_VBR) and average bitrate
// (ENCODER_RATE_ABR) on the perceptual encoder.  Every frame is coded at a
// noise target (the model's allowed noise raised by a quality offset) and
// takes the smallest bitrate whose frame, with the bit reservoir, holds what
// that costs.  The frame is then coded again with the constant-bitrate
// coder within those bits (the target sizes the frame, the coder spends its
// bits).  VBR keeps the offset of its level;
// ABR steers the offset by the bits spent so far against the target average.
#pragma once
#include <stdint.h>

#include "frame/encoder.h"

namespace mp3 {

// Sets the rate state for a new stream from the instance's rate mode.
void ratemode_reset(EncoderContext* ctx);

// After the perceptual model and stereo decision (perceptual_encode_frame),
// instead of perceptual_frame: codes the frame at the current offset, sets
// its size (driver_set_frame_size), then updates the offset (ABR).
void ratemode_frame(EncoderContext* ctx);

// The quality offset of a -V level, L8 (256 per factor 2 of noise energy).
int32_t ratemode_level_offset(int32_t level);

}  // namespace mp3
