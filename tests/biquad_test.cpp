// Low-pass and high-pass sections of quality factor 1 and their direct-form-I step.

#include "core/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The system's 2 pi: twice 3.141592653589, not the full-precision constant.
constexpr double systemTwoPi = 6.283185307178;

// A quoted decimal value and the half unit of its last digit, so that "0.000202979964" is
// checked to exactly as many digits as it has.
struct Quoted {
    double value;
    double halfUnit;
};

Quoted quoted(const char* text)
{
    Quoted q{std::strtod(text, nullptr), 0};
    const char* dot = std::strchr(text, '.');
    const char* exponent = std::strpbrk(text, "eE");
    int decimals = 0;
    if (dot) decimals = int((exponent ? exponent : text + std::strlen(text)) - dot - 1);
    int power = exponent ? std::atoi(exponent + 1) : 0;
    // A little slack above the half unit for the decimal conversion of the bound itself.
    q.halfUnit = 0.5000001 * std::pow(10.0, power - decimals);
    return q;
}

void expectQuoted(double actual, const char* text, const char* what)
{
    Quoted q = quoted(text);
    EXPECT_NEAR(actual, q.value, q.halfUnit) << what << " should read " << text;
}

struct DesignCase {
    const char* name;
    float rate;
    float cutoff;
    bool lowPass;
    const char* b0;
    const char* b1;
    const char* b2;
    const char* a0;
    const char* a1;
    const char* a2;
};

class DesignValues : public testing::TestWithParam<DesignCase> {};

TEST_P(DesignValues, MatchTheKnownValuesToTheirLastDigit)
{
    const DesignCase& d = GetParam();
    BiquadCoeffs c = d.lowPass ? designLowPass(d.rate, d.cutoff) : designHighPass(d.rate, d.cutoff);
    expectQuoted(c.b0, d.b0, "b0");
    expectQuoted(c.b1, d.b1, "b1");
    expectQuoted(c.b2, d.b2, "b2");
    expectQuoted(c.a0, d.a0, "a0");
    expectQuoted(c.a1, d.a1, "a1");
    expectQuoted(c.a2, d.a2, "a2");
    // The outer numerator coefficients are one and the same value.
    EXPECT_EQ(c.b0, c.b2);
}

INSTANTIATE_TEST_SUITE_P(
    KnownCases, DesignValues,
    testing::Values(
        DesignCase{"LowPass44100At200", 44100, 200, true, "0.000202979964", "0.0004059599281",
                   "0.000202979964", "1.014245658", "-1.99918808", "0.9857543423"},
        DesignCase{"HighPass44100At8000", 44100, 8000, false, "0.7088849955", "-1.417769991",
                   "0.7088849955", "1.454276412", "-0.8355399821", "0.5457235878"},
        // A quarter of the rate: w0 is a quarter of the system constant, not pi/2, so the
        // cosine is about 3.97e-13 and a1 about -7.93e-13 instead of 0.
        DesignCase{"LowPassAtQuarterRate", 48000, 12000, true, "0.4999999999998",
                   "0.9999999999996", "0.4999999999998", "1.5", "-7.93e-13", "0.5"},
        DesignCase{"HighPassAtQuarterRate", 48000, 12000, false, "0.5000000000002",
                   "-1.0000000000004", "0.5000000000002", "1.5", "-7.93e-13", "0.5"}),
    [](const testing::TestParamInfo<DesignCase>& info) { return std::string(info.param.name); });

TEST(BiquadDesign, QuarterRateKeepsTheSystemConstantInTheAngle)
{
    // With the full-precision 2 pi the cosine of a quarter turn would be about 6e-17 and a1
    // would vanish to within 1e-16; the system constant leaves -7.932657934e-13.
    BiquadCoeffs c = designLowPass(48000, 12000);
    EXPECT_NEAR(c.a1, -7.932657934e-13, 5e-22);
    EXPECT_LT(c.a1, -7.9e-13);
}

