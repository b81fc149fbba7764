#include "core/extended.h"
#include "spectral/fft.h"
#include "kernels/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kN = 16384;

std::uint32_t bitsOf(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

std::vector<float> impulse(int n, int at)
{
    std::vector<float> x(2 * n, 0.0f);
    x[2 * at] = 1.0f;
    return x;
}

std::vector<float> randomBuffer(int n, unsigned seed, float scale = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> x(2 * n);
    for (float& v : x) v = dist(rng);
    return x;
}

double magnitude(const std::vector<float>& x, int k)
{
    return std::hypot(double(x[2 * k]), double(x[2 * k + 1]));
}

TEST(FftSmall, OnePointIsLeftUnchanged)
{
    for (int sign : {-1, 1}) {
        float x[2] = {0.1f, -7.25f};
        fftInPlace(x, 1, sign);
        EXPECT_EQ(bitsOf(x[0]), bitsOf(0.1f));
        EXPECT_EQ(bitsOf(x[1]), bitsOf(-7.25f));
    }
}

TEST(FftSmall, TwoPointsAreSumAndDifferenceRoundedOnce)
{
    for (int sign : {-1, 1}) {
        float x[4] = {0.1f, 0.2f, 0.3f, -0.7f};
        fftInPlace(x, 2, sign);
        EXPECT_EQ(x[0], 0.40000001f);
        EXPECT_EQ(x[1], -0.5f);
        EXPECT_EQ(x[2], -0.20000002f);
        EXPECT_EQ(x[3], 0.89999998f);
        // The same figures as one rounding of the exact sum and difference.
        EXPECT_EQ(x[0], float((Extended)0.1f + 0.3f));
        EXPECT_EQ(x[2], float((Extended)0.1f - 0.3f));
        EXPECT_EQ(x[3], float((Extended)0.2f + 0.7f));
    }
}

// Against a direct sum in double with exact angles: catches a wrong sign of the exponent, a
// wrong permutation or a wrong stage order, none of which the symmetric cases below can see.
TEST(FftSmall, MatchesDirectTransformForEverySizeAndSign)
{
    for (int n = 2; n <= 1024; n *= 2) {
        for (int sign : {-1, 1}) {
            std::vector<float> x = randomBuffer(n, unsigned(n * 3 + sign + 7));
            std::vector<float> y = x;
            fftInPlace(y.data(), n, sign);
            double worst = 0;
            for (int k = 0; k < n; ++k) {
                double re = 0;
                double im = 0;
                for (int j = 0; j < n; ++j) {
                    double a = sign * 2 * M_PI * double((long long)j * k % n) / n;
                    re += x[2 * j] * std::cos(a) - x[2 * j + 1] * std::sin(a);
                    im += x[2 * j] * std::sin(a) + x[2 * j + 1] * std::cos(a);
                }
                worst = std::fmax(worst, std::hypot(y[2 * k] - re, y[2 * k + 1] - im));
            }
            // Inputs of size about 1 give bins of size about sqrt(n); the rounding and the
            // recurrence drift stay far below 1e-4 of that.
            EXPECT_LT(worst, 1e-4 * std::sqrt(double(n))) << "n " << n << " sign " << sign;
        }
    }
}

TEST(Fft16384, ImpulseAtPointZeroGivesOneInEveryBin)
{
    for (int sign : {-1, 1}) {
        std::vector<float> x = impulse(kN, 0);
        fftInPlace(x.data(), kN, sign);
        int wrong = 0;
        for (int k = 0; k < kN; ++k) {
            if (x[2 * k] != 1.0f || x[2 * k + 1] != 0.0f) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "sign " << sign;
    }
}

TEST(Fft16384, ConstantInputGivesOnlyBinZero)
{
    for (int sign : {-1, 1}) {
        std::vector<float> x(2 * kN);
        for (int k = 0; k < kN; ++k) {
            x[2 * k] = 1.0f;
            x[2 * k + 1] = 0.0f;
        }
        fftInPlace(x.data(), kN, sign);
        EXPECT_EQ(x[0], 16384.0f);
        EXPECT_EQ(x[1], 0.0f);
        int wrong = 0;
        for (int k = 1; k < kN; ++k) {
            if (x[2 * k] != 0.0f || x[2 * k + 1] != 0.0f) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "sign " << sign;
    }
}

// An impulse at point 1 passes through every stage but the last unchanged in its twiddle, so
// its spectrum is the last stage's recurrence laid out bin by bin: any other twiddle source
// (a table, sine and cosine per index, double precision) shows here.
TEST(Fft16384, ImpulseAtPointOneHoldsTheLastStageRecurrence)
{
    std::vector<float> fwd = impulse(kN, 1);
    fftInPlace(fwd.data(), kN, -1);

    EXPECT_EQ(fwd[0], 1.0f);
    EXPECT_EQ(fwd[1], 0.0f);
    EXPECT_EQ(fwd[2], 0.99999994f);
    EXPECT_EQ(fwd[3], -0.00038349521f);
    EXPECT_EQ(fwd[2 * 4096], 1.0574071e-7f);
    EXPECT_EQ(fwd[2 * 4096 + 1], -1.0000557f);
    EXPECT_EQ(fwd[2 * 8192], -1.0f);
    EXPECT_EQ(fwd[2 * 8192 + 1], 0.0f);

    int notNegated = 0;
    for (int k = 0; k < 8192; ++k) {
        if (fwd[2 * (k + 8192)] != -fwd[2 * k] || fwd[2 * (k + 8192) + 1] != -fwd[2 * k + 1])
            ++notNegated;
    }
    EXPECT_EQ(notNegated, 0);

    // The magnitude grows with the rotation's excess over 1, but each step's rounding can
    // take a little back, so the rise is not strict.
    double peak = 0;
    int peakBin = 0;
    double largestDrop = 0;
    for (int k = 1; k < 8192; ++k) {
        double m = magnitude(fwd, k);
        if (m > peak) {
            peak = m;
            peakBin = k;
        }
        largestDrop = std::fmax(largestDrop, magnitude(fwd, k - 1) - m);
    }
    EXPECT_NEAR(peak, 1.0001137, 2e-7);
    EXPECT_NEAR(peakBin, 8188, 3);
    EXPECT_GT(largestDrop, 0.0);
    EXPECT_LT(largestDrop, 4e-7);
    EXPECT_GT(magnitude(fwd, 2048), magnitude(fwd, 1) + 2e-5);
    EXPECT_GT(magnitude(fwd, 6144), magnitude(fwd, 4096) + 2e-5);

    std::vector<float> inv = impulse(kN, 1);
    fftInPlace(inv.data(), kN, 1);
    int notConjugate = 0;
    for (int k = 0; k < kN; ++k) {
        if (inv[2 * k] != fwd[2 * k] || inv[2 * k + 1] != -fwd[2 * k + 1]) ++notConjugate;
    }
    EXPECT_EQ(notConjugate, 0);
    EXPECT_EQ(inv[3], 0.00038349521f);
}

TEST(Fft16384, ConjugateInputWithOppositeSignGivesConjugateSpectrum)
{
    for (float scale : {1.0f, 3e4f, 1e-20f}) {
        std::vector<float> x = randomBuffer(kN, 11, scale);
        std::vector<float> c = x;
        for (int k = 0; k < kN; ++k) c[2 * k + 1] = -c[2 * k + 1];
        fftInPlace(x.data(), kN, -1);
        fftInPlace(c.data(), kN, 1);
        int mismatched = 0;
        for (int k = 0; k < kN; ++k) {
            // Compared as values: an exact zero comes out +0 in both, not +0 and -0.
            if (c[2 * k] != x[2 * k] || c[2 * k + 1] != -x[2 * k + 1]) ++mismatched;
        }
        EXPECT_EQ(mismatched, 0) << "scale " << scale;
    }
}

TEST(Fft16384, ForwardThenInverseGivesNTimesTheInput)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<float> x = randomBuffer(kN, seed);
        std::vector<float> y = x;
        fftInPlace(y.data(), kN, -1);
        fftInPlace(y.data(), kN, 1);
        double errSq = 0;
        double levelSq = 0;
        double peakErr = 0;
        double peak = 0;
        for (int i = 0; i < 2 * kN; ++i) {
            double want = 16384.0 * x[i];
            double err = y[i] - want;
            errSq += err * err;
            levelSq += want * want;
            peakErr = std::fmax(peakErr, std::fabs(err));
            peak = std::fmax(peak, std::fabs(want));
        }
        double rmsRatio = std::sqrt(errSq / levelSq);
        double peakRatio = peakErr / peak;
        // A correct transform lands near 6e-5 (RMS) and up to 2e-4 (peak). Most of it is the
        // drift of the float twiddle recurrence; twiddles taken from sine and cosine per index
        // would bring the RMS error down to about 1e-7, so a floor catches them too.
        EXPECT_LT(rmsRatio, 1.5e-4) << "seed " << seed;
        EXPECT_GT(rmsRatio, 2e-5) << "seed " << seed;
        EXPECT_LT(peakRatio, 5e-4) << "seed " << seed;
    }
}

}  // namespace
