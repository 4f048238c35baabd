// Vector paths of the analysis.  Each computes exactly the bits of the plain
// path beside it (the tests compare them); they run when the processor has
// SSE4.1 and the process has not switched them off.
#pragma once
#include <stdint.h>

// True when this build and processor can run the vector paths.
bool analysis_simd_available();
// Process-wide switch, on by default: off forces the plain paths (tests,
// benchmarks).  Set it before encoding, not while instances encode.
void analysis_set_simd(bool enabled);
// available and switched on.
bool analysis_simd_active();

// The MDCT of one granule of one channel, four subbands per vector:
// history and current are [32][18] subband samples, xr the 576 lines.
void mdct_granule_simd(const int32_t* history, const int32_t* current, int32_t* xr, int32_t block_type);
// alias_reduce of xr[576], four butterflies per vector.
void alias_reduce_simd(int32_t* xr);

// real_fft256 of four frames a[0..3] at once.
void real_fft256_x4(int32_t (*a)[256]);

// dct32 of four transforms y[0..3] into S[0..3] at once (y is scratch).
void dct32_x4(int32_t (*y)[32], int32_t (*S)[32]);
