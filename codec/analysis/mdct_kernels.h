// The MDCT's operation sequences, written once over a lane type: one
// subband at a time (Ops::L = int32_t, mdct.cpp) or several subbands in the
// lanes of a vector (x86/mdct_lanes.h).  Every lane performs exactly the
// operations of the scalar form, so both give the same bits.
//
// Ops provides: type L; L splat(int32_t); L mulc(L, int32_t) (mul_q31 by a
// constant, lane by lane); L post_scale(L a, L b, int32_t post) (mul_q31(a +
// b, post), formed from the halves against 2 post where a + b leaves 32
// bits); and
// int headroom(const L* x, int count), the extra shift 0..3 under which a
// transform's alternating recursion over x keeps 32 bits, or -1 when the
// lanes would need different shifts (the caller then takes the scalar form).
//
// Internal to the analysis; included only by mdct.cpp and x86/mdct_lanes.h,
// each in its own namespace, so no instantiation is shared between them.
#pragma once
#include <stdint.h>

#include "analysis/analysis_tables.h"
#include "base/records.h"

namespace mp3 {

// The loops over table constants run unrolled (#pragma GCC unroll), so that
// every constant is known where it is used: the vector products then take
// its 16-bit halves from compile-time constants.
template <class Ops>
struct MdctKernels {
    using L = typename Ops::L;


    static void kernel9(const L* x, L* out) {
        const L x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7], x8 = x[8];
        const L o1 = x0 + ((x2 - x4 - x8) >> 1) - x6;
        const L o4 = x0 + x8 + x4 - x6 - x2;
        const L b = (x6 >> 1) + x0;
        const L o0 = b + Ops::mulc(x2, mdct_c20) + Ops::mulc(x4, mdct_c40) + Ops::mulc(x8, mdct_c80);
        const L o2 = b + Ops::mulc(x8, mdct_c40) - Ops::mulc(x2, mdct_c80) - Ops::mulc(x4, mdct_c20);
        const L o3 = b + Ops::mulc(x4, mdct_c80) - Ops::mulc(x2, mdct_c40) - Ops::mulc(x8, mdct_c20);
        const L t = Ops::mulc(x3, mdct_c30);
        const L o8 = t + Ops::mulc(x1, mdct_c10) + Ops::mulc(x5, mdct_c50) + Ops::mulc(x7, mdct_c70);
        const L o7 = Ops::mulc(x1 - x5 - x7, mdct_c30);
        const L o6 = Ops::mulc(x1, mdct_c50) + Ops::mulc(x7, mdct_c10) - t - Ops::mulc(x5, mdct_c70);
        const L q = Ops::mulc(x1, mdct_c70) + Ops::mulc(x5, mdct_c10) - t - Ops::mulc(x7, mdct_c50);
        out[0] = o0 + o8;
        out[8] = o0 - o8;
        out[1] = o1 + o7;
        out[7] = o1 - o7;
        out[2] = o2 + o6;
        out[6] = o2 - o6;
        out[3] = o3 + q;
        out[5] = o3 - q;
        out[4] = o4;
    }