TEST(BiquadDesign, LowAndHighPassShareTheDenominator)
{
    const float cases[][2] = {{44100, 200},  {44100, 8000}, {48000, 12000}, {8000, 1},
                              {96000, 47999}, {22050, 11024}, {44100, 22049}, {11025, 3000.5f}};
    for (const auto& rc : cases) {
        BiquadCoeffs low = designLowPass(rc[0], rc[1]);
        BiquadCoeffs high = designHighPass(rc[0], rc[1]);
        SCOPED_TRACE(testing::Message() << rc[0] << " Hz, cutoff " << rc[1]);
        EXPECT_EQ(low.a0, high.a0);
        EXPECT_EQ(low.a1, high.a1);
        EXPECT_EQ(low.a2, high.a2);
        // Q = 1: alpha = sin(w0) / 2 sits symmetrically around 1 in a0 and a2.
        EXPECT_DOUBLE_EQ(low.a0 + low.a2, 2.0);
        // The numerators are (1 - cos) / 2 and (1 + cos) / 2: together they make 1.
        EXPECT_DOUBLE_EQ(low.b0 + high.b0, 1.0);
        EXPECT_DOUBLE_EQ(low.b1, 2 * low.b0);
        EXPECT_DOUBLE_EQ(high.b1, -2 * high.b0);
    }
}

