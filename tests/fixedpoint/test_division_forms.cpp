// Integer forms that stand in for fixed-point products in the encoder: each
// must give the product's bits for every input the encoder can pass.
#include <gtest/gtest.h>

#include "base/fixedpoint.h"

namespace {

// The noise rating's floor(w / 3) of a band width (frame/vbr.cpp) for
// mul_q31(w << 16, 1/3 in Q31) >> 16.
TEST(DivisionForms, ThirdOfABandWidth) {
    for (int32_t w = 0; w <= 4096; ++w) ASSERT_EQ(mp3::mul_q31(w << 16, 0x2AAAAAAB) >> 16, w / 3) << w;
}

}  // namespace
