#include "base/cpu.h"

namespace mp3 {

uint32_t cpu_detect() {
    uint32_t f = 0;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // The processor model is libgcc's (initialised before main, and again
    // here for callers that run in constructors); nothing is kept in the core.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) f |= CPU_SSE2;
    if (__builtin_cpu_supports("sse4.1")) f |= CPU_SSE41;
    if (__builtin_cpu_supports("avx2")) f |= CPU_AVX2;
#elif defined(__wasm_simd128__) && defined(MP3ENC_SSE_KERNELS)
    // A SIMD128 module runs only on engines that have SIMD128, and its SSE2
    // and SSE4.1 kernels are made of SIMD128 instructions.
    f = CPU_SSE2 | CPU_SSE41;
#endif
    return f;
}

}  // namespace mp3
