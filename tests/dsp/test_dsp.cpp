// Every entry of the DSP table, at every processor level this machine has,
// against the entry of the plain table: the same output bits on random
// inputs and on the edges (full scale, alternating signs, zeros), within
// each kernel's stated input range.
//
//   dsp_tests            the comparison (GoogleTest)
//   dsp_tests --bench    nanoseconds per call of every entry at every level
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/fixedpoint.h"
#include "analysis/psymodel.h"
#include "analysis/psymodel_tables.h"
#include "coding/noisealloc.h"
#include "coding/tables.h"
#include "base/dsp.h"
#include "support/random.h"

// The tests drive the core's internal stages.
using mp3::CPU_ALL;
using mp3::CPU_AVX2;
using mp3::CPU_SSE2;
using mp3::CPU_SSE41;
using mp3::DspTable;
using mp3::QUANT_DONE;
using mp3::QUANT_VECTOR;
using mp3::QUANT_ZERO;
using mp3::QuantSegment;
using mp3::cpu_detect;
using mp3::dsp_init;
using mp3::mul_q31;
using mp3::noisealloc_pow43_q13;
using mp3::psy_spread_long;
using mp3::sat_abs;

namespace {

// The levels a table can be raised by, in order, each with those before it.
struct Level {
    // Labels the failure traces of DspEntry and heads this level's column in the benchmark.
    const char* name;
    // Cumulative, so one subset test, (flags & have) == flags, decides whether the machine can run
    // the level.
    uint32_t flags;
};
// Order matters: run_bench takes kLevels[0] as its baseline column, and the rest follow from low
// to high. A new level must carry the flags of all the levels before it, or the subset test in
// machine_levels would accept it on a machine that lacks one of them.
const Level kLevels[] = {{"plain", 0},
                         {"sse2", CPU_SSE2},
                         {"sse4.1", CPU_SSE2 | CPU_SSE41},
                         {"avx2", CPU_SSE2 | CPU_SSE41 | CPU_AVX2}};

// Declared ahead of its definition because machine_flags builds a table to learn which flags
// survive in it.
DspTable table_at(uint32_t flags);

// The levels this processor has of those this build's table takes (none in
// a build without vector kernels).
uint32_t machine_flags() { return cpu_detect() & table_at(CPU_ALL).cpu_flags; }

// The levels above plain that this machine runs.
std::vector<Level> machine_levels() {
    // Plain is left out because it is the reference the others are compared with; an empty result
    // makes the DspEntry tests skip.
    std::vector<Level> v;
    const uint32_t have = machine_flags();
    // All bits of a level must be present, not just some. With SSE2 and AVX2 set but SSE4.1
    // missing, avx2 fails the test and sse2 alone is returned.
    for (const Level& l : kLevels)
        if (l.flags != 0 && (l.flags & have) == l.flags) v.push_back(l);
    return v;
}

// Builds a fresh table by value for the requested flags. The flags are an upper bound: the
// cpu_flags of the result tell what was really raised, which machine_flags relies on and
// LevelsFollowTheFlagsAndTheProcessor checks.
DspTable table_at(uint32_t flags) {
    DspTable t;
    dsp_init(&t, flags);
    return t;
}

// How an input array is filled: each kernel's checker runs every pattern.
enum Pattern { RANDOM, RANDOM_SMALL, FULL_SCALE, ALTERNATING, ZEROS, PATTERNS };
// Indexed by Pattern, so the order must match the enum; PATTERNS comes last there and serves as
// the count.
const char* const kPatternNames[PATTERNS] = {"random", "random small", "full scale", "alternating", "zeros"};

// n values within [-lim, lim] by pattern (lim >= 1).
std::vector<int32_t> fill32(Rng& rng, Pattern p, size_t n, int32_t lim) {
    // The range is symmetric: even with lim = INT32_MAX the lowest value is -INT32_MAX, so
    // INT32_MIN has to come from fill_any32 or be planted by the checker.
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (p) {
            case RANDOM: v[i] = rng.range(-lim, lim); break;
            // About 1/4096 of the range, plus 3 so that a small lim still gives some non-zero
            // values. For lim = 1 << 30 this is +-262147.
            case RANDOM_SMALL: v[i] = rng.range(-(lim >> 12) - 3, (lim >> 12) + 3); break;
            // The magnitude is lim for every value and the sign alone is random, which drives sums
            // towards their largest size in irregular ways; ALTERNATING does so with a regular
            // sign change.
            case FULL_SCALE: v[i] = rng.chance(50) ? lim : -lim; break;
            case ALTERNATING: v[i] = (i & 1) ? -lim : lim; break;
            default: v[i] = 0; break;
        }
        // Takes effect for RANDOM_SMALL with lim 1 or 2, where the added 3 exceeds the limit: lim
        // = 1 draws from -3 to 3 and is cut back to -1 to 1.
        if (v[i] > lim) v[i] = lim;
        if (v[i] < -lim) v[i] = -lim;
    }
    return v;
}

// Values of every magnitude with the extremes of int32 mixed in.
int32_t any32(Rng& rng) {
    // Nine values; the index range 0 to 8 below must grow with the list.
    static const int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX, INT32_MAX - 1, 0x40000000, -0x40000000};
    if (rng.chance(15)) return kExtremes[rng.range(0, 8)];
    // A random shift makes every bit width about equally likely, where plain 32-bit draws would
    // nearly all be huge. A shift of 31 leaves only 0 or -1.
    return (int32_t)rng.bits32() >> rng.range(0, 31);
}

// The counterpart of fill32 for kernels that accept the whole int32 range: no limit, and the full
// scale and alternating patterns use INT32_MIN itself, whose absolute value does not fit an int32.
std::vector<int32_t> fill_any32(Rng& rng, Pattern p, size_t n) {
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (p) {
            case RANDOM: v[i] = any32(rng); break;
            case RANDOM_SMALL: v[i] = rng.range(-5000, 5000); break;
            case FULL_SCALE: v[i] = rng.chance(50) ? INT32_MAX : INT32_MIN; break;
            case ALTERNATING: v[i] = (i & 1) ? INT32_MIN : INT32_MAX; break;
            default: v[i] = 0; break;
        }
    }
    return v;
}

// Draws through fill32 and narrows, so lim must fit an int16. At 32767 the value -32768 does not
// occur, which is why some checkers plant it themselves.
std::vector<int16_t> fill16(Rng& rng, Pattern p, size_t n, int32_t lim) {
    const std::vector<int32_t> w = fill32(rng, p, n, lim);
    return std::vector<int16_t>(w.begin(), w.end());
}

// sizeof(a) needs a real array as the first argument; with a pointer just the pointer's size in
// bytes would be compared. ASSERT_EQ returns from the enclosing function on failure, so the
// checkers have to return void.
#define SAME(a, b) ASSERT_EQ(0, memcmp((a), (b), sizeof(a)))
// For vectors, which compare by size and elements; sizeof would give the size of the vector object
// and not of its data.
#define SAME_VEC(a, b) ASSERT_TRUE((a) == (b))

// --- the checkers: the plain entry of `ref` against the entry of `t` ---

