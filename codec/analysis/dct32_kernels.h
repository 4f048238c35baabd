// The operation sequence of dct32, written once over a lane type: one
// transform (Ops::L = int32_t, filterbank.cpp) or several in the lanes of a
// vector (x86/dct32_sse41.cpp, x86/dct32_avx2.cpp), with the same bits in
// every lane.
//
// Ops provides: type L; L mulc(L, int32_t) (mul_q31 by a constant, lane by
// lane).
// Internal to the analysis; included only by those files, each
// instantiating it with its own operations.
#pragma once
#include <stdint.h>

#include "analysis/analysis_tables.h"

namespace mp3 {

template <class Ops>
struct Dct32Kernel {
    using L = typename Ops::L;

    // cos(m pi/16), m = 1..7.
    static constexpr int32_t kC1 = 2106220350, kC2 = 1984016187, kC3 = 1785567395, kC4 = 1518500249,
                             kC5 = 1193077990, kC6 = 821806412, kC7 = 418953276;

    // Cosine transforms of the groups.  Inputs of each are the rotated pairs
    // of one group; every sum of two branches is halved first, so no
    // intermediate leaves 32 bits for inputs up to 0.33 * 2^30.

    // C[m] = (1/4) sum_r B[r] cos(m (2r + 1) pi/16), m = 0..7.
    static void dct8(const L* B, L* C) {
        L u[4], v[4];
        for (int r = 0; r < 4; ++r) {
            u[r] = (B[r] >> 1) + (B[7 - r] >> 1);
            v[r] = (B[r] >> 1) - (B[7 - r] >> 1);
        }
        const L a = (u[0] >> 1) + (u[3] >> 1), b = (u[1] >> 1) + (u[2] >> 1);
        const L c = u[0] - u[3], d = u[1] - u[2];
        C[0] = a + b;
        C[4] = Ops::mulc(a - b, kC4);
        C[2] = (Ops::mulc(c, kC2) >> 1) + (Ops::mulc(d, kC6) >> 1);
        C[6] = (Ops::mulc(c, kC6) >> 1) - (Ops::mulc(d, kC2) >> 1);
        // Odd lines: a 4-point DCT-IV of v, cos((2q + 1)(2r + 1) pi/16) with signs.
        static const int32_t kIv[4][4] = {{kC1, kC3, kC5, kC7},
                                          {kC3, -kC7, -kC1, -kC5},
                                          {kC5, -kC1, kC7, kC3},
                                          {kC7, -kC5, kC3, -kC1}};
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {  // unrolled: each constant known where it is used
            const int32_t* c4 = kIv[q];
            C[2 * q + 1] = ((Ops::mulc(v[0], c4[0]) >> 1) + (Ops::mulc(v[1], c4[1]) >> 1)) +
                           ((Ops::mulc(v[2], c4[2]) >> 1) + (Ops::mulc(v[3], c4[3]) >> 1));
        }
    }

    // C[m] = (1/2) sum_r B[r] cos(m (2r + 1) pi/8), m = 0..3.
    static void dct4(const L* B, L* C) {
        const L a = (B[0] >> 1) + (B[3] >> 1), b = (B[1] >> 1) + (B[2] >> 1);
        const L c = (B[0] >> 1) - (B[3] >> 1), d = (B[1] >> 1) - (B[2] >> 1);
        C[0] = a + b;
        C[1] = Ops::mulc(c, kC2) + Ops::mulc(d, kC6);
        C[2] = Ops::mulc(a - b, kC4);
        C[3] = Ops::mulc(c, kC6) - Ops::mulc(d, kC2);
    }

    // Outputs of one group from the cosine part C (of the sums B) and the
    // sine part, which is the cosine transform Cs of the alternated
    // differences read backwards: G[2m] = (C[m] - Cs[n - m]) / 2,
    // G[2m - 1] = (C[m] + Cs[n - m]) / 2.
    static void group_outputs(const L* C, const L* Cs, int n, L* G) {
        G[0] = C[0] >> 1;
        for (int m = 1; m < n; ++m) {
            G[2 * m] = (C[m] >> 1) - (Cs[n - m] >> 1);
            G[2 * m - 1] = (C[m] >> 1) + (Cs[n - m] >> 1);
        }
        G[2 * n - 1] = Cs[0] >> 1;
    }

