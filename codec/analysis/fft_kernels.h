// The operation sequence of real_fft256, written once over a lane type:
// one frame (Ops::L = int32_t, fft.cpp) or several frames in the lanes of a
// vector (x86/fft_sse41.cpp, x86/fft_avx2.cpp), with the same bits in every
// lane.  The pieces (stage 1 by groups, the stages up to a size, one stage,
// the split) let a caller run the first stages over two independent halves
// at once; any order of the pieces that keeps each value's operations gives
// the same bits.
//
// Ops provides: type L; L splat(int32_t); L mul(L, L) (mul_q31 lane by
// lane); L mulc(L, int32_t) (mul_q31 by a constant); L mul_cos(L, int k)
// (mul_q31 by fft_cos[k]); L mul_cos_diff(L, int k) (mul_q31 by fft_cos[k]
// - fft_cos[256 - k], k a multiple of 8); L half(L) (division by 2 rounding
// toward zero).
//
// Internal to the analysis; included only by fft.cpp and the x86 FFT files,
// each instantiating it with its own operations.
#pragma once
#include <stdint.h>

#include "analysis/analysis_tables.h"

namespace mp3 {

template <class Ops>
struct FftKernel {
    using L = typename Ops::L;
    struct Cx {
        L re, im;
    };

    // A 128-point complex FFT of the even/odd sample pairs (radix 2,
    // decimation in time, bit-reversed input), then the split into the real
    // transform.  Every product is mul_q31 and every addition plain.
    static void run(L* a) {
        Cx y[128];
        auto z = [a](int m) { return Cx{a[2 * m], a[2 * m + 1]}; };  // the complex pairs

        // Stage 1 with the bit reversal: every eighth entry of the 8-bit
        // reversal is the 5-bit reversal of the group index.
        for (int g = 0; g < 32; ++g) {
            const int r = fft_bitrev[8 * g];
            stage1_group(z(r), z(r + 64), z(r + 32), z(r + 96), y + 4 * g);
        }
        stages(y, 128, 64);
        split(y, a);
    }

    // Stage 1 of one group of four from its inputs p, q, s, t.
    static void stage1_group(Cx p, Cx q, Cx s, Cx t, Cx* y) {
        y[0] = {p.re + q.re, p.im + q.im};
        y[1] = {p.re - q.re, p.im - q.im};
        y[2] = {s.re + t.re, s.im + t.im};
        y[3] = {s.re - t.re, s.im - t.im};
    }

    // Stages 2 up to the one of half-size hmax (8 <= hmax <= 64) over
    // y[0..n), n a multiple of 2 hmax: the butterflies of one stage stay
    // inside blocks of 2h entries, so the blocks are independent of each
    // other up to that stage.
    static void stages(Cx* y, int n, int hmax) {
        const int32_t K = 0x5A827999;  // cos(pi/4)
        // Stage 2: twiddles 1 and -i.
        for (int g = 0; g < n; g += 4) {
            const Cx y0 = y[g], y1 = y[g + 1], y2 = y[g + 2], y3 = y[g + 3];
            y[g] = {y0.re + y2.re, y0.im + y2.im};
            y[g + 1] = {y1.re + y3.im, y1.im - y3.re};
            y[g + 2] = {y0.re - y2.re, y0.im - y2.im};
            y[g + 3] = {y1.re - y3.im, y1.im + y3.re};
        }
        // Stage 3: twiddles of the eighth turns, only cos(pi/4).
        for (int g = 0; g < n; g += 8) {
            Cx* x = y + g;
            const Cx x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
            x[0] = {x0.re + x4.re, x0.im + x4.im};
            x[4] = {x0.re - x4.re, x0.im - x4.im};
            const L u = Ops::mulc(x5.re, K), v = Ops::mulc(x5.im, K);
            x[1] = {x1.re + u + v, x1.im + v - u};
            x[5] = {x1.re - u - v, x1.im + u - v};
            x[2] = {x2.re + x6.im, x2.im - x6.re};
            x[6] = {x2.re - x6.im, x2.im + x6.re};
            const L A = Ops::mulc(x7.re, K), D = Ops::mulc(x7.im, K);
            x[3] = {x3.re + D - A, x3.im - D - A};
            x[7] = {x3.re + A - D, x3.im + D + A};
        }
        // Stages 4 to 7: three multiplications per complex product; the
        // butterflies j and h - j share one cosine and one sine.
        for (int h = 8; h <= hmax; h *= 2) stage(y, n, h);
    }

