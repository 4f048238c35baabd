#include "analysis/filterbank.h"

#include <string.h>

#include "analysis/analysis_tables.h"
#include "analysis/fixedpoint.h"

namespace {

// cos(m pi/16) by m, with the signs of the quadrant folded in.
constexpr int32_t kC1 = 2106220350, kC2 = 1984016187, kC3 = 1785567395, kC4 = 1518500249, kC5 = 1193077990,
                  kC6 = 821806412, kC7 = 418953276;

// Window product of one sample: equals mul_q31(s * 2^16, W) for |s| < 2^15.
// That product is trunc(s W / 2^15); with W = hi 2^15 + lo (hi and lo of the
// sign of W) it is s hi + trunc(s lo / 2^15), both terms of one sign, and
// |s lo| < 2^30.  Two 16-bit multiplies instead of mul_q31's sign handling
// and three partial products: this loop is most of the encoder's work.
inline int32_t window_product(int32_t s, int32_t hi, int32_t lo) {
    const int32_t q = s * lo;
    return s * hi + ((q + ((q >> 31) & 0x7FFF)) >> 15);  // the bias makes >> truncate toward zero
}

// Cosine transforms of the groups of dct32.  Inputs of each are the rotated
// pairs of one group; every sum of two branches is halved first, so no
// intermediate leaves 32 bits for inputs up to 0.33 * 2^30.

// C[m] = (1/4) sum_r B[r] cos(m (2r + 1) pi/16), m = 0..7.
void dct8(const int32_t* B, int32_t* C) {
    int32_t u[4], v[4];
    for (int r = 0; r < 4; ++r) {
        u[r] = (B[r] >> 1) + (B[7 - r] >> 1);
        v[r] = (B[r] >> 1) - (B[7 - r] >> 1);
    }
    const int32_t a = (u[0] >> 1) + (u[3] >> 1), b = (u[1] >> 1) + (u[2] >> 1);
    const int32_t c = u[0] - u[3], d = u[1] - u[2];
    C[0] = a + b;
    C[4] = mul_q31(a - b, kC4);
    C[2] = (mul_q31(c, kC2) >> 1) + (mul_q31(d, kC6) >> 1);
    C[6] = (mul_q31(c, kC6) >> 1) - (mul_q31(d, kC2) >> 1);
    // Odd lines: a 4-point DCT-IV of v, cos((2q + 1)(2r + 1) pi/16) with signs.
    static const int32_t kIv[4][4] = {{kC1, kC3, kC5, kC7},
                                      {kC3, -kC7, -kC1, -kC5},
                                      {kC5, -kC1, kC7, kC3},
                                      {kC7, -kC5, kC3, -kC1}};
    for (int q = 0; q < 4; ++q) {
        const int32_t* k = kIv[q];
        C[2 * q + 1] = ((mul_q31(v[0], k[0]) >> 1) + (mul_q31(v[1], k[1]) >> 1)) +
                       ((mul_q31(v[2], k[2]) >> 1) + (mul_q31(v[3], k[3]) >> 1));
    }
}

// C[m] = (1/2) sum_r B[r] cos(m (2r + 1) pi/8), m = 0..3.
void dct4(const int32_t* B, int32_t* C) {
    const int32_t a = (B[0] >> 1) + (B[3] >> 1), b = (B[1] >> 1) + (B[2] >> 1);
    const int32_t c = (B[0] >> 1) - (B[3] >> 1), d = (B[1] >> 1) - (B[2] >> 1);
    C[0] = a + b;
    C[1] = mul_q31(c, kC2) + mul_q31(d, kC6);
    C[2] = mul_q31(a - b, kC4);
    C[3] = mul_q31(c, kC6) - mul_q31(d, kC2);
}

// Outputs of one group from the cosine part C (of the sums B) and the
// sine part, which is the cosine transform Cs of the alternated differences
// read backwards: G[2m] = (C[m] - Cs[n - m]) / 2, G[2m - 1] = (C[m] + Cs[n - m]) / 2.
void group_outputs(const int32_t* C, const int32_t* Cs, int n, int32_t* G) {
    G[0] = C[0] >> 1;
    for (int m = 1; m < n; ++m) {
        G[2 * m] = (C[m] >> 1) - (Cs[n - m] >> 1);
        G[2 * m - 1] = (C[m] >> 1) + (Cs[n - m] >> 1);
    }
    G[2 * n - 1] = Cs[0] >> 1;
}

// Merges the n outputs P of the inputs with k divisible by 2^(p+1) with the
// n outputs G of those with k an odd multiple of 2^p into 2n outputs, halved.
void merge(const int32_t* P, const int32_t* G, int n, int32_t* X) {
    for (int i = 0; i < n; ++i) {
        X[i] = (P[i] >> 1) + (G[i] >> 1);
        X[2 * n - 1 - i] = (P[i] >> 1) - (G[i] >> 1);
    }
}

}  // namespace

