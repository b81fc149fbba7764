// The clip count and the mask engine's rounding: every path against the plain form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernels/clip_count.h"
#include "kernels/dispatch.h"

namespace {

constexpr KernelPath paths[] = {KernelPath::sse2, KernelPath::avx2, KernelPath::avx512};

// The values where a comparison or the rounding could go another way: the range's ends and the
// halves beside them, ties of both parities, the rounding's limit 2^51 and around it, zeros of
// both signs, infinities and a NaN; then noise across and beyond a 16-bit range.
std::vector<double> testValues()
{
    const double inf = std::numeric_limits<double>::infinity(), limit = 2251799813685248.0;
    std::vector<double> v = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 32766.5, 32767, 32767.4, 32767.5,
                             32767.6, 32768, -32768, -32768.4, -32768.5, -32768.6, -32769, 1, -1, 1.0000001,
                             -1.0000001, limit, -limit, std::nextafter(limit, 0), std::nextafter(-limit, 0),
                             limit + 1, -limit - 1, 4503599627370495.5, -4503599627370495.5, inf, -inf,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-40000, 40000);
    for (int i = 0; i < 2000; ++i) v.push_back(i % 3 == 0 ? std::round(noise(random)) + 0.5 : noise(random));
    return v;
}

TEST(ClipCount, EveryPathCountsAndRoundsAsThePlainForm)
{
    const std::vector<double> values = testValues();
    struct Range {
        double bottom, top;
    };
    for (const Range range : {Range{-32768, 32767}, Range{-1, 1}, Range{-8388608, 8388607}}) {
        for (KernelPath path : paths) {
            if (!kernelPathAvailable(path)) continue;
            SCOPED_TRACE(testing::Message() << "path " << int(path) << ", top " << range.top);
            // Every start and every short length, so that the vector loops' tails are met too.
            for (std::size_t start = 0; start < 8; ++start)
                for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(5), std::size_t(7),
                                      values.size() - start}) {
                    const double* v = values.data() + start;
                    EXPECT_EQ(countBeyondWith(path, v, n, range.bottom, range.top),
                              countBeyondPlain(v, n, range.bottom, range.top));
                    std::vector<double> expected(n + 1, 7.0), got(n + 1, 7.0);
                    EXPECT_EQ(roundCountBeyondWith(path, v, got.data(), n, range.bottom, range.top),
                              roundCountBeyondPlain(v, expected.data(), n, range.bottom, range.top));
                    ASSERT_EQ(std::memcmp(got.data(), expected.data(), (n + 1) * sizeof(double)), 0) << n;
                }
        }
    }
}

// What the plain form itself gives at the points the output depends on.
TEST(ClipCount, ThePlainFormRoundsTiesToEvenAndCountsWhatLiesBeyond)
{
    const double in[] = {0.5, 1.5, -2.5, 32767.4, 32767.5, -32768.5, -32768.6, std::nan("")};
    const double whole[] = {0, 2, -2, 32767, 32768, -32768, -32769};
    double out[8];
    EXPECT_EQ(roundCountBeyondPlain(in, out, 8, -32768, 32767), 2u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], whole[i]) << i;
    EXPECT_TRUE(std::isnan(out[7]));
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_EQ(countBeyondPlain(in, 8, -32768, 32767), 4u);
}

}  // namespace