    // Merges the n outputs P of the inputs with k divisible by 2^(p+1) with
    // the n outputs G of those with k an odd multiple of 2^p into 2n
    // outputs, halved.
    static void merge(const L* P, const L* G, int n, L* X) {
        for (int i = 0; i < n; ++i) {
            X[i] = (P[i] >> 1) + (G[i] >> 1);
            X[2 * n - 1 - i] = (P[i] >> 1) - (G[i] >> 1);
        }
    }

    // The pair (k, 32 - k) enters output i as
    //   8 T = cos(i k pi/32) B - sin(i k pi/32) A              (i even)
    //   8 T = cos((i + 1) k pi/32) B + sin((i + 1) k pi/32) A  (i odd)
    // with the tangent rotations A = tan(k pi/64) y[k] - y[32 - k] and
    // B = y[k] + tan(k pi/64) y[32 - k] (the 1/cos(k pi/64) of the
    // definition is absorbed).  Grouping k by the power of two that divides
    // it, each group is a cosine transform of its B and a sine transform of
    // its A (computed as the cosine transform of (-1)^r A read backwards),
    // and the groups merge pairwise like the halves of a decimation in
    // frequency.  Scale: after the doubling, A and B are 16 times the
    // group's contribution; each group reaches the merge at its level's
    // scale and every merge halves, ending at the definition's scale.
    static void run(L* y, L* S) {
        for (int n = 0; n < 32; ++n) y[n] = y[n] + y[n];
        L A[16], B[16];
#pragma GCC unroll 15
        for (int n = 1; n < 16; ++n) {  // unrolled: each constant known where it is used
            A[n] = Ops::mulc(y[n], dct32_tan[n - 1]) - y[32 - n];
            B[n] = Ops::mulc(y[32 - n], dct32_tan[n - 1]) + y[n];
        }
        L Bg[8], Ag[8], C[8], Cs[8];

        // Odd k: 16 outputs at twice the final scale.
        L O[16];
        for (int r = 0; r < 8; ++r) {
            Bg[r] = B[2 * r + 1];
            Ag[r] = (r & 1) ? -A[2 * r + 1] : A[2 * r + 1];
        }
        dct8(Bg, C);
        dct8(Ag, Cs);
        group_outputs(C, Cs, 8, O);

        // k = 2 mod 4: 8 outputs at 4 times the final scale.
        L G1[8];
        for (int r = 0; r < 4; ++r) {
            Bg[r] = B[4 * r + 2];
            Ag[r] = (r & 1) ? -A[4 * r + 2] : A[4 * r + 2];
        }
        dct4(Bg, C);
        dct4(Ag, Cs);
        group_outputs(C, Cs, 4, G1);

        // k = 4, 12 (and 28, 20): 4 outputs at 8 times the final scale.
        L G2[4];
        {
            const L b0 = B[4] >> 1, b1 = B[12] >> 1, a0 = A[4] >> 1, a1 = (-A[12]) >> 1;
            const L c1 = Ops::mulc(b0 - b1, kC4), s1 = Ops::mulc(a0 - a1, kC4);
            G2[0] = b0 + b1;
            G2[1] = c1 + s1;
            G2[2] = c1 - s1;
            G2[3] = a0 + a1;
        }

        // k = 8 (and 24): 2 outputs at 16 times; k = 0 and 16 likewise
        // (their sum and difference formed at a quarter of that, then
        // scaled up).
        const L G3[2] = {B[8], A[8]};
        const L G4[2] = {(((y[0] >> 1) + (y[16] >> 1)) >> 1) * 4, (((y[0] >> 1) - (y[16] >> 1)) >> 1) * 4};

        L E3[4], E2[8], E1[16];
        merge(G4, G3, 2, E3);
        merge(E3, G2, 4, E2);
        merge(E2, G1, 8, E1);
        merge(E1, O, 16, S);  // S[i] = (E[i] + O[i]) >> 1, S[31 - i] = (E[i] - O[i]) >> 1
    }
};

}  // namespace mp3
