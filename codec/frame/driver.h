// The steps of encoder_encode_frame on the instance: the driver hands each
// stage the records and fields it reads and writes.  For benchmarks and
// tests that need a frame analysed and decided exactly as the driver does.
#pragma once
#include <stdint.h>

#include "coding/noisealloc.h"
#include "coding/ratecontrol.h"
#include "frame/context.h"

namespace mp3 {

// Analysis of both granules of every channel: history shift (halving the
// input toward zero), block-type decision on channel 0 copied to channel 1,
// filterbank, odd-subband inversion, MDCT, aliasing reduction.
void driver_analyse_frame(EncoderContext* ctx, const int16_t* samples);
// Noise fractions, the variable-bitrate choice, the bandwidth limit,
// mid/side, and the doubling of the spectrum.
void driver_frame_decisions(EncoderContext* ctx);

// Doubles every spectrum line of the frame, saturating: undoes the halving
// of the input before analysis.
void driver_regain_halving(EncoderContext* ctx);
// Raises the instance's kernel table by the levels of `flags` (CpuFlag)
// that the processor has, from the plain kernels up: tests and benchmarks
// compare and time the levels; the stream is the same at every level.
void driver_set_cpu_flags(EncoderContext* ctx, uint32_t flags);
// The band table (sfb_table, sfb_bands) of granule gr from its block type.
void driver_set_band_table(ChannelState* cs, int gr, int32_t sampling_frequency);
// The frame's size fields, set here alone: bitrate_index, bitrate,
// frame_bytes, main_bytes and this frame's frame_size_ring entry.
void driver_set_frame_size(EncoderContext* ctx, int32_t bitrate_index);
// The noise fraction of every granule (noise_fraction) and their largest
// (noise_fraction_max).
void driver_noise_fractions(EncoderContext* ctx);
// The reference's variable-bitrate frame size from noise_fraction_max
// (driver_set_frame_size).
void choose_vbr_bitrate(EncoderContext* ctx);
// Number of coded scalefactor bands of every granule (sfb_count).
void limit_bandwidth(EncoderContext* ctx);
// Rate control of the frame (rate_control_frame) on the instance's records;
// reads and writes the instance's fields through a RateFrame.
void driver_rate_control(EncoderContext* ctx);
RateFrame driver_rate_frame(const EncoderContext* ctx);
void driver_store_rate_frame(EncoderContext* ctx, const RateFrame* rf);

// The perceptual encoder (quality levels 0..8, perceptual/perceptual.cpp).
// Resets its state for a new stream.
void perceptual_reset(EncoderContext* ctx);
// The block type of granule gr (channel 0's fields; the driver copies them
// to channel 1) from the attack entropy of every channel's history, through
// the same start, short and stop sequence as the reference's decision.
void perceptual_block_type(EncoderContext* ctx, int gr);
// One frame of the perceptual encoder after driver_analyse_frame, up to
// assembly: the configured per-frame variable bitrate's frame size, the
// low-pass and the psychoacoustic model of every granule (ctx->psy), mid/side
// by perceptual entropy, the doubling of the spectrum, then the rate modes'
// frame (ratemode_frame) or the constant bitrate's (perceptual_frame).
void perceptual_encode_frame(EncoderContext* ctx);
// The noise-allocation input of granule gr of channel ch against the
// allowed noise thr (per band, or per band and window for short blocks):
// lines, block layout and granule 0 for scfsi; budget and iterations 0.
NoiseAllocInput perceptual_granule_input(EncoderContext* ctx, int ch, int gr, const int32_t* thr);
// The margin the model's maskers below 8 Bark take in this stream
// (PsyBands::low_margin, L8 >= 0): nonzero where the full band is coded.
int32_t perceptual_low_margin(const EncoderContext* ctx);
// Outer-loop iterations of noise allocation at quality level 0..8.
int32_t perceptual_outer_iterations(int32_t level);
// The frame's short granules (every channel) into coding order, once
// before they are coded.
void perceptual_reorder_short_granules(EncoderContext* ctx);
// Codes every granule of the frame by noise allocation within what the
// reservoir and the frame hold: the bit grant by the frame's entropy, its
// shares by each granule's, and a second coding of a frame that would stuff
// with a band over; sets frame_bits and stuffing_bits (0).
void perceptual_frame(EncoderContext* ctx);
// The frame's spectra kept aside (rate_xr_copy) for a second coding, and put
// back.
void perceptual_keep_spectra(EncoderContext* ctx);
void perceptual_restore_spectra(EncoderContext* ctx);
// Adds granule gr of channel ch, just coded, to the frame's bits and carries
// its scfsi (granule 1's belongs in granule 0's side information).
void perceptual_account_granule(EncoderContext* ctx, int ch, int gr);

}  // namespace mp3