// The step as its formula reads, each quotient formed inside the expression, every operation in
// extended precision, the five products summed from the left and the sum rounded once.
double referenceStep(const BiquadCoeffs& c, BiquadHistory& h, double x)
{
    Extended a0 = c.a0;
    double y = double((Extended)c.b0 / a0 * x + (Extended)c.b1 / a0 * h.x1 +
                      (Extended)c.b2 / a0 * h.x2 - (Extended)c.a1 / a0 * h.y1 -
                      (Extended)c.a2 / a0 * h.y2);
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

TEST(BiquadStep, FirstOutputFromZeroHistoryIsTheLeadingQuotientTimesTheInput)
{
    const BiquadCoeffs designs[] = {designLowPass(44100, 200), designHighPass(44100, 8000),
                                    designLowPass(48000, 12000), designHighPass(8000, 3999)};
    const double inputs[] = {1.0, -32768.0, 0.1, 2147483647.0, -1e-300, 12345.678};
    for (const BiquadCoeffs& c : designs) {
        for (double x : inputs) {
            BiquadHistory h;
            double y = biquadStep(c, h, x);
            EXPECT_EQ(y, double((Extended)c.b0 / c.a0 * x)) << "x = " << x;
            EXPECT_EQ(h.x1, x);
            EXPECT_EQ(h.x2, 0.0);
            EXPECT_EQ(h.y1, y);
            EXPECT_EQ(h.y2, 0.0);
        }
    }
}

TEST(BiquadStep, FollowsTheDirectFormOneRecurrenceBitForBit)
{
    // A history shifted in the wrong order, a product summed out of order or a quotient held
    // as a double shows up in the last bits within a few hundred samples.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> sample(-32768, 32767);
    std::vector<double> input(4000);
    for (double& v : input) v = sample(random);
    input[100] = 0;
    input[101] = 1e-3;
    const BiquadCoeffs designs[] = {designLowPass(44100, 200), designHighPass(44100, 8000),
                                    designLowPass(44100, 8000), designHighPass(44100, 200),
                                    designLowPass(48000, 12000)};
    for (const BiquadCoeffs& c : designs) {
        BiquadHistory h, r;
        int mismatches = 0;
        for (double x : input) {
            double y = biquadStep(c, h, x);
            if (y != referenceStep(c, r, x)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(h.x1, r.x1);
        EXPECT_EQ(h.x2, r.x2);
        EXPECT_EQ(h.y1, r.y1);
        EXPECT_EQ(h.y2, r.y2);
    }
}

TEST(BiquadStep, KeepsEachHistoryToItself)
{
    // One record may serve several histories: running a second signal through the same
    // coefficients must not disturb the first.
    BiquadCoeffs c = designLowPass(44100, 200);
    BiquadHistory alone, shared, other;
    for (int i = 0; i < 500; ++i) {
        double x = std::sin(i * 0.01) * 1000;
        double expected = biquadStep(c, alone, x);
        biquadStep(c, other, -3 * x + 7);
        EXPECT_EQ(biquadStep(c, shared, x), expected) << "sample " << i;
    }
}

struct SteadyCase {
    float rate;
    float cutoff;
};

// Runs the section until the start has died away and keeps what follows.
template <class Signal>
std::vector<double> settle(const BiquadCoeffs& c, Signal signal, int settleCount, int keepCount)
{
    BiquadHistory h;
    std::vector<double> kept;
    for (int i = 0; i < settleCount + keepCount; ++i) {
        double y = biquadStep(c, h, signal(i));
        if (i >= settleCount) kept.push_back(y);
    }
    return kept;
}

const SteadyCase steadyCases[] = {{44100, 200}, {44100, 8000}, {48000, 12000}, {8000, 1000},
                                  {44100, 1},   {44100, 22049}};

// At 1 Hz and one below half the rate alpha is about 7e-5 and the poles sit within 1e-4 of the
// unit circle: they need ten times longer to die away.
int settleCountFor(const SteadyCase& s)
{
    return s.cutoff < 10 || s.cutoff > s.rate / 2 - 10 ? 400000 : 40000;
}

// Near those extremes 1 - cos(w0) is about 1e-8, so the designs' roundings already move the
// gain at 0 or at half the rate by up to about 1e-8 of the level.
constexpr double steadyTolerance = 1e-7;

TEST(BiquadSteadyState, ConstantPassesTheLowPassAndVanishesInTheHighPass)
{
    for (const SteadyCase& s : steadyCases) {
        SCOPED_TRACE(testing::Message() << s.rate << " Hz, cutoff " << s.cutoff);
        int settleCount = settleCountFor(s);
        for (double level : {1.0, -12345.0, 8388607.0}) {
            for (double y : settle(designLowPass(s.rate, s.cutoff), [&](int) { return level; },
                                   settleCount, 64))
                EXPECT_NEAR(y, level, steadyTolerance * std::fabs(level));
            for (double y : settle(designHighPass(s.rate, s.cutoff), [&](int) { return level; },
                                   settleCount, 64))
                EXPECT_NEAR(y, 0.0, steadyTolerance * std::fabs(level));
        }
    }
}

TEST(BiquadSteadyState, AlternatingSignalVanishesInTheLowPassAndPassesTheHighPass)
{
    auto alternating = [](int i) { return i % 2 == 0 ? 1.0 : -1.0; };
    for (const SteadyCase& s : steadyCases) {
        SCOPED_TRACE(testing::Message() << s.rate << " Hz, cutoff " << s.cutoff);
        int settleCount = settleCountFor(s);
        for (double y : settle(designLowPass(s.rate, s.cutoff), alternating, settleCount, 64))
            EXPECT_NEAR(y, 0.0, steadyTolerance);
        std::vector<double> high = settle(designHighPass(s.rate, s.cutoff), alternating, settleCount, 64);
        for (std::size_t i = 0; i < high.size(); ++i)
            EXPECT_NEAR(high[i], alternating(int(settleCount + i)), steadyTolerance) << "sample " << i;
    }
}

// Amplitude of the steady response to a sine of angular frequency w, from its correlations with
// sine and cosine over a whole number of periods.
double amplitudeAt(const BiquadCoeffs& c, double w, int settleCount, int measureCount)
{
    std::vector<double> y = settle(c, [&](int i) { return std::sin(w * i); }, settleCount, measureCount);
    long double s = 0, k = 0;
    for (int i = 0; i < measureCount; ++i) {
        s += y[i] * std::sin(w * (settleCount + i));
        k += y[i] * std::cos(w * (settleCount + i));
    }
    return double(2 * sqrtl(s * s + k * k) / measureCount);
}

TEST(BiquadSteadyState, SineAtTheCutoffPassesWithGainOne)
{
    // At w0 the gain equals Q, which is 1 for both designs; w0 is formed with the system's
    // constant, as the designs form it.
    const SteadyCase cases[] = {{44100, 200}, {44100, 8000}, {48000, 12000}, {8000, 1000}};
    for (const SteadyCase& s : cases) {
        SCOPED_TRACE(testing::Message() << s.rate << " Hz, cutoff " << s.cutoff);
        double w0 = double(s.cutoff) * systemTwoPi / double(s.rate);
        // One second holds a whole number of periods of every integer cutoff.
        int second = int(s.rate);
        EXPECT_NEAR(amplitudeAt(designLowPass(s.rate, s.cutoff), w0, 40000, second), 1.0, 1e-6);
        EXPECT_NEAR(amplitudeAt(designHighPass(s.rate, s.cutoff), w0, 40000, second), 1.0, 1e-6);
    }
}

TEST(BiquadSteadyState, ResonanceLiftsTheGainAboveOneNearTheCutoff)
{
    // Q = 1 peaks at 2/sqrt(3) = 1.1547 (about +1.25 dB), not at the flat 1 of Q = 0.7071.
    BiquadCoeffs c = designLowPass(44100, 1000);
    double peak = 0;
    // The peak lies near w0 / sqrt(2), about 707 Hz.
    for (double f = 650; f <= 760; f += 5)
        peak = std::max(peak, amplitudeAt(c, f * systemTwoPi / 44100, 20000, 44100));
    EXPECT_NEAR(peak, 1.1547, 2e-3);
}

}  // namespace