// The pair (k, 32 - k) enters output i as
//   8 T = cos(i k pi/32) B - sin(i k pi/32) A           (i even)
//   8 T = cos((i + 1) k pi/32) B + sin((i + 1) k pi/32) A  (i odd)
// with the tangent rotations A = tan(k pi/64) y[k] - y[32 - k] and
// B = y[k] + tan(k pi/64) y[32 - k] (the 1/cos(k pi/64) of the definition is
// absorbed).  Grouping k by the power of two that divides it, each group is a
// cosine transform of its B and a sine transform of its A (the sine
// transform computed as the cosine transform of (-1)^r A read backwards),
// and the groups merge pairwise like the halves of a decimation in
// frequency.  Scale: after the doubling, A and B are 16 times the group's
// contribution; each group reaches the merge at its level's scale and every
// merge halves, ending at the definition's scale.
void dct32(int32_t* y, int32_t* S) {
    for (int k = 0; k < 32; ++k) y[k] = y[k] + y[k];
    int32_t A[16], B[16];
    for (int k = 1; k < 16; ++k) {
        A[k] = mul_q31(y[k], dct32_tan[k - 1]) - y[32 - k];
        B[k] = mul_q31(y[32 - k], dct32_tan[k - 1]) + y[k];
    }
    int32_t Bg[8], Ag[8], C[8], Cs[8];

    // Odd k: 16 outputs at twice the final scale.
    int32_t O[16];
    for (int r = 0; r < 8; ++r) {
        Bg[r] = B[2 * r + 1];
        Ag[r] = (r & 1) ? -A[2 * r + 1] : A[2 * r + 1];
    }
    dct8(Bg, C);
    dct8(Ag, Cs);
    group_outputs(C, Cs, 8, O);

    // k = 2 mod 4: 8 outputs at 4 times the final scale.
    int32_t G1[8];
    for (int r = 0; r < 4; ++r) {
        Bg[r] = B[4 * r + 2];
        Ag[r] = (r & 1) ? -A[4 * r + 2] : A[4 * r + 2];
    }
    dct4(Bg, C);
    dct4(Ag, Cs);
    group_outputs(C, Cs, 4, G1);

    // k = 4, 12 (and 28, 20): 4 outputs at 8 times the final scale.
    int32_t G2[4];
    {
        const int32_t b0 = B[4] >> 1, b1 = B[12] >> 1, a0 = A[4] >> 1, a1 = -A[12] >> 1;
        const int32_t c1 = mul_q31(b0 - b1, kC4), s1 = mul_q31(a0 - a1, kC4);
        G2[0] = b0 + b1;
        G2[1] = c1 + s1;
        G2[2] = c1 - s1;
        G2[3] = a0 + a1;
    }

    // k = 8 (and 24): 2 outputs at 16 times; k = 0 and 16 likewise (their
    // sum and difference formed at a quarter of that, then scaled up).
    const int32_t G3[2] = {B[8], A[8]};
    const int32_t G4[2] = {(((y[0] >> 1) + (y[16] >> 1)) >> 1) * 4, (((y[0] >> 1) - (y[16] >> 1)) >> 1) * 4};

    int32_t E3[4], E2[8], E1[16];
    merge(G4, G3, 2, E3);
    merge(E3, G2, 4, E2);
    merge(E2, G1, 8, E1);
    merge(E1, O, 16, S);  // S[i] = (E[i] + O[i]) >> 1, S[31 - i] = (E[i] - O[i]) >> 1
}

void polyphase_slot(const int16_t* x, int32_t* S) {
    // Windowing and partial sums, z[i] = sum_j mul_q31(X[i + 64j] 2^16, W[8i + j])
    // with X[n] = x[511 - n].  Tap j of phase i meets x[448 - 64j + (63 - i)],
    // so with the phases reversed (r = 63 - i) each tap is one pass over 64
    // consecutive samples; the sums keep the order j = 0..7.  |z| stays
    // below the largest row sum of |W|, 0.17 * 2^31, for any int16 input, so
    // plain addition equals sat_add.
    int32_t zr[64] = {};
    for (int j = 0; j < 8; ++j) {
        const int16_t* xs = x + 448 - 64 * j;
        const int16_t* hi = window_taps_hi + 64 * j;
        const int16_t* lo = window_taps_lo + 64 * j;
        for (int r = 0; r < 64; ++r) zr[r] += window_product(xs[r], hi[r], lo[r]);
    }
    const int32_t* z = zr;  // z[i] is zr[63 - i]
    // Folding into the transform inputs (z[48] has no part in the matrixing).
    int32_t y[32];
    y[0] = z[63 - 16];
    for (int k = 1; k <= 16; ++k) y[k] = z[63 - 16 - k] + z[63 - 16 + k];
    for (int k = 17; k < 32; ++k) y[k] = z[63 - 16 - k] - z[63 - 80 + k];
    dct32(y, S);
}

void polyphase_analysis(EncoderContext* ctx, const int16_t* pcm, int32_t* out, int ch) {
    int16_t* fifo = ctx->fifo + FIFO_SAMPLES * ch;
    int pos = ctx->fifo_pos[ch];
    int16_t x[FIFO_SAMPLES];
    int32_t S[32];
    for (int t = 0; t < 18; ++t) {
        memcpy(fifo + 32 * pos, pcm + 32 * t, 32 * sizeof(int16_t));
        // Unwrap the ring, oldest block (the one after the newest) first.
        const int start = 32 * ((pos + 1) & 15);
        memcpy(x, fifo + start, (FIFO_SAMPLES - start) * sizeof(int16_t));
        memcpy(x + FIFO_SAMPLES - start, fifo, start * sizeof(int16_t));
        polyphase_slot(x, S);
        for (int sb = 0; sb < 32; ++sb) out[18 * sb + t] = S[sb];
        pos = (pos + 1) & 15;
    }
    ctx->fifo_pos[ch] = pos;
}
