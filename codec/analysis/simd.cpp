#include "analysis/simd.h"

namespace {

bool detect() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(MP3ENC_PLAIN_ANALYSIS)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

// Written only by analysis_set_simd, before encoding.
bool g_simd_enabled = true;

}  // namespace

bool analysis_simd_available() {
    static const bool available = detect();
    return available;
}

void analysis_set_simd(bool enabled) { g_simd_enabled = enabled; }

bool analysis_simd_active() { return g_simd_enabled && analysis_simd_available(); }