void check_polyphase_window(const DspTable& ref, const DspTable& t, Rng& rng) {
    // All patterns draw from the one generator passed in, so adding or removing a draw here
    // changes every later input of this checker.
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            std::vector<int16_t> x = fill16(rng, (Pattern)p, 512, 32767);
            // Every second full scale round places one -32768, the single int16 value that fill16
            // cannot produce at this limit and whose negation does not fit 16 bits.
            if (p == FULL_SCALE && it % 2) x[(size_t)rng.range(0, 511)] = -32768;
            int32_t a[32], b[32];
            ref.polyphase_window(x.data(), a);
            t.polyphase_window(x.data(), b);
            SAME(a, b);
        }
}

void check_dct32_x8(const DspTable& ref, const DspTable& t, Rng& rng) {
    const int32_t lim = 354000000;  // 0.33 * 2^30: no intermediate overflows
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            int32_t ya[8][32], yb[8][32], sa[576], sb[576];
            for (int f = 0; f < 8; ++f) {
                // On even rounds all eight frames share pattern p. On odd rounds each frame takes
                // the next one, so loud, small and zero frames sit side by side in one call: p = 2
                // and f = 4 give 6 % 5 = 1, random small. A kernel that mixes up its lanes shows
                // up more readily that way.
                const std::vector<int32_t> v = fill32(rng, (Pattern)((p + f * (it & 1)) % PATTERNS), 32, lim);
                memcpy(ya[f], v.data(), sizeof(ya[f]));
            }
            memcpy(yb, ya, sizeof(ya));
            // Columns 8..17 of the rows stay as they were.
            memset(sa, 0x5A, sizeof(sa)), memset(sb, 0x5A, sizeof(sb));
            // Each call gets its own copy of the input, so that the comparison after the calls can
            // tell whether one of them changed it.
            ref.dct32_x8(ya, sa);
            t.dct32_x8(yb, sb);
            SAME(sa, sb);
            SAME(ya, yb);  // the inputs are left unchanged
            // The output is 32 rows of 18 columns, 576 values, of which one call fills the first
            // eight columns. The expected word is the memset byte 0x5A four times; a vector store
            // wider than eight columns would break it.
            for (int k = 0; k < 32; ++k)
                for (int c = 8; c < 18; ++c) ASSERT_EQ(sb[18 * k + c], 0x5A5A5A5A);
        }
}

void check_mdct_granule(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 12; ++it)
            for (int32_t type = 0; type < 4; ++type) {
                SCOPED_TRACE(testing::Message() << kPatternNames[p] << " block type " << type);
                // Three loudness levels in turn. The twelve rounds are the common multiple of this
                // cycle of three and the cycle of four below, so rounds 3, 7 and 11 combine the
                // partly quiet spectrum once with each limit.
                const int32_t lim = it % 3 == 0 ? (1 << 30) : it % 3 == 1 ? (1 << 29) : 100000;
                std::vector<int32_t> h = fill32(rng, (Pattern)p, 576, lim), c = fill32(rng, (Pattern)p, 576, lim);
                // Subbands whose number is a multiple of three keep the pattern, the others get
                // small random values. Any four neighbouring subbands hold at least one of each
                // kind, so no group of four is uniformly loud or quiet, unless the pattern itself
                // is.
                if (it % 4 == 3)  // full scale in some subbands only: the groups of four need different headroom
                    for (int n = 0; n < 576; ++n)
                        if ((n / 18) % 3 != 0) h[(size_t)n] = c[(size_t)n] = rng.range(-1000, 1000);
                int32_t a[576], b[576];
                ref.mdct_granule(h.data(), c.data(), a, type);
                t.mdct_granule(h.data(), c.data(), b, type);
                SAME(a, b);
            }
}

void check_alias_reduce(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // The kernel works in place, so each table gets its own copy and the buffers
            // themselves are the results.
            std::vector<int32_t> a = fill32(rng, (Pattern)p, 576, 1 << 30), b = a;
            ref.alias_reduce(a.data());
            t.alias_reduce(b.data());
            SAME_VEC(a, b);
        }
}

void check_fft256_x4(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            int32_t a[4][256], b[4][256];
            for (int f = 0; f < 4; ++f) {
                // The sum of |a| stays below 2^31.
                const int32_t lim = (it + f) % 3 == 0 ? (1 << 23) - 1 : ((it + f) % 3 == 1 ? 7000 : 3);
                // At the largest limit 256 values of 8388607 add up to 2147483392, just under
                // 2^31. The limit changes with f as well, so the frames transformed together
                // differ in magnitude; frames 0 and 3 share one.
                const std::vector<int32_t> v = fill32(rng, (Pattern)p, 256, lim);
                memcpy(a[f], v.data(), sizeof(a[f]));
            }
            // The transform overwrites its input, so the second call needs an untouched copy.
            memcpy(b, a, sizeof(a));
            ref.fft256_x4(a);
            t.fft256_x4(b);
            SAME(a, b);
        }
}

void check_block_energies(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // Input stays within +-2^14, half of the int16 range; both tables read the same
            // samples and fill eight results.
            const std::vector<int16_t> x = fill16(rng, (Pattern)p, 1024, 16384);
            int32_t a[8], b[8];
            ref.block_energies(x.data(), a);
            t.block_energies(x.data(), b);
            SAME(a, b);
        }
}

void check_attack_magnitudes(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 30; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            int32_t a[4][256];
            for (int f = 0; f < 4; ++f) {
                // Any values (each frame's shift adapts), small and FFT-sized ones too.
                const std::vector<int32_t> v = it % 3 == 0 ? fill_any32(rng, (Pattern)p, 256)
                                                           : fill32(rng, (Pattern)p, 256, it % 3 == 1 ? (1 << 30) : 300);
                // The limit depends on the round alone, so all four frames of one call come from
                // the same source: any int32, up to 2^30, or up to 300.
                memcpy(a[f], v.data(), sizeof(a[f]));
            }
            int32_t ma[4][60], mb[4][60];
            ref.attack_magnitudes(a, ma);
            t.attack_magnitudes(a, mb);
            SAME(ma, mb);
        }
}

// a16[j] = 16 |xr_pow[j]| of the 576 lines, as the outer loop keeps it
// beside the 3/4 powers (each below 2^27); returns the largest.
int32_t fill_a16(const std::vector<int32_t>& xr_pow, int32_t* a16) {
    int32_t peak = 0;
    for (int j = 0; j < 576; ++j) {
        // A line at the top of the range, 2^27 - 1, becomes 2147483632, still below 2^31. Anything
        // larger would turn negative here and be missed by the peak.
        a16[j] = (int32_t)((uint32_t)sat_abs(xr_pow[(size_t)j]) << 4);
        if (a16[j] > peak) peak = a16[j];
    }
    // Zero when all lines are zero; random_run_mul then accepts any multiplier.
    return peak;
}

// A trial-quantization multiplier from tiny to the largest the contract
// allows for lines whose largest a16 is `peak` (the 8191 bound of the
// caller sits below it).
int32_t random_run_mul(Rng& rng, int32_t peak) {
    // Shifting by at least one keeps the value positive, and setting the low bit keeps it from
    // being zero. The loop then halves it until the product fits. For a peak of 2147483632 and a
    // multiplier of 2147483647 the product shifted by 31 is 2147483631, above 2^31 - 1662 =
    // 2147481986; one halving brings it to about 2^30 and the loop ends.
    int32_t mul = (int32_t)(rng.bits32() >> rng.range(1, 31)) | 1;
    while (peak > 0 && (((int64_t)peak * mul) >> 31) > (1ll << 31) - 1662) mul >>= 1;
    return mul;
}

