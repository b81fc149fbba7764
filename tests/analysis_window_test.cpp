#include "spectral/analysis_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<float> window()
{
    std::vector<float> w(32768);
    computeAnalysisWindow(w.data());
    return w;
}

std::int32_t bitsOf(float f)
{
    std::int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(AnalysisWindow, EndsAndMiddle)
{
    std::vector<float> w = window();
    EXPECT_NEAR(w[0], 7.01e-14, 0.01e-14);
    EXPECT_NEAR(w[32767], 7.01e-14, 0.01e-14);
    for (int i = 16382; i <= 16385; ++i) EXPECT_EQ(w[i], 1.0f / 32768) << i;
    EXPECT_LT(w[16381], 1.0f / 32768);
    EXPECT_LT(w[16386], 1.0f / 32768);
}

// The half-sample displacement makes value i the mirror of value 32767 - i (not 32768 - i);
// rounding leaves exactly one pair, the two ends, one ulp apart.
TEST(AnalysisWindow, SymmetricToOneUlp)
{
    std::vector<float> w = window();
    int differing = 0;
    for (int i = 0; i < 32768; ++i) {
        std::int32_t gap = bitsOf(w[i]) - bitsOf(w[32767 - i]);
        EXPECT_LE(std::abs(gap), 1) << i;
        if (gap != 0) ++differing;
    }
    EXPECT_EQ(differing, 2);
}

// Four copies a hop apart cancel the 16384 of an unscaled transform pair.
TEST(AnalysisWindow, FourCopiesSumToTheTransformScale)
{
    std::vector<float> w = window();
    for (int i = 0; i < 8192; ++i) {
        double sum = double(w[i]) + w[i + 8192] + w[i + 16384] + w[i + 24576];
        EXPECT_NEAR(sum * 16384, 1.0, 3e-7) << i;
    }
}

}  // namespace
