// The x86 vector versions of the analysis kernels (base/dsp.h gives each
// contract), named by the instruction set their file is compiled for.
// Declarations only: the vector files include this under their target flags.
#pragma once
#include <stdint.h>

namespace mp3 {

void polyphase_window_sse2(const int16_t* x, int32_t* y);
void dct32_x8_sse41(const int32_t (*y)[32], int32_t* out);
void mdct_granule_sse41(const int32_t* history, const int32_t* current, int32_t* xr, int32_t block_type);
void alias_reduce_sse41(int32_t* xr);
void attack_magnitudes_avx2(const int32_t (*a)[256], int32_t (*mag)[60]);
void polyphase_window_avx2(const int16_t* x, int32_t* y);
void dct32_x8_avx2(const int32_t (*y)[32], int32_t* out);
void mdct_granule_avx2(const int32_t* history, const int32_t* current, int32_t* xr, int32_t block_type);
void fft256_x4_sse41(int32_t (*a)[256]);
void fft256_x4_avx2(int32_t (*a)[256]);
void alias_reduce_avx2(int32_t* xr);
void block_energies_avx2(const int16_t* x, int32_t* energy);
void deinterleave_halve_avx2(const int16_t* src, int16_t* left, int16_t* right, int32_t n);
void double_saturate_sse2(int32_t* x, int32_t n);
void double_saturate_avx2(int32_t* x, int32_t n);

}  // namespace mp3