// Segment starts of even widths from 0 up to at most 576 lines.
std::vector<int16_t> random_segments(Rng& rng) {
    // Returns one more element than there are segments: segment k covers s[k] to s[k + 1]. The
    // leading 0 is there even with no segments, so size() - 1 is the count, from 0 to 39.
    std::vector<int16_t> s(1, 0);
    int32_t pos = 0;
    const int32_t nmax = rng.range(0, 39);
    for (int32_t k = 0; k < nmax; ++k) {
        // Seven draws in ten give 2 to 12 lines and the rest 2 to 80, so most segments are short
        // enough to test the tails of vector loops. No segment is empty here, unlike in the array
        // overload below.
        const int32_t w = 2 * rng.range(1, rng.chance(70) ? 6 : 40);
        // Ends the list instead of clipping, so every segment keeps its full width and the last
        // start stays within 576.
        if (pos + w > 576) break;
        pos += w;
        s.push_back((int16_t)pos);
    }
    return s;
}

void check_xr_pow_segments(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            std::vector<int32_t> src = fill_any32(rng, (Pattern)p, 576);
            if (p == RANDOM && it < 8)  // both sides of every power of two: the normalising shift changes there
                for (size_t i = 0; i < 576; ++i) {
                    const int64_t v = ((int64_t)1 << (i / 5 % 31)) + (int64_t)(i % 5) - 2;
                    src[i] = (int32_t)((i & 1) ? -v : v);
                }
            // Drawn anew each round, so the eight rounds with the fixed power-of-two input still
            // differ in how it is cut up.
            const std::vector<int16_t> seg = random_segments(rng);
            const int32_t nseg = (int32_t)seg.size() - 1;
            int32_t da[576], db[576], aa[576], ab[576], pa[40], pb[40];
            // Both sets of outputs start from the same bytes and are compared over their whole
            // length. Lines after the last segment therefore count too: a kernel that writes past
            // its segments differs from one that leaves them alone.
            memset(da, 0x5A, sizeof(da)), memset(db, 0x5A, sizeof(db));
            memset(aa, 0x5A, sizeof(aa)), memset(ab, 0x5A, sizeof(ab));
            memset(pa, 0x5A, sizeof(pa)), memset(pb, 0x5A, sizeof(pb));
            ref.xr_pow_segments(src.data(), da, aa, seg.data(), nseg, pa);
            t.xr_pow_segments(src.data(), db, ab, seg.data(), nseg, pb);
            SAME(da, db);
            SAME(aa, ab);
            SAME(pa, pb);
        }
}

void check_quantize_segments(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 60; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // 3/4 powers below 2^27 (the vector segments' condition).
            std::vector<int32_t> xr_pow = fill32(rng, (Pattern)p, 576, (1 << 27) - 1 - rng.range(0, 1 << 20));
            int32_t a16[576];
            // The returned peak is not needed here, because each segment below works out its own
            // largest quantized value.
            fill_a16(xr_pow, a16);
            const std::vector<int16_t> seg = random_segments(rng);
            const int32_t nseg = (int32_t)seg.size() - 1;
            std::vector<QuantSegment> segs((size_t)nseg);
            for (int32_t k = 0; k < nseg; ++k) {
                QuantSegment& s = segs[(size_t)k];
                // The widths come from neighbouring starts, so the segments join without gaps and
                // stay even and non-empty.
                s.start = seg[(size_t)k];
                s.width = seg[(size_t)k + 1] - seg[(size_t)k];
                // Multipliers 2^d with 14 fraction bits, from tiny to the largest.
                s.mul = (int32_t)(rng.bits32() >> rng.range(1, 31)) | 1;
                // The largest quantized value in the segment, computed line by line, decides which
                // kinds the segment may take.
                int32_t top = 0;
                for (int32_t j = s.start; j < s.start + s.width; ++j) {
                    const int32_t tt = mul_q31(a16[j], s.mul);
                    // The subtraction comes before the shift, so the step to 1 lies at 387 + 4096:
                    // 4482 still gives 0 and 4483 gives 1.
                    const int32_t q = tt <= 387 ? 0 : (tt - 387) >> 12;
                    if (q > top) top = q;
                }
                const int r = rng.range(0, 9);
                // One draw in ten marks the segment done and one in ten zero, whatever its
                // contents. A segment that would quantize to nothing is not handed out as a vector
                // one.
                s.kind = r == 0 ? QUANT_DONE : (r == 1 || top == 0) ? QUANT_ZERO : QUANT_VECTOR;
                // After this line a QUANT_VECTOR segment has a largest value between 1 and 8191.
                // The multiplier was drawn without regard to the peak, so larger values do occur
                // and are moved to QUANT_DONE.
                if (s.kind == QUANT_VECTOR && top > 8191) s.kind = QUANT_DONE;
            }
            // Both settings of the flag are tried. The comparisons below stay the same for either,
            // since the output arrays start out equal.
            const int32_t store = rng.range(0, 1);
            int32_t ia[576], ib[576];
            uint8_t pa[288], pb[288];
            memset(ia, 0x5A, sizeof(ia)), memset(ib, 0x5A, sizeof(ib));
            memset(pa, 0x5A, sizeof(pa)), memset(pb, 0x5A, sizeof(pb));
            ref.quantize_segments(xr_pow.data(), a16, ia, pa, segs.data(), nseg, store);
            t.quantize_segments(xr_pow.data(), a16, ib, pb, segs.data(), nseg, store);
            // Compares all 576 lines and 288 pairs, including those of done segments and those
            // beyond the last segment.
            SAME(ia, ib);
            SAME(pa, pb);
        }
}

void check_psy_quantize_run(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 60; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // Normalised 3/4 powers (peak below 2^27) as the outer loop keeps them.
            std::vector<int32_t> xr_pow = fill32(rng, (Pattern)p, 576, (1 << 27) - 1 - rng.range(0, 1 << 20));
            int32_t a16[576];
            // Bounded by the peak of all 576 lines and not just of the run, so the multiplier is
            // valid wherever start and end fall.
            const int32_t mul = random_run_mul(rng, fill_a16(xr_pow, a16));
            // Both ends are even because a pair byte stands for two lines, 288 for 576. The run
            // may be empty (end equal to start) and may reach 576: start = 574 leaves 574 or 576
            // for the end.
            const int32_t start = 2 * rng.range(0, 287);
            const int32_t end = start + 2 * rng.range(0, (576 - start) / 2);
            int32_t ia[576], ib[576];
            uint8_t pa[288], pb[288];
            memset(ia, 0x5A, sizeof(ia)), memset(ib, 0x5A, sizeof(ib));
            memset(pa, 0x5A, sizeof(pa)), memset(pb, 0x5A, sizeof(pb));
            ref.psy_quantize_run(xr_pow.data(), a16, ia, pa, start, end, mul);
            t.psy_quantize_run(xr_pow.data(), a16, ib, pb, start, end, mul);
            SAME(ia, ib);
            SAME(pa, pb);
        }
}

