#include "analysis/mdct.h"

#include <string.h>

#include "analysis/analysis_tables.h"
#include "analysis/fixedpoint.h"

// The right shifts inside the transforms keep every intermediate within 32
// bits for inputs up to 2^30 without saturation; additions are plain.  The
// two alternating-sum recursions take extra headroom only for blocks that
// could carry them out of range (see alternating_headroom).

void kernel9(const int32_t* x, int32_t* out) {
    const int32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7],
                  x8 = x[8];
    const int32_t o1 = x0 + ((x2 - x4 - x8) >> 1) - x6;
    const int32_t o4 = x0 + x8 + x4 - x6 - x2;
    const int32_t b = (x6 >> 1) + x0;
    const int32_t o0 = b + mul_q31(x2, mdct_c20) + mul_q31(x4, mdct_c40) + mul_q31(x8, mdct_c80);
    const int32_t o2 = b + mul_q31(x8, mdct_c40) - mul_q31(x2, mdct_c80) - mul_q31(x4, mdct_c20);
    const int32_t o3 = b + mul_q31(x4, mdct_c80) - mul_q31(x2, mdct_c40) - mul_q31(x8, mdct_c20);
    const int32_t t = mul_q31(x3, mdct_c30);
    const int32_t o8 = t + mul_q31(x1, mdct_c10) + mul_q31(x5, mdct_c50) + mul_q31(x7, mdct_c70);
    const int32_t o7 = mul_q31(x1 - x5 - x7, mdct_c30);
    const int32_t o6 = mul_q31(x1, mdct_c50) + mul_q31(x7, mdct_c10) - t - mul_q31(x5, mdct_c70);
    const int32_t q = mul_q31(x1, mdct_c70) + mul_q31(x5, mdct_c10) - t - mul_q31(x7, mdct_c50);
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

// Extra right shift (0..3) that keeps an alternating sum of `terms` values
// of magnitude up to `peak`, each halved, within 32 bits.  0 whenever the
// plain recursion cannot overflow, so that case keeps its exact bits.
static int alternating_headroom(int32_t peak, int terms) {
    const int32_t safe = (int32_t)(2147483647 / (terms / 2 + 1));
    int e = 0;
    while (e < 3 && peak >= safe) {
        peak >>= 1;
        ++e;
    }
    return e;
}

// mul_q31(a + b, post), where the sum may leave 32 bits: the post factors of
// the top lines are small (line 17's is below 0.01), so a full-scale tone
// there makes s = out / post exceed 2^31.  Such a sum is formed from the
// halves against twice the factor (every factor is below 2^30); every
// other sum keeps the plain form and its bits.
static int32_t post_scale(int32_t a, int32_t b, int32_t post) {
    const int32_t s = (int32_t)((uint32_t)a + (uint32_t)b);
    if (((a ^ s) & (b ^ s)) < 0) return mul_q31((a >> 1) + (b >> 1), post + post);
    return mul_q31(s, post);
}

void mdct18(const int32_t* z, int32_t* out) {
    int32_t v[18], u[18];
    // Fold the 36 windowed samples into 18.
    for (int k = 0; k < 9; ++k) {
        v[k] = -((z[27 + k] >> 1) + (z[26 - k] >> 1));
        v[9 + k] = (z[k] >> 1) - (z[17 - k] >> 1);
    }
    // Recursion from the top turns the cosine sum into two 9-point kernels.
    // u[n] is the alternating sum of v[n..17], halved: up to 9 times the
    // largest |v|, which leaves 32 bits for a full-scale tone near the top
    // of a subband (alternating subband samples).  Such blocks run the
    // recursion e bits lower and give the bits back in the shift to w, so
    // w keeps its scale; below that level (e = 0) nothing changes.
    const int e = alternating_headroom(max_abs32(v, 18), 18);
    u[17] = v[17] >> (1 + e);
    for (int n = 16; n >= 0; --n) u[n] = (v[n] >> (1 + e)) - u[n + 1];
    u[0] = u[0] >> 1;
    int32_t w[18];
    for (int n = 0; n < 18; ++n) w[n] = u[n] >> (3 - e);
    w[15] = w[15] - w[17];
    for (int n = 13; n >= 3; n -= 2) w[n] = w[n] - w[n + 2];
    w[1] = (w[1] - w[3]) >> 1;
    int32_t even[9], odd[9], E[9], O[9];
    for (int i = 0; i < 9; ++i) {
        even[i] = w[2 * i];
        odd[i] = w[2 * i + 1];
    }
    kernel9(even, E);
    kernel9(odd, O);
    for (int i = 0; i < 9; ++i) {
        const int32_t o = mul_q31(O[i] + O[i], mdct_odd_twiddle[i]);
        out[i] = post_scale(E[i], o, mdct_long_post[i]);            // s[i] = E[i] + O[i]
        out[17 - i] = post_scale(E[i], -o, mdct_long_post[17 - i]);  // s[17 - i] = E[i] - O[i]
    }
}

