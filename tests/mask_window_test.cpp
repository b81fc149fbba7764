// The mask engine's window: the one property it rests on.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "mask/mask_window.h"

namespace {

// Applied before the forward transform and after the inverse, the window's squares over the four
// frames that cover a sample add up to 1: to within the rounding of the window's floats.
TEST(MaskWindow, TheOverlappedSquaresSumToOne)
{
    for (std::size_t n : {256u, 4096u, 16384u, 262144u}) {
        std::vector<float> w(n);
        maskWindow(w.data(), n);
        double worst = 0;
        for (std::size_t i = 0; i < n / 4; ++i) {
            double sum = 0;
            for (std::size_t j = 0; j < 4; ++j) sum += double(w[i + j * n / 4]) * double(w[i + j * n / 4]);
            worst = std::max(worst, std::fabs(sum - 1));
        }
        EXPECT_LE(worst, 2 * double(FLT_EPSILON)) << n;
        EXPECT_EQ(w[0], 0.0f) << n;
    }
}

}  // namespace