    // The long transform of a windowed block; false (nothing written) when
    // the lanes need different headroom.
    static bool mdct18(const L* z, L* out) {
        L v[18], u[18];
        // Fold the 36 windowed samples into 18.
        for (int n = 0; n < 9; ++n) {
            v[n] = -((z[27 + n] >> 1) + (z[26 - n] >> 1));
            v[9 + n] = (z[n] >> 1) - (z[17 - n] >> 1);
        }
        // Recursion from the top turns the cosine sum into two 9-point
        // kernels.  u[n] is the alternating sum of v[n..17], halved: up to
        // 9 times the largest |v|, and the kernels' sums reach about as far,
        // which leaves 32 bits for a full-scale tone near the top of a
        // subband (alternating subband samples).  Such blocks run the whole
        // transform e bits lower and scale the result back; below that level
        // (e = 0) nothing changes.
        const int e = Ops::headroom(v, 18);
        if (e < 0) return false;
        if (e > 0)
            for (int n = 0; n < 18; ++n) v[n] = v[n] >> e;
        u[17] = v[17] >> 1;
        for (int n = 16; n >= 0; --n) u[n] = (v[n] >> 1) - u[n + 1];
        u[0] = u[0] >> 1;
        L w[18];
        for (int n = 0; n < 18; ++n) w[n] = u[n] >> 3;
        w[15] = w[15] - w[17];
        for (int n = 13; n >= 3; n -= 2) w[n] = w[n] - w[n + 2];
        w[1] = (w[1] - w[3]) >> 1;
        L even[9], odd[9], E[9], O[9];
        for (int i = 0; i < 9; ++i) {
            even[i] = w[2 * i];
            odd[i] = w[2 * i + 1];
        }
        kernel9(even, E);
        kernel9(odd, O);
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i) {
            const L o = Ops::mulc(O[i] + O[i], mdct_odd_twiddle[i]);
            out[i] = Ops::post_scale(E[i], o, mdct_long_post[i]);            // s[i] = E[i] + O[i]
            out[17 - i] = Ops::post_scale(E[i], -o, mdct_long_post[17 - i]);  // s[17 - i] = E[i] - O[i]
        }
        if (e > 0)
            for (int n = 0; n < 18; ++n) out[n] = out[n] * (1 << e);  // within 2^28: exact
        return true;
    }

    // The 6-point kernel of one folded short window; false as for mdct18.
    static bool mdct6(const L* t, L* out) {
        // s0 is an alternating sum of all six inputs, halved: like the long
        // recursion, blocks whose inputs could carry it out of 32 bits run e
        // bits lower and scale the result back.
        const int e = Ops::headroom(t, 6);
        if (e < 0) return false;
        const L t0 = t[0] >> e, t1 = t[1] >> e, t2 = t[2] >> e, t3 = t[3] >> e, t4 = t[4] >> e, t5 = t[5] >> e;
        const L s4 = (t4 >> 1) - (t5 >> 1);
        const L s3 = (t3 >> 1) - s4;
        const L s2 = (t2 >> 1) - s3;
        const L s1 = (t1 >> 1) - s2;
        const L s0 = (t0 >> 1) - s1;
        const L h = (s3 >> 3) - (t5 >> 4);
        const L m = ((s1 >> 3) - h) >> 1;
        const L g = Ops::mulc(s2 >> 3, mdct_k30);
        const L l = Ops::mulc(h, mdct_k30);
        const L u = g + (s0 >> 4) + (s4 >> 4);
        const L a = (s0 >> 4) + (s4 >> 4) - g;
        const L v = (s0 >> 4) - (s4 >> 3);
        const L o1 = l + m + (t5 >> 5), o2 = m - (t5 >> 4), o3 = m + (t5 >> 5) - l;
        const L o = Ops::mulc(o1 + o1, mdct_k15);
        const L r = Ops::mulc(o2 + o2, mdct_k45);
        const L q = Ops::mulc(o3 + o3, mdct_k75);
        const L scale = Ops::splat(1 << e);  // the result is within 2^28: exact
        out[0] = Ops::mulc(u + o, mdct_short_post[0]) * scale;
        out[1] = Ops::mulc(v + r, mdct_short_post[1]) * scale;
        out[2] = Ops::mulc(a + q, mdct_short_post[2]) * scale;
        out[3] = Ops::mulc(a - q, mdct_short_post[3]) * scale;
        out[4] = Ops::mulc(v - r, mdct_short_post[4]) * scale;
        out[5] = Ops::mulc(u - o, mdct_short_post[5]) * scale;
        return true;
    }

    // Windows in[36] in place by the block type and transforms it; false as
    // for mdct18 (in is then partly windowed).
    static bool block(L* in, L* out, int32_t block_type) {
        const int32_t* LW = mdct_long_window;
        const int32_t* SW = mdct_short_window;
        if (block_type == BLOCK_SHORT) {
            L X[3][6];
#pragma GCC unroll 3
            for (int w = 0; w < 3; ++w) {
                L zw[12], t[6];
#pragma GCC unroll 6
                for (int n = 0; n < 6; ++n) {
                    zw[n] = Ops::mulc(in[6 + 6 * w + n], SW[n]);
                    zw[6 + n] = Ops::mulc(in[12 + 6 * w + n], SW[5 - n]);
                }
                t[0] = -((zw[9] >> 1) + (zw[8] >> 1));
                t[1] = -((zw[10] >> 1) + (zw[7] >> 1));
                t[2] = -((zw[11] >> 1) + (zw[6] >> 1));
                t[3] = (zw[0] >> 1) - (zw[5] >> 1);
                t[4] = (zw[1] >> 1) - (zw[4] >> 1);
                t[5] = (zw[2] >> 1) - (zw[3] >> 1);
                if (!mdct6(t, X[w])) return false;
            }
            for (int w = 0; w < 3; ++w)
                for (int m = 0; m < 6; ++m) out[3 * m + w] = X[w][m];
            return true;
        }
        L* z = in;  // windowed in place
        if (block_type == BLOCK_START) {
#pragma GCC unroll 18
            for (int n = 0; n < 18; ++n) z[n] = Ops::mulc(in[n], LW[n]);
#pragma GCC unroll 6
            for (int n = 0; n < 6; ++n) z[24 + n] = Ops::mulc(in[24 + n], SW[5 - n]);
            for (int n = 30; n < 36; ++n) z[n] = Ops::splat(0);
        } else if (block_type == BLOCK_STOP) {
            for (int n = 0; n < 6; ++n) z[n] = Ops::splat(0);
#pragma GCC unroll 6
            for (int n = 0; n < 6; ++n) z[6 + n] = Ops::mulc(in[6 + n], SW[n]);
#pragma GCC unroll 18
            for (int n = 0; n < 18; ++n) z[18 + n] = Ops::mulc(in[18 + n], LW[17 - n]);
        } else {
#pragma GCC unroll 18
            for (int n = 0; n < 18; ++n) {
                z[n] = Ops::mulc(in[n], LW[n]);
                z[18 + n] = Ops::mulc(in[18 + n], LW[17 - n]);
            }
        }
        return mdct18(z, out);
    }
};

}  // namespace mp3
