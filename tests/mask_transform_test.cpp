// The mask engine's transforms where no wisdom fits: the split form against FFTW's own plan of
// the whole length.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mask/fftw_planner.h"

namespace {

// The wisdom stops short of these lengths, so they are split on every build.
TEST(MaskTransform, TheSplitFormIsTheTransform)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-30000, 30000);
    for (std::size_t n : {std::size_t(1) << 17, std::size_t(1) << 18}) {
        for (int sign : {FFTW_FORWARD, FFTW_BACKWARD}) {
            SCOPED_TRACE(testing::Message() << n << " points, sign " << sign);
            fftwf_complex* in = fftwf_alloc_complex(n);
            fftwf_complex* out = fftwf_alloc_complex(n);
            fftwf_complex* expected = fftwf_alloc_complex(n);
            ASSERT_TRUE(in && out && expected);
            MaskTransform t;
            ASSERT_TRUE(planTransform(t, n, in, out, sign));
            EXPECT_TRUE(transformIsEstimated(t));
            fftwf_plan whole = fftwf_plan_dft_1d(int(n), in, expected, sign, FFTW_ESTIMATE);
            ASSERT_NE(whole, nullptr);
            std::vector<float> kept(2 * n);
            for (std::size_t i = 0; i < 2 * n; ++i) kept[i] = (&in[0][0])[i] = value(random);
            runTransform(t);
            fftwf_execute(whole);
            double error = 0, power = 0;
            for (std::size_t k = 0; k < n; ++k)
                for (int c = 0; c < 2; ++c) {
                    const double d = double(out[k][c]) - double(expected[k][c]);
                    error += d * d;
                    power += double(expected[k][c]) * double(expected[k][c]);
                }
            // Single precision over 17 or 18 stages: both forms err by about 1e-7 of the level.
            EXPECT_LT(std::sqrt(error / power), 1e-6);
            for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_EQ((&in[0][0])[i], kept[i]) << "the input moved";
            fftwf_destroy_plan(whole);
            destroyTransform(t);
            fftwf_free(in);
            fftwf_free(out);
            fftwf_free(expected);
        }
    }
}

}  // namespace