void check_psy_noise_sum(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 60; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // The shift lowers the limit from 2^31 - 1 down to 127, so the differences to the
            // quantized values range from tiny to huge.
            std::vector<int32_t> absx = fill32(rng, (Pattern)p, 576, INT32_MAX >> rng.range(0, 24));
            // The kernel is given magnitudes, so the signs that fill32 adds are removed first.
            for (int32_t& v : absx) v = sat_abs(v);
            // Quantized values of every size, zeros among them, either sign.
            std::vector<int32_t> ix = fill32(rng, (Pattern)p, 576, 8191 >> rng.range(0, 12));
            // Odd and zero counts are included, so the scalar remainder after a vector loop is
            // covered as well.
            const int32_t n = rng.range(0, 576);
            // Q29 mantissas and shifts past both ends (negative, 63 and above).
            const int32_t mant = (int32_t)((1u << 29) + (rng.bits32() >> 3));
            // The mantissa lies in [2^29, 2^30), as the random part is below 2^29. The shift is
            // drawn independently of it, so extreme shifts meet both small and large mantissas.
            const int32_t shift = rng.range(-12, 70);
            ASSERT_EQ(ref.psy_noise_sum(absx.data(), ix.data(), noisealloc_pow43_q13, n, mant, shift),
                      t.psy_noise_sum(absx.data(), ix.data(), noisealloc_pow43_q13, n, mant, shift))
                << n << " " << shift;
        }
}

// Random segment boundaries over up to 576 lines (even widths, some empty,
// some of two lines), into seg[0..nseg].
int32_t random_segments(Rng& rng, int16_t* seg) {
    // At most 39 segments, hence 40 boundaries, which fits the callers' arrays of 41.
    const int32_t nseg = rng.range(0, 39);
    int32_t pos = 0;
    seg[0] = 0;
    for (int32_t k = 0; k < nseg; ++k) {
        const int r = rng.range(0, 9);
        // One draw in ten is empty, one in ten is two lines wide, and the rest are 2 to 60 lines.
        const int32_t w = r == 0 ? 0 : r == 1 ? 2 : 2 * rng.range(1, 30);
        // Clips instead of stopping, so the count stays as drawn: from 560 a width of 40 ends at
        // 576, and all segments after it are empty. The kernels must cope with such a trailing run
        // of empty segments.
        pos = pos + w > 576 ? 576 : pos + w;
        seg[k + 1] = (int16_t)pos;
    }
    return nseg;
}

void check_psy_prepare_lines(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 60; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            int16_t seg[41];
            const int32_t nseg = random_segments(rng, seg);
            // Shifts of both signs with magnitudes that land below 2^27,
            // the outer loop's range (the 3/4 powers never reach -2^31).
            const int32_t shift = rng.range(-30, 26);
            const int64_t below = (1 << 27) - 1;
            // The largest input that stays below 2^27 after the shift. For shift 3 it is 134217727
            // >> 3 = 16777215; for shift 26 it is 1. Negative shifts allow more, up to about 2^57
            // at -30, which is why this is 64-bit and the fill below caps it at INT32_MAX.
            const int64_t lim = shift >= 0 ? below >> shift : below << -shift;
            std::vector<int32_t> pa = fill32(rng, (Pattern)p, 576, lim < INT32_MAX ? (int32_t)lim : INT32_MAX);
            std::vector<int32_t> xr = fill_any32(rng, (Pattern)p, 576);
            // Puts the one value without a positive counterpart into patterns that lack it, such
            // as random small and zeros.
            if (rng.chance(20)) xr[(size_t)rng.range(0, 575)] = INT32_MIN;
            // The 3/4 powers are updated in place, so the second call starts from a copy; xr is
            // input for both.
            std::vector<int32_t> pb = pa;
            int32_t aa[576], ab[576], xa[576], xb[576];
            // One energy per segment; with at most 39 segments the last slot keeps its fill and is
            // compared too.
            uint64_t ea[40], eb[40];
            memset(aa, 0x5A, sizeof(aa)), memset(ab, 0x5A, sizeof(ab));
            memset(xa, 0x5A, sizeof(xa)), memset(xb, 0x5A, sizeof(xb));
            memset(ea, 0x5A, sizeof(ea)), memset(eb, 0x5A, sizeof(eb));
            ref.psy_prepare_lines(xr.data(), pa.data(), aa, xa, seg, nseg, shift, ea);
            t.psy_prepare_lines(xr.data(), pb.data(), ab, xb, seg, nseg, shift, eb);
            SAME_VEC(pa, pb);
            SAME(aa, ab);
            SAME(xa, xb);
            SAME(ea, eb);
        }
}

void check_psy_quantize_granule(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 60; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            std::vector<int32_t> xr_pow = fill32(rng, (Pattern)p, 576, (1 << 27) - 1 - rng.range(0, 1 << 20));
            int32_t a16[576];
            fill_a16(xr_pow, a16);
            int16_t seg[41];
            const int32_t nseg = random_segments(rng, seg);
            // Per segment a multiplier from 0 (all zeros) and tiny to the
            // largest the contract allows for the segment's peak.
            int32_t mul[40];
            for (int32_t k = 0; k < nseg; ++k) {
                // The peak is taken per segment, so a quiet segment can carry a much larger
                // multiplier than a loud one in the same call. An empty segment has peak 0, and
                // its multiplier is not limited.
                int32_t peak = 0;
                for (int32_t j = seg[k]; j < seg[k + 1]; ++j) peak = a16[j] > peak ? a16[j] : peak;
                // The zero has to be chosen here because random_run_mul starts from a value with
                // the low bit set.
                mul[k] = rng.chance(15) ? 0 : random_run_mul(rng, peak);
            }
            int32_t ia[576], ib[576];
            uint8_t pa[288], pb[288];
            memset(ia, 0x5A, sizeof(ia)), memset(ib, 0x5A, sizeof(ib));
            memset(pa, 0x5A, sizeof(pa)), memset(pb, 0x5A, sizeof(pb));
            ref.psy_quantize_granule(xr_pow.data(), a16, ia, pa, seg, mul, nseg);
            t.psy_quantize_granule(xr_pow.data(), a16, ib, pb, seg, mul, nseg);
            SAME(ia, ib);
            SAME(pa, pb);
        }
}

void check_psy_ms_band_energy(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 60; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // Any values, both extremes among them (sums and differences
            // of up to 2^32 in magnitude, whose squares wrap), over random
            // band edges: consecutive lines or one window of three.
            const std::vector<int32_t> l = fill_any32(rng, (Pattern)p, 576), r = fill_any32(rng, (Pattern)p, 576);
            // Step 1 walks all 576 lines. Step 3 walks one of three interleaved windows of 192
            // lines, picked by the offset w; the last index is then at most 2 + 3 * 191 = 575.
            const int32_t step = rng.chance(50) ? 1 : 3;
            const int32_t w = step == 3 ? rng.range(0, 2) : 0;
            const int32_t lines = step == 1 ? 576 : 192;
            uint16_t edges[23];
            const int32_t nb = rng.range(0, 22);
            edges[0] = (uint16_t)rng.range(0, 8);
            for (int32_t b = 0; b < nb; ++b) {
                // Up to 22 bands of up to 40 lines can run past the end, so edges are clipped to
                // the line count; bands after that point are empty.
                const int32_t e = edges[b] + rng.range(0, 40);
                edges[b + 1] = (uint16_t)(e < lines ? e : lines);
            }
            // Slots for the most bands that can be drawn. Those from nb on keep the fill, so an
            // extra write by one kernel is seen.
            uint64_t ma[22], mb[22], sa[22], sb[22];
            memset(ma, 0x5A, sizeof(ma)), memset(mb, 0x5A, sizeof(mb));
            memset(sa, 0x5A, sizeof(sa)), memset(sb, 0x5A, sizeof(sb));
            ref.psy_ms_band_energy(l.data() + w, r.data() + w, edges, nb, step, ma, sa);
            t.psy_ms_band_energy(l.data() + w, r.data() + w, edges, nb, step, mb, sb);
            SAME(ma, mb);
            SAME(sa, sb);
        }
}