    // One of stages 4 to 7 (butterflies of half-size h) over y[0..n).  The
    // blocks of 2h entries are independent, so each twiddle's butterflies
    // run over all blocks at once (its constants formed once).
    static void stage(Cx* y, int n, int h) {
        const int step = 512 / h;
        for (int g = 0; g < n; g += 2 * h) {
            Cx* x = y + g;
            const Cx p = x[0], q = x[h];
            x[0] = {p.re + q.re, p.im + q.im};
            x[h] = {p.re - q.re, p.im - q.im};
        }
        for (int j = 1; j < h / 2; ++j) {
            const int kc = j * step, ks = 256 - j * step;  // cosine, sine
            for (int g = 0; g < n; g += 2 * h) {
                Cx* x = y + g;
                {
                    const Cx p = x[j], q = x[h + j];
                    const L l = Ops::mul_cos(q.re, kc), m = Ops::mul_cos(q.im, ks);
                    const L pp = Ops::mul_cos_diff(q.im + q.re, kc);
                    const L e = pp + m - l;
                    x[j] = {p.re + l + m, p.im + e};
                    x[h + j] = {p.re - l - m, p.im - e};
                }
                {
                    const Cx p = x[h - j], q = x[2 * h - j];
                    const L w = Ops::mul_cos(q.re, kc), b = Ops::mul_cos(q.im, ks);
                    const L pp = Ops::mul_cos_diff(q.re - q.im, kc);
                    const L o = pp - (b + w);
                    x[h - j] = {p.re + b - w, p.im + o};
                    x[2 * h - j] = {p.re + w - b, p.im - o};
                }
            }
        }
        for (int g = 0; g < n; g += 2 * h) {
            Cx* x = y + g;
            const Cx p = x[h / 2], q = x[h + h / 2];
            x[h / 2] = {p.re + q.im, p.im - q.re};
            x[h + h / 2] = {p.re - q.im, p.im + q.re};
        }
    }

    // Split of the complex transform y[128] into the real one, a[256].
    static void split(const Cx* y, L* a) {
        a[0] = y[0].re + y[0].im;
        a[1] = y[0].re - y[0].im;
        for (int k = 1; k <= 64; ++k) {
            const L co = Ops::splat(fft_cos[4 * k]), si = Ops::splat(fft_cos[256 - 4 * k]);
            split_bin(y[k], y[128 - k], co, si, a + 2 * k, a + 2 * (128 - k));
        }
    }

    // Bins k and 128 - k of the split from A = y[k], B = y[128 - k], co =
    // fft_cos[4k], si = fft_cos[256 - 4k]: lo[0..1] = a[2k..2k+1], hi[0..1] =
    // a[2(128 - k)..2(128 - k) + 1] (for k = 64 both are a[128..129]).
    static void split_bin(Cx A, Cx B, L co, L si, L* lo, L* hi) {
        const L q = Ops::half(A.re) + Ops::half(B.re), f = Ops::half(A.im) - Ops::half(B.im);
        const L l = Ops::half(A.im) + Ops::half(B.im), t = Ops::half(B.re) - Ops::half(A.re);
        const L v = Ops::mul(co, l), a2 = Ops::mul(si, t), b2 = Ops::mul(co, t), d = Ops::mul(si, l);
        lo[0] = v + a2 + q;
        lo[1] = b2 + f - d;
        hi[0] = q - v - a2;
        hi[1] = b2 - d - f;
    }
};

}  // namespace mp3
