#!/usr/bin/env python3
"""Generates codec/analysis/analysis_tables.cpp: the constant tables of the
signal analysis (filterbank window, transform constants, MDCT windows and
twiddles, aliasing-reduction coefficients, FFT window, bit reversal and
cosines).

usage: tools/gen_analysis_tables.py path/to/tables.json > codec/analysis/analysis_tables.cpp

tables.json supplies the analysis window coefficients k (C[i] = k[i] / 2^21).
Every value is computed here with 60-digit decimal arithmetic, so the output
does not depend on the platform's floating point; the tables with fixed
published values are written as those values and checked against their rule.
"""
import json
import sys
from decimal import Decimal, getcontext, ROUND_FLOOR, ROUND_HALF_EVEN

getcontext().prec = 60
ONE = Decimal(1)
TWO31 = Decimal(2) ** 31


def pi():
    # Chudnovsky-free: Machin's formula, enough digits for this use.
    def arctan_inv(x):
        x = Decimal(x)
        term = ONE / x
        total = term
        x2 = x * x
        n = 1
        while True:
            term = -term / x2
            t = term / (2 * n + 1)
            if abs(t) < Decimal(10) ** -58:
                break
            total += t
            n += 1
        return total
    return 16 * arctan_inv(5) - 4 * arctan_inv(239)


PI = pi()


def cos(x):
    x = Decimal(x)
    term = ONE
    total = ONE
    n = 0
    while True:
        n += 2
        term = -term * x * x / (n * (n - 1))
        if abs(term) < Decimal(10) ** -58:
            break
        total += term
    return total


def sin(x):
    return cos(PI / 2 - Decimal(x))


def tan(x):
    return sin(x) / cos(x)


def sqrt(x):
    return Decimal(x).sqrt()


def rnd(x):
    v = x.to_integral_value(rounding=ROUND_HALF_EVEN)
    # a value within 1e-20 of a half would make the rounding ambiguous
    assert abs(abs(x - x.to_integral_value(rounding=ROUND_FLOOR)) - Decimal("0.5")) > Decimal(10) ** -20
    return int(v)


def floor(x):
    f = x.to_integral_value(rounding=ROUND_FLOOR)
    assert x - f > Decimal(10) ** -20 or x == f
    return int(f)


def check(name, values, rule, tol):
    for i, (v, r) in enumerate(zip(values, rule)):
        if abs(Decimal(v) - r) > tol:
            sys.exit("%s[%d] = %d is %s away from its rule" % (name, i, v, Decimal(v) - r))


# Published constants (Q31).  mdct_long_post is "about" its rule: entries
# 0..5 sit up to 1e-5 (relative) below it, entry 2 by 4659 units.  These
# are checked here against their rules but defined as constants in
# codec/analysis/analysis_tables.h (the same values), where the compiler
# sees them; the other tables are written out below.
DCT32_TAN = [105499106, 211508678, 318549107, 427161056, 537916650, 651432042, 768381935, 889516851,
             1015684121, 1147853923, 1287152163, 1434902698, 1592682419, 1762394282, 1946365723]
DCT32_COS = [2106220350, 1984016187, 1785567395, 1518500249, 1193077990, 821806412, 418953276]
MDCT_LONG_WINDOW = [93671921, 280302863, 464800532, 645760787, 821806413, 991597596, 1153842123, 1307305214,
                    1450818924, 1583291025, 1703713325, 1811169339, 1904841260, 1984016189, 2048091557,
                    2096579711, 2129111628, 2145439719]
MDCT_SHORT_WINDOW = [280302863, 821806413, 1307305214, 1703713325, 1984016189, 2129111627]
MDCT_ODD_TWIDDLE = [2139311823, 2074309916, 1946281151, 1759115619, 1518500249, 1231746017, 907565806,
                    555809666, 187165532]
MDCT_LONG_POST = [476763905, 473135870, 465901943, 455131411, 440892442, 423298015, 402482075, 378602961,
                  351842450, 322404205, 290512270, 256409361, 220355021, 182623647, 143502397, 103289007,
                  62289525, 20815982]
MDCT_SHORT_POST = [1419407752, 1322677459, 1135808884, 871536810, 547870942, 186868576]
ALIAS_CS = [1841451980, 1893526526, 2039311997, 2111652023, 2137858239, 2145680963, 2147267170, 2147468948]
ALIAS_CA = [-1104871317, -1013036756, -672973057, -390655622, -203096548, -87972956, -30491197, -7945635]
ALIAS_C = ["-0.6", "-0.535", "-0.33", "-0.185", "-0.095", "-0.041", "-0.0142", "-0.0037"]


def arr(values, per_line=8):
    vals = [str(v) for v in values]
    lines = [", ".join(vals[i:i + per_line]) for i in range(0, len(vals), per_line)]
    return "{\n    " + ",\n    ".join(lines) + "}"