void check_psy_band_stats(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 80; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // Every magnitude range, -2^31 among them, zeros and powers of
            // two (the float exponent's rounding cases).
            std::vector<int32_t> x = fill32(rng, (Pattern)p, 3 * 192, INT32_MAX >> rng.range(0, 30));
            for (int32_t& v : x) {
                // About three values in twenty are replaced, in every pattern: by INT32_MIN, by 0,
                // or by 2^k or 2^k - 1. The last two sit on either side of a change in bit length.
                const int r = rng.range(0, 19);
                if (r == 0) v = INT32_MIN;
                else if (r == 1) v = 0;
                else if (r == 2) v = (1 << rng.range(0, 30)) - rng.range(0, 1);
            }
            const int32_t step = rng.chance(50) ? 1 : 3;
            // At most 192 so that step 3 stays inside the 576 values; 0 tests the empty band.
            const int32_t width = rng.range(0, 192);
            // The two sides start from different values on purpose. If a kernel left an output
            // unwritten, for instance at width 0, the comparison would fail, where equal starting
            // values would hide it.
            uint64_t sa = 1, sb = 2;
            int32_t la = 1, lb = 2, za = 1, zb = 2;
            ref.psy_band_stats(x.data(), width, step, &sa, &la, &za);
            t.psy_band_stats(x.data(), width, step, &sb, &lb, &zb);
            ASSERT_EQ(sa, sb) << width << " " << step;
            ASSERT_EQ(la, lb) << width << " " << step;
            ASSERT_EQ(za, zb) << width << " " << step;
        }
}

void check_psy_spread(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int it = 0; it < 300; ++it) {
        // Alternates between the two band counts, 13 and 22. With 13 the last nine outputs keep
        // their fill and are compared as well.
        const int32_t n = it % 2 ? 22 : 13;
        // Energies (L8) from silent to loud, offsets and spreading entries
        // as the model's tables hold them (<= 0), near and far apart.
        int32_t energy[22], offset[22], a[22], b[22];
        // An n by n matrix sized to the band count, so it is packed without gaps between rows.
        std::vector<int16_t> spread((size_t)(n * n));
        for (int32_t j = 0; j < n; ++j) {
            energy[j] = rng.chance(20) ? PSY_L8_SILENT : rng.range(-4000, 12000);
            offset[j] = rng.range(0, 2600);
        }
        // One entry in ten is the int16 minimum, far below the rest. Every third round keeps the
        // others within 300 of zero, so that many terms are of similar size.
        for (int16_t& v : spread) v = (int16_t)(rng.chance(10) ? -32768 : -rng.range(0, it % 3 ? 6000 : 300));
        memset(a, 0x5A, sizeof(a)), memset(b, 0x5A, sizeof(b));
        ref.psy_spread(energy, offset, spread.data(), n, a);
        t.psy_spread(energy, offset, spread.data(), n, b);
        SAME(a, b);
    }
}

void check_pair_cost_sum(const DspTable& ref, const DspTable& t, Rng& rng) {
    uint64_t costs[256];
    for (int it = 0; it < 200; ++it) {
        // Every fourth round uses costs within 4 of 2^64, so adding any two passes 64 bits and
        // both kernels must agree on the wrapped sum. The other rounds spread the costs over all
        // magnitudes by a random shift.
        for (uint64_t& c : costs) c = it % 4 == 0 ? ~0ull - rng.range(0, 3) : rng.next() >> rng.range(0, 63);
        uint8_t pairs[288];
        // All 255 and all 0 index the two ends of the cost table. The cycle of five shares no
        // factor with the cycle of four above, so both extremes also meet the near-overflow costs.
        for (uint8_t& v : pairs) v = (uint8_t)(it % 5 == 0 ? 255 : it % 5 == 1 ? 0 : rng.range(0, 255));
        const int32_t n = rng.range(0, 288);
        ASSERT_EQ(ref.pair_cost_sum(costs, pairs, n), t.pair_cost_sum(costs, pairs, n)) << n;
    }
}

void check_band_sums(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 60; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // The first 30 rounds use short counts of either parity, for the remainders after a
            // vector loop; the later ones use even counts up to a full 576.
            const int32_t n = it < 30 ? rng.range(0, 80) : 2 * rng.range(0, 288);
            // One element more than n, so that data() points at real storage even when n is 0.
            const std::vector<int32_t> x = fill_any32(rng, (Pattern)p, (size_t)n + 1);
            const int32_t shift = rng.range(0, 30);
            // Half the levels are small and half range up to 2^30 - 1, so that count_above sees
            // few, some or all values pass.
            const int32_t level = rng.chance(50) ? rng.range(0, 1000) : (int32_t)(rng.bits32() >> 2);
            // Four table entries share this checker, so each of their tests runs all four
            // comparisons, but with its own seed and so with different inputs.
            ASSERT_EQ(ref.abs_sum(x.data(), n, shift), t.abs_sum(x.data(), n, shift)) << n;
            ASSERT_EQ(ref.abs_sum_clamped(x.data(), n, shift), t.abs_sum_clamped(x.data(), n, shift)) << n;
            ASSERT_EQ(ref.count_above(x.data(), n, shift, level), t.count_above(x.data(), n, shift, level)) << n;
            ASSERT_EQ(ref.abs_max(x.data(), n), t.abs_max(x.data(), n)) << n;
        }
}

