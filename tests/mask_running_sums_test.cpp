// The centre estimate's running sums over blocks of four: the order its header gives, bit for
// bit, and within the error bound docs/mask_engine.md derives for it, which is that of one
// addition after another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mask/running_sums.h"

namespace {

// The block order one addition at a time.
std::vector<double> blockOrder(const std::vector<float>& x)
{
    std::vector<double> to(x.size() + 1, 0.0);
    double total = 0;
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        const double v0 = x[i], v1 = x[i + 1], v2 = x[i + 2], v3 = x[i + 3];
        const double s0 = v0 + 0.0, s1 = v1 + v0, s2 = v2 + v1, s3 = v3 + v2;
        const double u[4] = {s0 + 0.0, s1 + 0.0, s2 + s0, s3 + s1};
        for (int l = 0; l < 4; ++l) to[i + 1 + l] = total + u[l];
        total = total + u[3];
    }
    for (; i < x.size(); ++i) to[i + 1] = total += double(x[i]);
    return to;
}

}  // namespace

TEST(MaskRunningSums, BlockOrderToTheBitAndWithinTheBound)
{
    std::mt19937 random(7);
    // Powers over some 50 decades, as a band of quiet bins beside loud ones gives, and a
    // cross term of both signs.
    std::lognormal_distribution<float> power(0, 9);
    for (std::size_t count : {0, 1, 3, 4, 5, 8, 2919}) {
        std::vector<float> x[3];
        for (int a = 0; a < 3; ++a)
            for (std::size_t i = 0; i < count; ++i)
                x[a].push_back(a == 2 && i % 3 == 0 ? -power(random) : power(random));
        std::vector<double> to[3];
        for (auto& t : to) t.assign(count + 1, -1.0);
        const float* const in[3] = {x[0].data(), x[1].data(), x[2].data()};
        double* const out[3] = {to[0].data(), to[1].data(), to[2].data()};
        runningSums(in, count, out);
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(testing::Message() << "count " << count << ", array " << a);
            const std::vector<double> expected = blockOrder(x[a]);
            EXPECT_EQ(std::memcmp(to[a].data(), expected.data(), expected.size() * sizeof(double)), 0);
            long double exact = 0, magnitude = 0;
            EXPECT_EQ(to[a][0], 0.0);
            for (std::size_t i = 0; i < count; ++i) {
                exact += x[a][i];
                magnitude += std::fabs(x[a][i]);
                // At most i/4 + 3 roundings of at most 2^-53 of the magnitude so far each.
                const long double bound = (long double)(i / 4 + 3) * std::ldexp(1.0L, -53) * magnitude;
                EXPECT_LE(std::fabs((long double)to[a][i + 1] - exact), bound) << "entry " << i + 1;
            }
        }
    }
}
