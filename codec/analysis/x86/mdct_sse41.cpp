// The MDCT of four subbands at once in the lanes of a 128-bit vector
// (SSE4.1; the file is compiled with that target, codec/CMakeLists.txt):
// mdct_lanes.h over the four-lane type.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for SSE4.1 can stand in for code that other files share.
#include <immintrin.h>
#include <stdint.h>

#include "analysis/x86/mdct_lanes.h"
#include "base/x86/dsp_x86.h"
#include "base/x86/lanes_sse41.h"

namespace mp3 {

namespace {

struct Moves4 : LaneOps {
    // Sample n of rows 0..3 into lane r of in[n], n < 18.
    static void gather(const int32_t* rows, L* in) {
        for (int n = 0; n < 18; ++n) in[n] = L{rows[n], rows[18 + n], rows[36 + n], rows[54 + n]};
    }
    static void scatter(const L* out, int32_t* rows) {
        for (int lane = 0; lane < 4; ++lane)
            for (int k = 0; k < 18; ++k) rows[18 * lane + k] = out[k][lane];
    }
};

using Mdct4 = MdctLanes<Moves4>;

}  // namespace

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void mdct_granule_sse41(const int32_t* history, const int32_t* current,
                                                                int32_t* xr, int32_t block_type) {
    Mdct4::granule(history, current, xr, block_type);
}

__attribute__((force_align_arg_pointer)) void alias_reduce_sse41(int32_t* xr) { Mdct4::alias(xr); }

}  // namespace mp3