def main():
    k = json.load(open(sys.argv[1]))["analysis_window"]
    assert len(k) == 512

    # Filterbank window W[8i + j] = C[i + 64j] * 4 cos(d(i) pi / 64), d(i) the
    # distance from i to the nearer of 16 and 48; row 48 is not used.
    window = []
    for i in range(64):
        d = min(abs(i - 16), abs(i - 48))
        f = 4 * cos(d * PI / 64)
        for j in range(8):
            window.append(0 if i == 48 else rnd(Decimal(k[i + 64 * j]) / Decimal(2) ** 21 * f * TWO31))

    check("dct32_tan", DCT32_TAN, [TWO31 * tan(n * PI / 64) for n in range(1, 16)], 2)
    check("dct32_cos", DCT32_COS, [TWO31 * cos(m * PI / 16) for m in range(1, 8)], 2)
    check("mdct_long_window", MDCT_LONG_WINDOW, [TWO31 * sin(PI * (n + Decimal("0.5")) / 36) for n in range(18)], Decimal("0.5"))
    check("mdct_short_window", MDCT_SHORT_WINDOW, [TWO31 * sin(PI * (n + Decimal("0.5")) / 12) for n in range(6)], 1)
    check("mdct_odd_twiddle", MDCT_ODD_TWIDDLE, [TWO31 * cos((2 * i + 1) * PI / 36) for i in range(9)], 2)
    check("mdct_long_post", MDCT_LONG_POST, [TWO31 * 2 / 9 * cos((2 * n + 1) * PI / 72) for n in range(18)], 5000)
    check("mdct_short_post", MDCT_SHORT_POST, [TWO31 * 2 / 3 * cos((2 * m + 1) * PI / 24) for m in range(6)], Decimal("0.5"))
    cs = [TWO31 / sqrt(1 + Decimal(c) ** 2) for c in ALIAS_C]
    ca = [TWO31 * Decimal(c) / sqrt(1 + Decimal(c) ** 2) for c in ALIAS_C]
    check("alias_cs", ALIAS_CS, cs, 200)
    check("alias_ca", ALIAS_CA, ca, 200)

    # FFT: Hann window scaled by sqrt(2/3), bit reversal, cosines of 2 pi k / 1024.
    fft_window = [floor(32768 * sqrt(Decimal(2) / 3) * (1 - cos(2 * PI * n / 256)) / 2) for n in range(128)]
    fft_bitrev = [int("{:08b}".format(i)[::-1], 2) for i in range(256)]
    fft_cos = [min(2 ** 31 - 1, floor(TWO31 * cos(2 * PI * n / 1024))) for n in range(256)] + [0]

    out = []
    w = out.append
    w("// Generated by tools/gen_analysis_tables.py from the standard's analysis window")
    w("// coefficients. Do not edit.")
    w('#include "analysis/analysis_tables.h"\n')
    w("namespace mp3 {\n")
    w("const int32_t analysis_window[512] = %s;\n" % arr(window))
    # The same window split for the windowing loop: W = hi 2^15 + lo with
    # hi, lo carrying the sign of W, |lo| < 2^15; tap-major with the phases
    # in reverse, entry [j][63 - i] for W[8i + j], so that one tap of all 64
    # phases meets 64 consecutive samples.
    hi = [(1 if v >= 0 else -1) * (abs(v) >> 15) for v in window]
    lo = [(1 if v >= 0 else -1) * (abs(v) & 0x7FFF) for v in window]
    hi_t = [hi[8 * (63 - r) + j] for j in range(8) for r in range(64)]
    lo_t = [lo[8 * (63 - r) + j] for j in range(8) for r in range(64)]
    w("const int16_t window_taps_hi[512] = %s;" % arr(hi_t, 16))
    w("const int16_t window_taps_lo[512] = %s;\n" % arr(lo_t, 16))
    # The same taps in the order of the AVX2 windowing loop, which takes taps
    # j and j + 1 (j even) of 16 phases per step, the samples of the two taps
    # interleaved by 16-bit unpacks within each 128-bit half: per tap pair
    # and block of 16 phases, the hi of both taps interleaved as the unpack
    # of the low four phases of each half, then of the high four; and
    # 2 |lo| (below 2^16) as unsigned 16-bit values.
    pair_hi = []
    for j in range(0, 8, 2):
        for r in range(0, 64, 16):
            for quarter in (0, 4):
                for half in (0, 8):
                    for q in range(4):
                        n = r + half + quarter + q
                        pair_hi += [hi_t[64 * j + n], hi_t[64 * (j + 1) + n]]
    w("const int16_t window_pairs_hi[512] = %s;" % arr(pair_hi, 16))
    w("const uint16_t window_taps_lo2[512] = %s;\n" % arr([2 * abs(v) for v in lo_t], 16))
    w("const int16_t fft_window[128] = %s;" % arr(fft_window, 12))
    w("const int32_t fft_bitrev[256] = %s;" % arr(fft_bitrev, 16))
    w("const int32_t fft_cos[257] = %s;" % arr(fft_cos))
    # The twiddles split for the vector products (16-bit halves of the
    # magnitude B = bh 2^16 + bl): B & 0xFFFF0000 and bl 2^16 + 2 bh, of
    # fft_cos[k] and of |fft_cos[8m] - fft_cos[256 - 8m]|.
    def halves(v):
        b = min(abs(v), 2 ** 31 - 1)
        return [b & 0xFFFF0000, ((b & 0xFFFF) << 16) | (2 * (b >> 16))]
    cos_halves = [h for v in fft_cos for h in halves(v)]
    diff_halves = [h for m in range(33) for h in halves(fft_cos[8 * m] - fft_cos[256 - 8 * m])]
    w("const uint32_t fft_cos_halves[514] = %s;" % arr(cos_halves))
    w("const uint32_t fft_diff_halves[66] = %s;" % arr(diff_halves))
    w("\n}  // namespace mp3")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
