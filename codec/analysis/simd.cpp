/*
 * Decides whether vector paths run: the process switch must be on, and the build and processor
 * must support them.
 */
#include "analysis/simd.h"

#include "analysis/cpu.h"

namespace {

bool detect() {
#if defined(MP3ENC_PLAIN_ANALYSIS)
    return false;
#else
    return cpu_features().sse41;
#endif
}

// Written only by analysis_set_simd, before encoding.
bool g_simd_enabled = true;

}  // namespace

bool analysis_simd_available() {
    // Detected once, on the first call, then reused.
    static const bool available = detect();
    return available;
}

void analysis_set_simd(bool enabled) { g_simd_enabled = enabled; }

bool analysis_simd_active() { return g_simd_enabled && analysis_simd_available(); }