// The by-band sums: edges from the band tables and random ones (empty
// bands, bands of one line, ends anywhere up to 576), levels of either sign.
void check_band_tables(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            std::vector<uint16_t> edges;
            if (it % 4 == 0) {
                // Rounds 0, 4 and 8 reach rows 0, 1 and 2. Dropping up to three leading edges
                // gives band lists that start above the first edge, with 19 to 22 bands.
                const uint16_t* sfb = mp3::sfb_long_table[it % 3];
                edges.assign(sfb + rng.range(0, 3), sfb + 23);
            } else {
                edges.push_back((uint16_t)rng.range(0, 20));
                // Stops at 41 edges, 40 bands, or once 576 is reached. The first edge is at most
                // 20, so at least one band is always added.
                while (edges.size() < 41 && edges.back() < 576) {
                    // One band in five is empty. Odd rounds use widths up to 9, shorter than or
                    // close to a vector, the even ones up to 60.
                    const int32_t w = rng.chance(20) ? 0 : rng.range(1, it % 2 ? 9 : 60);
                    edges.push_back((uint16_t)std::min<int32_t>(576, edges.back() + w));
                }
            }
            const int32_t nb = (int32_t)edges.size() - 1;
            const std::vector<int32_t> x = fill_any32(rng, (Pattern)p, 576);
            const int32_t shift = rng.range(0, 30);
            std::vector<int32_t> levels((size_t)nb);
            // Small levels can be negative, which any magnitude exceeds; with a shift of 0 the
            // large ones can be negative too.
            for (auto& l : levels) l = rng.chance(30) ? rng.range(-5, 1000) : (int32_t)(rng.bits32() >> rng.range(0, 31));
            // One slot more than there are bands, to catch a write past the last result. The pair
            // is reused by the three calls below: each passing comparison proves a and b equal
            // again before the next call.
            std::vector<int32_t> a((size_t)nb + 1, 7), b = a;
            ref.band_abs_sums(x.data(), edges.data(), nb, shift, a.data());
            t.band_abs_sums(x.data(), edges.data(), nb, shift, b.data());
            SAME_VEC(a, b);
            ref.band_abs_sums_clamped(x.data(), edges.data(), nb, shift, a.data());
            t.band_abs_sums_clamped(x.data(), edges.data(), nb, shift, b.data());
            SAME_VEC(a, b);
            ref.band_count_above(x.data(), edges.data(), nb, shift, levels.data(), a.data());
            t.band_count_above(x.data(), edges.data(), nb, shift, levels.data(), b.data());
            SAME_VEC(a, b);
        }
}

void check_ms_energies(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // Multiples of 4, including 0; the kernel is not exercised with other counts.
            const int32_t n = 4 * rng.range(0, 144);
            const std::vector<int32_t> l = fill_any32(rng, (Pattern)p, (size_t)n), r = fill_any32(rng, (Pattern)p, (size_t)n);
            int32_t a[4], b[4];
            ref.ms_energies(l.data(), r.data(), n, a);
            t.ms_energies(l.data(), r.data(), n, b);
            SAME(a, b);
        }
}

void check_ms_transform(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 40; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            // Even counts only, from 0 up to 576.
            const int32_t n = 2 * rng.range(0, 288);
            std::vector<int32_t> la = fill_any32(rng, (Pattern)p, (size_t)n), ra = fill_any32(rng, (Pattern)p, (size_t)n);
            std::vector<int32_t> lb = la, rb = ra;
            // Half the rounds use the factor the benchmark also passes, the others any 32 bits,
            // including negative factors and zero.
            const int32_t c = rng.chance(50) ? 0x5A827999 : (int32_t)rng.bits32();
            int32_t a[2], b[2];
            ref.ms_transform(la.data(), ra.data(), n, c, a);
            t.ms_transform(lb.data(), rb.data(), n, c, b);
            SAME_VEC(la, lb);
            SAME_VEC(ra, rb);
            SAME(a, b);
        }
}

void check_deinterleave_halve(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            const int32_t n = 16 * rng.range(1, 36);  // up to a granule
            std::vector<int16_t> src = fill16(rng, (Pattern)p, (size_t)(2 * n), 32767);
            // Turns about half of the negative samples into -32768, which fill16 does not produce
            // at this limit.
            if (p == FULL_SCALE)
                for (auto& v : src)
                    if (v < 0 && rng.chance(50)) v = -32768;
            std::vector<int16_t> la((size_t)n + 16, 7), ra = la, lb = la, rb = la;  // the 16 after n stay
            ref.deinterleave_halve(src.data(), la.data(), ra.data(), n);
            t.deinterleave_halve(src.data(), lb.data(), rb.data(), n);
            SAME_VEC(la, lb);
            SAME_VEC(ra, rb);
        }
}

void check_double_saturate(const DspTable& ref, const DspTable& t, Rng& rng) {
    for (int p = 0; p < PATTERNS; ++p)
        for (int it = 0; it < 20; ++it) {
            SCOPED_TRACE(kPatternNames[p]);
            const int32_t n = 8 * rng.range(1, 72);
            // Eight elements beyond n are compared too. On odd rounds every third value is moved
            // next to a bound: 2^30 - 1 doubles to 2147483646, which fits, while 2^30 would give
            // 2^31, which does not. On the other side -2^30 doubles to exactly -2^31.
            std::vector<int32_t> a = fill_any32(rng, (Pattern)p, (size_t)n + 8);
            // Around the saturation bounds 2^30 - 1 and -2^30.
            if (it % 2)
                for (int32_t k = 0; k < n; k += 3) a[(size_t)k] = (rng.chance(50) ? 0x3FFFFFFF : -0x40000000) + rng.range(-2, 2);
            std::vector<int32_t> b = a;
            ref.double_saturate(a.data(), n);
            t.double_saturate(b.data(), n);
            SAME_VEC(a, b);
        }
}

// --- the benchmarks: one call on fixed, typical inputs ---

struct BenchData {
    std::vector<int16_t> pcm = std::vector<int16_t>(1024);
    // Row 0 is general signed input, row 1 stands for the 3/4 powers, row 2 for 16 times row 1,
    // and row 3 supplies the levels for band_count_above.
    int32_t x[4][576];
    // Four frames for the FFT and the attack magnitudes; dct32_x8 reads the first of them as eight
    // rows of 32.
    int32_t y[4][256];
    // Scratch output for all entries; scalar results are added to it so that they are used.
    int32_t out[4][576];
    // Handed to the quantizers for their pair output and read as table indexes by pair_cost_sum,
    // so a byte can hold any value.
    uint8_t pairs[288];
    uint64_t costs[256];
    int16_t seg[23];
    QuantSegment segs[22];
    BenchData() {
        // A fixed seed gives every run the same data, so figures from two builds can be compared.
        Rng rng(5);
        for (auto& v : pcm) v = (int16_t)rng.range(-16384, 16384);
        for (auto& row : x)
            for (auto& v : row) v = rng.range(-(1 << 26), 1 << 26);
        for (auto& row : y)
            for (auto& v : row) v = rng.range(-(1 << 20), 1 << 20);
        for (auto& v : pairs) v = (uint8_t)rng.range(0, 255);
        for (auto& v : costs) v = rng.next() >> 20;
        // 22 segments of 26 lines end at 572; the last four lines belong to no segment.
        for (int k = 0; k <= 22; ++k) seg[k] = (int16_t)(k * 26);
        for (int k = 0; k < 22; ++k) segs[k] = QuantSegment{seg[k], 26, 1 << 12, QUANT_VECTOR};
        for (auto& v : x[1]) v = (int32_t)((uint32_t)sat_abs(v >> 4) & 0x7FFFFF);  // 3/4 powers for the quantizer
        // Must follow the line above, which rewrites row 1. Those values are at most 2^22, so 16
        // times them is at most 2^26 and the shift cannot overflow.
        for (int j = 0; j < 576; ++j) x[2][j] = x[1][j] << 4;
    }
};

