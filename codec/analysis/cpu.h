// Processor features the vector paths need, detected once per process.
// Builds without x86 (or with MP3ENC_PLAIN_ANALYSIS / MP3ENC_PLAIN_CODING
// for the respective paths) report none.
#pragma once

struct CpuFeatures {
    bool sse2, sse41, avx2;
};

inline const CpuFeatures& cpu_features() {
    static const CpuFeatures f = [] {
        CpuFeatures c = {false, false, false};
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        c.sse2 = __builtin_cpu_supports("sse2");
        c.sse41 = __builtin_cpu_supports("sse4.1");
        c.avx2 = __builtin_cpu_supports("avx2");
#endif
        return c;
    }();
    return f;
}
