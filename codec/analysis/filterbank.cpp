#include "analysis/filterbank.h"

#include <string.h>

#include "analysis/analysis_tables.h"
#include "analysis/dct32_kernels.h"
#include "base/fixedpoint.h"
#include "base/dsp_kernels.h"
#include "base/dsp.h"

namespace mp3 {

namespace {

// Window product of one sample: equals mul_q31(s * 2^16, W) for |s| < 2^15.
// That product is trunc(s W / 2^15); with W = hi 2^15 + lo (hi and lo of the
// sign of W) it is s hi + trunc(s lo / 2^15), both terms of one sign, and
// |s lo| < 2^30.  Two 16-bit multiplies instead of mul_q31's sign handling
// and three partial products in the filterbank's costliest loop.
inline int32_t window_product(int32_t s, int32_t hi, int32_t lo) {
    const int32_t q = s * lo;
    return s * hi + ((q + ((q >> 31) & 0x7FFF)) >> 15);  // the bias makes >> truncate toward zero
}

struct ScalarOps {
    using L = int32_t;
    static L mulc(L a, int32_t c) { return mul_q31(a, c); }
};

}  // namespace

void dct32(int32_t* y, int32_t* S) { Dct32Kernel<ScalarOps>::run(y, S); }

void dct32_x8_plain(const int32_t (*y)[32], int32_t* out) {
    for (int f = 0; f < 8; ++f) {
        int32_t v[32], S[32];
        memcpy(v, y[f], sizeof(v));  // dct32 works in place on its input
        dct32(v, S);
        for (int k = 0; k < 32; ++k) out[18 * k + f] = S[k];
    }
}

// Windowing, partial sums and folding of one time slot: the 32 transform
// inputs y.
void polyphase_window_plain(const int16_t* x, int32_t* y) {
    // z[i] = sum_j mul_q31(X[i + 64j] 2^16, W[8i + j]) with X[n] = x[511 - n].
    // Tap j of phase i meets x[448 - 64j + (63 - i)], so with the phases
    // reversed (r = 63 - i) each tap is one pass over 64 consecutive
    // samples; the sums keep the order j = 0..7.  |z| stays below the
    // largest row sum of |W|, 0.17 * 2^31, for any int16 input, so plain
    // addition equals sat_add.
    int32_t zr[64] = {};
    for (int j = 0; j < 8; ++j) {
        const int16_t* xs = x + 448 - 64 * j;
        const int16_t* hi = window_taps_hi + 64 * j;
        const int16_t* lo = window_taps_lo + 64 * j;
        for (int r = 0; r < 64; ++r) zr[r] += window_product(xs[r], hi[r], lo[r]);
    }
    const int32_t* z = zr;  // z[i] is zr[63 - i]
    // Folding into the transform inputs (z[48] has no part in the matrixing).
    y[0] = z[63 - 16];
    for (int k = 1; k <= 16; ++k) y[k] = z[63 - 16 - k] + z[63 - 16 + k];
    for (int k = 17; k < 32; ++k) y[k] = z[63 - 16 - k] - z[63 - 80 + k];
}

void polyphase_slot(const int16_t* x, int32_t* S) {
    int32_t y[32];
    polyphase_window_plain(x, y);
    dct32(y, S);
}

namespace {

// The transform inputs y of a granule's 18 slots from the ring and 576 new
// samples, the ring fed; `halve_sums` halves the inputs (rounding to
// nearest, ties up) for input at full scale.
void windows(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t (*y)[32],
             bool halve_sums) {
    const int pos = *fifo_pos;
    // The ring unwrapped once, oldest block (the one at pos, overwritten
    // next) first, followed by the granule's 18 new blocks: the window of
    // slot t, the ring as that slot leaves it in time order, is then the 512
    // samples from block t + 1 on, with no copy per slot.
    int16_t x[FIFO_SAMPLES + 18 * 32];
    const int start = 32 * pos;
    memcpy(x, fifo + start, (FIFO_SAMPLES - start) * sizeof(int16_t));
    memcpy(x + FIFO_SAMPLES - start, fifo, start * sizeof(int16_t));
    memcpy(x + FIFO_SAMPLES, pcm, 18 * 32 * sizeof(int16_t));
    for (int t = 0; t < 18; ++t) dsp->polyphase_window(x + 32 * (t + 1), y[t]);
    // Full-scale input: |z| < 0.17 * 2^31 for any int16 sample, so the
    // folded sums stay below 0.34 * 2^31 and their halves within the
    // transform's input range, as with halved samples.
    if (halve_sums)
        for (int t = 0; t < 18; ++t)
            for (int k = 0; k < 32; ++k) y[t][k] = (y[t][k] + 1) >> 1;
    // The ring as the 18 blocks leave it, block t at (pos + t) mod 16.
    for (int t = 0; t < 18; ++t) memcpy(fifo + 32 * ((pos + t) & 15), pcm + 32 * t, 32 * sizeof(int16_t));
    *fifo_pos = (pos + 18) & 15;
}

// The filterbank on the ring and 576 new samples: the transforms eight
// slots at a time straight into the subband rows, slots 0..7, 8..15 and
// 10..17 (slots 10..15 twice, with the same values).
void analyse(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t* out, bool halve_sums) {
    int32_t y[18][32];
    windows(dsp, fifo, fifo_pos, pcm, y, halve_sums);
    dsp->dct32_x8(y, out);
    dsp->dct32_x8(y + 8, out + 8);
    dsp->dct32_x8(y + 10, out + 10);
}

}  // namespace

void polyphase_analysis(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t* out) {
    analyse(dsp, fifo, fifo_pos, pcm, out, false);
}

void polyphase_analysis_full(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t* out) {
    analyse(dsp, fifo, fifo_pos, pcm, out, true);
}

void polyphase_analysis_head(const DspTable* dsp, int16_t* fifo, int32_t* fifo_pos, const int16_t* pcm, int32_t* out,
                             int32_t (*tail)[32], bool full_scale) {
    int32_t y[18][32];
    windows(dsp, fifo, fifo_pos, pcm, y, full_scale);
    dsp->dct32_x8(y, out);
    dsp->dct32_x8(y + 8, out + 8);
    memcpy(tail, y + 16, 2 * sizeof(y[0]));
}

void polyphase_tail_transforms(const DspTable* dsp, const int32_t (*tail)[32], int32_t count, int32_t* const* out) {
    // One transform of eight slots: granule g's two in lanes 2g and 2g + 1;
    // four granules fill the lanes straight from tail (the transform leaves
    // its input as it is), fewer are copied with zeros in the lanes left
    // over.  Then each granule's two columns.
    int32_t y[8][32];
    const int32_t (*rows)[32] = tail;
    if (count < 4) {
        memcpy(y, tail, (size_t)(2 * count) * sizeof(y[0]));
        memset(y + 2 * count, 0, (size_t)(8 - 2 * count) * sizeof(y[0]));
        rows = y;
    }
    int32_t s[GRANULE_SAMPLES];
    dsp->dct32_x8(rows, s);
    for (int32_t g = 0; g < count; ++g)
        for (int k = 0; k < 32; ++k) {
            out[g][18 * k + 16] = s[18 * k + 2 * g];
            out[g][18 * k + 17] = s[18 * k + 2 * g + 1];
        }
}

}  // namespace mp3