// One call of each entry on the shared data, by name.  Looked up once per
// entry so that the timed loop holds only the call.
using BenchFn = void (*)(const DspTable& t, BenchData& d);
struct BenchCall {
    // Has to match the DspTable member name as kEntries spells it; with no match the benchmark
    // prints a dash for the entry.
    const char* entry;
    BenchFn fn;
};
const BenchCall kBenchCalls[] = {
    {"deinterleave_halve", [](const DspTable& t, BenchData& d) {
        // The int32 rows serve as int16 buffers; each has room for 1152 samples, and 1024 input
        // samples split into 512 per channel.
        t.deinterleave_halve(d.pcm.data(), (int16_t*)d.out[0], (int16_t*)d.out[1], 512);
    }},
    {"double_saturate", [](const DspTable& t, BenchData& d) {
        // Works in place, so the input is restored before each call; otherwise repeated doubling
        // would soon saturate every value. The copy is part of the time shown, equally for all
        // levels.
        memcpy(d.out[0], d.x[0], sizeof(d.x[0]));
        t.double_saturate(d.out[0], 576);
    }},
    {"abs_max", [](const DspTable& t, BenchData& d) {
        d.out[0][0] += t.abs_max(d.x[0], 576);
    }},
    {"band_abs_sums", [](const DspTable& t, BenchData& d) {
        t.band_abs_sums(d.x[0], mp3::sfb_long_table[0] + 1, 19, 3, d.out[0]);
    }},
    {"band_abs_sums_clamped", [](const DspTable& t, BenchData& d) {
        t.band_abs_sums_clamped(d.x[0], mp3::sfb_long_table[0], 21, 0, d.out[0]);
    }},
    {"band_count_above", [](const DspTable& t, BenchData& d) {
        t.band_count_above(d.x[0], mp3::sfb_long_table[0] + 1, 19, 3, d.x[3], d.out[0]);
    }},
    {"polyphase_window", [](const DspTable& t, BenchData& d) {
        t.polyphase_window(d.pcm.data(), d.out[0]);
    }},
    {"dct32_x8", [](const DspTable& t, BenchData& d) {
        t.dct32_x8((const int32_t (*)[32])d.y, d.out[0]);
    }},
    {"mdct_granule", [](const DspTable& t, BenchData& d) {
        t.mdct_granule(d.x[0], d.x[1], d.out[0], 0);
    }},
    {"alias_reduce", [](const DspTable& t, BenchData& d) {
        t.alias_reduce(d.out[0]);
    }},
    {"fft256_x4", [](const DspTable& t, BenchData& d) {
        t.fft256_x4(d.y);
        memcpy(d.y[0], d.y[1], sizeof(d.y[0]));  // keeps the values bounded
    }},
    {"block_energies", [](const DspTable& t, BenchData& d) {
        t.block_energies(d.pcm.data(), d.out[0]);
    }},
    {"attack_magnitudes", [](const DspTable& t, BenchData& d) {
        t.attack_magnitudes(d.y, (int32_t (*)[60])d.out[0]);
    }},
    {"xr_pow_segments", [](const DspTable& t, BenchData& d) {
        t.xr_pow_segments(d.x[0], d.out[0], d.out[1], d.seg, 22, d.out[2]);
    }},
    {"quantize_segments", [](const DspTable& t, BenchData& d) {
        t.quantize_segments(d.x[1], d.x[2], d.out[0], d.pairs, d.segs, 22, 1);
    }},
    {"psy_quantize_run", [](const DspTable& t, BenchData& d) {
        t.psy_quantize_run(d.x[1], d.x[2], d.out[0], d.pairs, 0, 576, 1 << 12);
    }},
    {"psy_noise_sum", [](const DspTable& t, BenchData& d) {
        int32_t ix[576];
        // Quantized values from -8 to 7 in a repeating run of 16. Filling the array is timed along
        // with the call.
        for (int j = 0; j < 576; ++j) ix[j] = (j & 15) - 8;
        d.out[0][0] += (int32_t)t.psy_noise_sum(d.x[1], ix, noisealloc_pow43_q13, 576, 1 << 29, 20);
    }},
    {"psy_prepare_lines", [](const DspTable& t, BenchData& d) {
        // The second argument is shifted in place, so it is copied afresh for each call.
        memcpy(d.out[1], d.x[1], sizeof(d.x[1]));
        uint64_t e[22];
        t.psy_prepare_lines(d.x[0], d.out[1], d.out[2], d.out[3], d.seg, 22, 3, e);
        d.out[0][0] += (int32_t)e[0];
    }},
    {"psy_quantize_granule", [](const DspTable& t, BenchData& d) {
        int32_t mul[22];
        // Segments 0, 4, 8 and so on get multiplier 0, six of the 22, so the timing includes the
        // all-zero case.
        for (int k = 0; k < 22; ++k) mul[k] = k % 4 ? 1 << 12 : 0;
        t.psy_quantize_granule(d.x[1], d.x[2], d.out[0], d.pairs, d.seg, mul, 22);
    }},
    {"psy_band_stats", [](const DspTable& t, BenchData& d) {
        uint64_t e;
        int32_t l, z;
        t.psy_band_stats(d.x[0], 576, 1, &e, &l, &z);
        d.out[0][0] += l + z + (int32_t)e;
    }},
    {"psy_ms_band_energy", [](const DspTable& t, BenchData& d) {
        uint64_t em[22], es[22];
        t.psy_ms_band_energy(d.x[0], d.x[1], mp3::sfb_long_table[1], 22, 1, em, es);
        d.out[0][0] += (int32_t)(em[3] + es[5]);
    }},
    {"psy_spread", [](const DspTable& t, BenchData& d) {
        t.psy_spread(d.x[1], d.x[2], psy_spread_long[1], 22, d.out[0]);
    }},
    {"pair_cost_sum", [](const DspTable& t, BenchData& d) {
        d.out[0][0] += (int32_t)t.pair_cost_sum(d.costs, d.pairs, 288);
    }},
    {"abs_sum", [](const DspTable& t, BenchData& d) {
        d.out[0][0] += t.abs_sum(d.x[0], 576, 3);
    }},
    {"abs_sum_clamped", [](const DspTable& t, BenchData& d) {
        d.out[0][0] += t.abs_sum_clamped(d.x[0], 576, 0);
    }},
    {"count_above", [](const DspTable& t, BenchData& d) {
        d.out[0][0] += t.count_above(d.x[0], 576, 3, 1 << 20);
    }},
    {"ms_energies", [](const DspTable& t, BenchData& d) {
        t.ms_energies(d.x[0], d.x[1], 576, d.out[0]);
    }},
    {"ms_transform", [](const DspTable& t, BenchData& d) {
        memcpy(d.out[0], d.x[0], sizeof(d.x[0]));
        // Both channels are transformed in place; copying them keeps the input the same for every
        // call.
        memcpy(d.out[1], d.x[1], sizeof(d.x[1]));
        t.ms_transform(d.out[0], d.out[1], 576, 0x5A827999, d.out[2]);
    }},
};

// Returns null when no call is listed under the name, which run_bench has to check before timing.
BenchFn bench_fn(const char* entry) {
    for (const BenchCall& c : kBenchCalls)
        if (strcmp(c.entry, entry) == 0) return c.fn;
    return nullptr;
}

