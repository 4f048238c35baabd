// The processor's vector instruction sets, detected at run time: the one
// detection the DSP table and the command line's input conversion both take.
#pragma once
#include <stdint.h>

namespace mp3 {

// Instruction sets by bit; in the order SSE2, SSE4.1, AVX2 each one is used
// only together with the ones before it.
enum CpuFlag : uint32_t {
    CPU_SSE2 = 1u << 0,
    CPU_SSE41 = 1u << 1,
    CPU_AVX2 = 1u << 2,
    CPU_ALL = CPU_SSE2 | CPU_SSE41 | CPU_AVX2,
};

// The sets this processor has, each by itself (0 off x86); what a caller
// runs is also bounded by the vector code it was built with.
uint32_t cpu_detect();

}  // namespace mp3
