// The spectral engine's x87 emit loop against the same formulas in the compiler's long double
// code: every centre value, band, output and accumulator value bit for bit (NaNs as a class),
// over random runs and over values that make the roundings hard (ties, cancellation, zeros of
// both signs, subnormals, overflow, infinities, NaN).

#include "kernels/x86_64/emit_x87.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int hop = emitHop;

struct Buffers {
    std::vector<float> left, right, common, acc;
    std::vector<double> centre, bands, out;
    Buffers(int count)
        : left(count), right(count), common(3 * hop + count), acc(2 * hop + count), centre(2 + count, 0.0),
          bands(2 * (2 + count), 0.0), out(2 * count)
    {
    }
};

// The engine's plain form of one run, with the history in centre[0..1] and bands[0..3].
void plainRun(const BiquadCoeffs& low, const BiquadCoeffs& high, Buffers& b, int count)
{
    for (int p = 0; p < count; ++p) {
        double* c = b.centre.data() + 2 + p;
        double* y = b.bands.data() + 4 + 2 * p;
        float* acc = b.acc.data();
        const float* common = b.common.data();
        c[0] = double((long double)common[p] + acc[p]);
        y[0] = biquadOutput(low, c[0], c[-1], c[-2], y[-2], y[-4]);
        y[1] = biquadOutput(high, c[0], c[-1], c[-2], y[-1], y[-3]);
        b.out[2 * p] = double(((((long double)b.left[p] - common[p]) - acc[p]) + y[0]) + y[1]);
        b.out[2 * p + 1] = double(((((long double)b.right[p] - common[p]) - acc[p]) + y[0]) + y[1]);
        acc[p] = float((long double)acc[hop + p] + common[hop + p]);
        acc[hop + p] = float((long double)acc[2 * hop + p] + common[2 * hop + p]);
        acc[2 * hop + p] = common[3 * hop + p];
    }
}

// The run reads the common values as the inverse transform leaves them: the first two hops
// forward at the even places, the last two backward at the odd ones from the end.
void x87Run(const SectionPair& pair, Buffers& b, int count)
{
    std::vector<float> spectrum(8 * hop, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t q = 0; q < b.common.size(); ++q) {
        if (q < std::size_t(2 * hop))
            spectrum[2 * q] = b.common[q];
        else
            spectrum[8 * hop - 1 - 2 * (q - 2 * hop)] = b.common[q];
    }
    EmitRun run;
    run.pair = pair;
    run.left = b.left.data();
    run.right = b.right.data();
    run.commonFront = spectrum.data();
    run.commonBack = spectrum.data() + 8 * hop - 1;
    run.acc = b.acc.data();
    run.centre = b.centre.data() + 2;
    run.bands = b.bands.data() + 4;
    run.out = b.out.data();
    emitRunX87(run, std::size_t(count));
}

template <class T>
bool same(T a, T b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T>
int differences(const std::vector<T>& a, const std::vector<T>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (same(a[i], b[i])) continue;
        if (++n <= 5) ADD_FAILURE() << "at " << i << ": " << std::hexfloat << a[i] << " vs " << b[i];
    }
    return n;
}

void compare(const BiquadCoeffs& low, const BiquadCoeffs& high, const Buffers& start, int count)
{
    SectionPair pair;
    ASSERT_TRUE(setSectionPair(pair, low, high));
    Buffers fast = start, plain = start;
    x87Run(pair, fast, count);
    plainRun(low, high, plain, count);
    EXPECT_EQ(differences(fast.centre, plain.centre), 0) << "centre";
    EXPECT_EQ(differences(fast.bands, plain.bands), 0) << "bands";
    EXPECT_EQ(differences(fast.out, plain.out), 0) << "outputs";
    EXPECT_EQ(differences(fast.acc, plain.acc), 0) << "accumulator";
    EXPECT_EQ(differences(fast.common, plain.common), 0) << "common";
}

TEST(EmitX87, RandomRunsMatchTheLongDoubleForm)
{
    std::mt19937_64 random(11);
    const float rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    for (int round = 0; round < 40; ++round) {
        float rate = rates[random() % 6];
        std::uniform_real_distribution<float> cutoff(1, rate / 2 - 1);
        float a = cutoff(random), c = cutoff(random);
        BiquadCoeffs low = designLowPass(rate, std::min(a, c)), high = designHighPass(rate, std::max(a, c));
        const int count = 1 + int(random() % 2000);
        Buffers b(count);
        // Signal levels, and values of widely different magnitudes, whose sums round inside
        // the long double expressions, so that their order shows.
        std::normal_distribution<float> level(0, round % 2 ? 1.0f : 20000.0f);
        std::uniform_real_distribution<float> mantissa(1, 2);
        for (auto* v : {&b.left, &b.right, &b.common, &b.acc})
            for (float& x : *v)
                x = round % 3 == 2 ? std::ldexp(random() % 2 ? mantissa(random) : -mantissa(random), int(random() % 81) - 40)
                                   : level(random);
        if (round % 4 == 3) {
            // Channels next to the common value, so that the outputs cancel down to the small
            // accumulator and the bands, where the order of the subtractions shows.
            for (int p = 0; p < count; ++p) {
                b.common[p] = level(random) * 1000;
                b.left[p] = std::nextafter(b.common[p], float(random() % 2 ? 1e30 : -1e30));
                b.right[p] = b.common[p];
                b.acc[p] = std::ldexp(mantissa(random), -20 - int(random() % 10));
            }
        }
        std::normal_distribution<double> history(0, 1000);
        for (int i = 0; i < 2; ++i) b.centre[i] = history(random);
        for (int i = 0; i < 4; ++i) b.bands[i] = history(random);
        compare(low, high, b, count);
    }
}

TEST(EmitX87, HardValuesMatchTheLongDoubleForm)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {0.0f,    -0.0f,    1.0f,     -1.0f,   0x1p-149f, -0x1p-149f, 0x1p-126f, 3.4e38f,
                             -3.4e38f, inf,      -inf,     nan,     1 + 0x1p-23f, 0x1p24f,  0x1p-30f,  12345.678f};
    std::mt19937_64 random(12);
    BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
    const int count = 3000;
    Buffers b(count);
    for (auto* v : {&b.left, &b.right, &b.common, &b.acc})
        for (float& x : *v) {
            // Mostly special values, with runs where channel and centre cancel exactly.
            x = special[random() % (sizeof special / sizeof special[0])];
        }
    for (int p = 0; p < count; p += 7) {
        b.left[p] = b.common[p] + b.acc[p];
        b.right[p] = -b.left[p];
    }
    compare(low, high, b, count);
    // Sections decaying into subnormals: silence after a loud start.
    Buffers quiet(count);
    quiet.centre[0] = 1e-300;
    quiet.centre[1] = -3e-305;
    quiet.bands[0] = 0x1p-1060;
    quiet.bands[2] = -0x1p-1070;
    compare(low, high, quiet, count);
}

}  // namespace
