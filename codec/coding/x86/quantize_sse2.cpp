// The trial quantization of four lines at once in SSE2 (the baseline of
// x86-64; 32-bit builds compile this file alone for SSE2 and select it at
// run time).  The steps are in quantize_lanes.h.
//
// This file includes no header with inline functions of the core: nothing
// compiled here for the vector target can stand in for code that other files
// share.
#include <stdint.h>

#include "base/x86/dsp_x86.h"
#include "coding/x86/quantize_lanes.h"

namespace mp3 {

// Entered from code that may keep only 4-byte stack alignment (32-bit
// Windows): realign for the vector spills.
__attribute__((force_align_arg_pointer)) void quantize_segments_sse2(const int32_t* xr_pow, const int32_t* a16, int32_t* ix,
                                                                   uint8_t* pairs, const QuantSegment* segs,
                                                                   int32_t count, int32_t store_ix) {
    for (int32_t k = 0; k < count; ++k) {
        const QuantSegment& sg = segs[k];
        const int32_t start = sg.start, end = sg.start + sg.width;
        if (sg.kind == QUANT_DONE) continue;
        if (sg.kind == QUANT_ZERO) {
            clear_segment(ix, pairs, start, end, store_ix);
            continue;
        }
        quantize_run(xr_pow, a16, ix, pairs, start, end, Mul(sg.mul), store_ix);
    }
}

}  // namespace mp3