// Every entry: its slot in the table and its checker.
struct Entry {
    // The member's own name: it becomes the test name and the key for bench_fn.
    const char* name;
    // Serves three purposes: the coverage test maps it to a slot, the per-entry seed is derived
    // from it, and the benchmark uses it to read the kernel pointer out of a table.
    size_t offset;
    void (*check)(const DspTable& ref, const DspTable& t, Rng& rng);
};
// Takes the name and the offset from the same token, so the two cannot disagree.
#define ENTRY(member, checker) {#member, offsetof(DspTable, member), checker}
const Entry kEntries[] = {
    ENTRY(polyphase_window, check_polyphase_window),
    ENTRY(dct32_x8, check_dct32_x8),
    ENTRY(mdct_granule, check_mdct_granule),
    ENTRY(alias_reduce, check_alias_reduce),
    ENTRY(fft256_x4, check_fft256_x4),
    ENTRY(block_energies, check_block_energies),
    ENTRY(attack_magnitudes, check_attack_magnitudes),
    ENTRY(xr_pow_segments, check_xr_pow_segments),
    ENTRY(quantize_segments, check_quantize_segments),
    ENTRY(pair_cost_sum, check_pair_cost_sum),
    ENTRY(abs_sum, check_band_sums),
    ENTRY(abs_sum_clamped, check_band_sums),
    ENTRY(count_above, check_band_sums),
    ENTRY(abs_max, check_band_sums),
    ENTRY(band_abs_sums, check_band_tables),
    ENTRY(band_abs_sums_clamped, check_band_tables),
    ENTRY(band_count_above, check_band_tables),
    ENTRY(ms_energies, check_ms_energies),
    ENTRY(ms_transform, check_ms_transform),
    ENTRY(psy_band_stats, check_psy_band_stats),
    ENTRY(psy_spread, check_psy_spread),
    ENTRY(psy_ms_band_energy, check_psy_ms_band_energy),
    ENTRY(psy_quantize_run, check_psy_quantize_run),
    ENTRY(psy_noise_sum, check_psy_noise_sum),
    ENTRY(psy_prepare_lines, check_psy_prepare_lines),
    ENTRY(psy_quantize_granule, check_psy_quantize_granule),
    ENTRY(deinterleave_halve, check_deinterleave_halve),
    ENTRY(double_saturate, check_double_saturate),
};

// Every function pointer of the table has an entry above: the pointers fill
// the table up to cpu_flags, and each offset is named exactly once.
TEST(DspTable, EveryEntryIsChecked) {
    // Counts the pointer-sized slots in front of cpu_flags. A function pointer placed after that
    // member would escape this test, so new kernels belong before it.
    const size_t slots = offsetof(DspTable, cpu_flags) / sizeof(void (*)());
    // A remainder would mean that something other than whole pointers lies before cpu_flags.
    ASSERT_EQ(slots * sizeof(void (*)()), offsetof(DspTable, cpu_flags));
    ASSERT_EQ(sizeof(kEntries) / sizeof(kEntries[0]), slots);
    for (size_t s = 0; s < slots; ++s) {
        // The total alone would miss one entry listed twice in place of another; here that shows
        // as 2 for one slot and 0 for the other.
        int named = 0;
        for (const Entry& e : kEntries) named += e.offset == s * sizeof(void (*)());
        EXPECT_EQ(named, 1) << "slot " << s;
    }
}

// Raising follows the flags and the processor: the plain table at 0, never a
// level the processor lacks, and no level without the ones before it.
TEST(DspTable, LevelsFollowTheFlagsAndTheProcessor) {
    // Already limited to what the full table reports, so in a build without vector kernels only
    // the plain level has to match exactly below.
    const uint32_t have = machine_flags();
    EXPECT_EQ(table_at(0).cpu_flags, 0u);
    EXPECT_EQ(table_at(CPU_ALL).cpu_flags & ~have, 0u);
    for (const Level& l : kLevels) {
        const DspTable t = table_at(l.flags);
        // Holds for every level, including those the machine lacks: a table may fall short of the
        // request but not exceed it.
        EXPECT_EQ(t.cpu_flags & ~l.flags, 0u) << l.name;
        // With every requested bit available the table must report them all, so a level that is
        // silently dropped fails here.
        if ((l.flags & have) == l.flags) {
            EXPECT_EQ(t.cpu_flags, l.flags) << l.name;
        }
    }
    // AVX2 asked for without SSE4.1 raises no further than SSE2.
    EXPECT_EQ(table_at(CPU_SSE2 | CPU_AVX2).cpu_flags & ~(uint32_t)CPU_SSE2, 0u);
}

// One test per entry, every level in it.
class DspEntry : public testing::TestWithParam<Entry> {};

TEST_P(DspEntry, EveryLevelGivesThePlainBits) {
    const Entry& e = GetParam();
    const DspTable ref = table_at(0);
    const std::vector<Level> levels = machine_levels();
    // Reported as skipped, so that a run without any comparison does not look like a pass.
    if (levels.empty()) GTEST_SKIP() << "no vector level on this machine";
    for (const Level& l : levels) {
        SCOPED_TRACE(l.name);
        const DspTable t = table_at(l.flags);
        // Seeded anew for each level, so all levels of an entry start from the same random
        // sequence and a failure can be repeated. The offset gives each entry a sequence of its
        // own.
        Rng rng(0xD5Bu + e.offset);
        e.check(ref, t, rng);
        // A failed ASSERT leaves the checker but not this loop, so the test stops itself before
        // trying higher levels.
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Dsp, DspEntry, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<Entry>& i) { return std::string(i.param.name); });

int run_bench() {
    // Shared by every row and column. Entries that write in place, such as alias_reduce, continue
    // from what earlier calls left behind.
    BenchData d;
    const DspTable plain = table_at(0);
    std::vector<Level> levels(1, kLevels[0]);
    for (const Level& l : machine_levels()) levels.push_back(l);
    printf("%-20s", "ns per call");
    for (const Level& l : levels) printf("%10s", l.name);
    printf("\n");
    for (const Entry& e : kEntries) {
        printf("%-20s", e.name);
        const BenchFn call = bench_fn(e.name);
        // Read as a generic function pointer for comparison only; the timed calls go through the
        // table with the proper types.
        void (*const base)() = *(void (*const*)())((const char*)&plain + e.offset);
        for (const Level& l : levels) {
            const DspTable t = table_at(l.flags);
            void (*const fn)() = *(void (*const*)())((const char*)&t + e.offset);
            // The comparison is with the plain kernel alone. A level that keeps the kernel of a
            // lower vector level is still timed and shows about the same figure twice.
            if (call == nullptr || (l.flags != 0 && fn == base)) {  // no bench call, or this level keeps the plain kernel
                printf("%10s", "-");
                continue;
            }
            // Calls for about 20 ms, best of five rounds.
            double best = 1e30;
            long calls = 1;
            for (;;) {
                const auto t0 = std::chrono::steady_clock::now();
                for (long i = 0; i < calls; ++i) call(t, d);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                // Doubles the batch until it lasts more than 4 ms, long enough for the clock's
                // resolution and the loop overhead to matter little. Five batches of that length
                // make up the 20 ms, and these trial batches warm the caches.
                if (s > 0.004) break;
                calls *= 2;
            }
            for (int round = 0; round < 5; ++round) {
                const auto t0 = std::chrono::steady_clock::now();
                for (long i = 0; i < calls; ++i) call(t, d);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                // The fastest round is kept, because interruptions by other work can only add
                // time.
                if (s / (double)calls < best) best = s / (double)calls;
            }
            printf("%10.1f", best * 1e9);
        }
        printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Looks for the option before GoogleTest sees the arguments. A benchmark run returns here
    // without running any test.
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--bench") == 0) return run_bench();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
