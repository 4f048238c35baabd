// The perceptual encoder's frame decisions and noise allocation (quality
// levels 0..8): bandwidth by bitrate, mid/side, the psychoacoustic model of
// every granule, bits granted by perceptual entropy through the reservoir,
// and per granule an outer loop that amplifies the scalefactor bands whose
// quantization noise exceeds the allowed noise around an inner loop that
// finds the smallest global gain within the granule's bits.
#pragma once
#include <stdint.h>

#include "core/context.h"

// Resets the perceptual state of the instance for a new stream.
void noisealloc_reset(EncoderContext* ctx);

// After driver_analyse_frame: the per-frame variable bitrate when configured,
// the low-pass by bitrate and mode, mid/side, the doubling of the spectrum,
// and the model's thresholds and perceptual entropy (ctx->psy).
void noisealloc_decisions(EncoderContext* ctx);

// Codes every granule of the frame: fills every GranuleInfo (scalefactors,
// scalefac_compress, scalefac_scale, preflag, subblock_gain, scfsi, global
// gain, Huffman fields) and sets frame_bits and stuffing_bits (0), within
// what the reservoir and the frame hold.
void noisealloc_frame(EncoderContext* ctx);

// For the rate modes: codes every granule of the frame at its noise target,
// the allowed noise of every band raised by offset_l8 (L8; negative is
// stricter), each with the bits that takes.  Fills every GranuleInfo as
// noisealloc_frame does and returns frame_bits (stuffing_bits is 0); -1
// when the frame would need more than cap_bits or a granule more than its
// field holds (the spectra are then spent: code the frame again from a copy
// taken before).  Leaves bit_pool and the bitrate fields to the caller.
int32_t noisealloc_frame_to_target(EncoderContext* ctx, int32_t offset_l8, int32_t cap_bits);