void mdct6(const int32_t* t, int32_t* out) {
    const int32_t t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4], t5 = t[5];
    // s0 is an alternating sum of all six inputs, halved: like the long
    // recursion it runs e bits lower when the inputs could carry it out of
    // 32 bits, and the later shifts give the bits back.
    const int e = alternating_headroom(max_abs32(t, 6), 6);
    const int32_t s4 = (t4 >> (1 + e)) - (t5 >> (1 + e));
    const int32_t s3 = (t3 >> (1 + e)) - s4;
    const int32_t s2 = (t2 >> (1 + e)) - s3;
    const int32_t s1 = (t1 >> (1 + e)) - s2;
    const int32_t s0 = (t0 >> (1 + e)) - s1;
    const int32_t h = (s3 >> (3 - e)) - (t5 >> 4);
    const int32_t m = ((s1 >> (3 - e)) - h) >> 1;
    const int32_t g = mul_q31(s2 >> (3 - e), mdct_k30);
    const int32_t l = mul_q31(h, mdct_k30);
    const int32_t u = g + (s0 >> (4 - e)) + (s4 >> (4 - e));
    const int32_t a = (s0 >> (4 - e)) + (s4 >> (4 - e)) - g;
    const int32_t v = (s0 >> (4 - e)) - (s4 >> (3 - e));
    const int32_t o1 = l + m + (t5 >> 5), o2 = m - (t5 >> 4), o3 = m + (t5 >> 5) - l;
    const int32_t o = mul_q31(o1 + o1, mdct_k15);
    const int32_t r = mul_q31(o2 + o2, mdct_k45);
    const int32_t q = mul_q31(o3 + o3, mdct_k75);
    out[0] = mul_q31(u + o, mdct_short_post[0]);
    out[1] = mul_q31(v + r, mdct_short_post[1]);
    out[2] = mul_q31(a + q, mdct_short_post[2]);
    out[3] = mul_q31(a - q, mdct_short_post[3]);
    out[4] = mul_q31(v - r, mdct_short_post[4]);
    out[5] = mul_q31(u - o, mdct_short_post[5]);
}

void mdct_block(int32_t* in, int32_t* out, int32_t block_type) {
    const int32_t* LW = mdct_long_window;
    const int32_t* SW = mdct_short_window;
    if (block_type == 2) {
        for (int w = 0; w < 3; ++w) {
            int32_t zw[12], t[6], X[6];
            for (int n = 0; n < 6; ++n) {
                zw[n] = mul_q31(in[6 + 6 * w + n], SW[n]);
                zw[6 + n] = mul_q31(in[12 + 6 * w + n], SW[5 - n]);
            }
            t[0] = -((zw[9] >> 1) + (zw[8] >> 1));
            t[1] = -((zw[10] >> 1) + (zw[7] >> 1));
            t[2] = -((zw[11] >> 1) + (zw[6] >> 1));
            t[3] = (zw[0] >> 1) - (zw[5] >> 1);
            t[4] = (zw[1] >> 1) - (zw[4] >> 1);
            t[5] = (zw[2] >> 1) - (zw[3] >> 1);
            mdct6(t, X);
            for (int m = 0; m < 6; ++m) out[3 * m + w] = X[m];
        }
        return;
    }
    int32_t* z = in;  // windowed in place
    if (block_type == 1) {
        for (int n = 0; n < 18; ++n) z[n] = mul_q31(in[n], LW[n]);
        for (int n = 0; n < 6; ++n) z[24 + n] = mul_q31(in[24 + n], SW[5 - n]);
        for (int n = 30; n < 36; ++n) z[n] = 0;
    } else if (block_type == 3) {
        for (int n = 0; n < 6; ++n) z[n] = 0;
        for (int n = 0; n < 6; ++n) z[6 + n] = mul_q31(in[6 + n], SW[n]);
        for (int n = 0; n < 18; ++n) z[18 + n] = mul_q31(in[18 + n], LW[17 - n]);
    } else {
        for (int n = 0; n < 18; ++n) {
            z[n] = mul_q31(in[n], LW[n]);
            z[18 + n] = mul_q31(in[18 + n], LW[17 - n]);
        }
    }
    mdct18(z, out);
}

void mdct_granule(ChannelWork* work, const ChannelState* state, const int32_t* current, int gr) {
    const int32_t type = state->block_type[gr];
    int32_t* xr = work->xr[gr];
    for (int sb = 0; sb < 32; ++sb) {
        int32_t in[36];
        memcpy(in, work->subband_history + 18 * sb, 18 * sizeof(int32_t));
        memcpy(in + 18, current + 18 * sb, 18 * sizeof(int32_t));
        mdct_block(in, xr + 18 * sb, type);
    }
}

void alias_reduce(int32_t* xr) {
    for (int b = 1; b < 32; ++b) {
        int32_t* lo = xr + 18 * b - 1;  // lines below the boundary, downward
        int32_t* hi = xr + 18 * b;      // lines above, upward
        for (int i = 0; i < 8; ++i) {
            const int32_t a = lo[-i], d = hi[i];
            lo[-i] = mul_q31(a, alias_cs[i]) + mul_q31(d, alias_ca[i]);
            hi[i] = mul_q31(d, alias_cs[i]) - mul_q31(a, alias_ca[i]);
        }
    }
}
