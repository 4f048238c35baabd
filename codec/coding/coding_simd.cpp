#include "coding/coding_simd.h"

namespace {

bool detect() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(MP3ENC_PLAIN_CODING)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

bool detect_sse41() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(MP3ENC_PLAIN_CODING)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

bool detect_avx2() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(MP3ENC_PLAIN_CODING)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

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

bool coding_avx2_active() { return g_avx2_enabled && coding_avx2_available(); }

bool coding_sse41_active() {
    static const bool available = detect_sse41();
    return g_simd_enabled && available;
}
