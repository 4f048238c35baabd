// The plain analysis kernels of the DSP table (base/dsp.h), each the
// reference of its vector versions.  Declarations only.
#pragma once
#include <stdint.h>

namespace mp3 {

void polyphase_window_plain(const int16_t* x, int32_t* y);
void dct32_x8_plain(const int32_t (*y)[32], int32_t* out);
void mdct_granule_plain(const int32_t* history, const int32_t* current, int32_t* xr, int32_t block_type);
void alias_reduce_plain(int32_t* xr);
void fft256_x4_plain(int32_t (*a)[256]);
void block_energies_plain(const int16_t* x, int32_t* energy);
void attack_magnitudes_plain(const int32_t (*a)[256], int32_t (*mag)[60]);
void deinterleave_halve_plain(const int16_t* src, int16_t* left, int16_t* right, int32_t n);
void double_saturate_plain(int32_t* x, int32_t n);

}  // namespace mp3
