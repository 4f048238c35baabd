/*
 * Answers which vector paths may run, by combining processor features, looked up on the first
 * query and then kept, with two process-wide switches that can be flipped at any later time.
 */
#include "coding/coding_simd.h"

#include "analysis/cpu.h"

namespace {

#if defined(MP3ENC_PLAIN_CODING)
// With no feature reported, the switches cannot turn a vector path on.
const CpuFeatures kNone = {false, false, false};
const CpuFeatures& features() { return kNone; }
#else
const CpuFeatures& features() { return cpu_features(); }
#endif

bool detect() { return features().sse2; }
bool detect_sse41() { return features().sse41; }
bool detect_avx2() { return features().avx2; }

// Written only by coding_set_simd, before encoding.
bool g_simd_enabled = true;
bool g_avx2_enabled = true;

}  // namespace

bool coding_simd_available() {
    static const bool available = detect();
    return available;
}

void coding_set_simd(bool enabled) { g_simd_enabled = enabled; }

bool coding_simd_active() { return g_simd_enabled && coding_simd_available(); }

bool coding_avx2_available() {
    static const bool available = detect_avx2();
    return available;
}

void coding_set_avx2(bool enabled) { g_avx2_enabled = enabled; }

// Ignores g_simd_enabled, so this can be true while coding_simd_active() is false.
bool coding_avx2_active() { return g_avx2_enabled && coding_avx2_available(); }

bool coding_sse41_active() {
    static const bool available = detect_sse41();
    return g_simd_enabled && available;
}
