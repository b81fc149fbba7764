// The fast paths of the classic block against its long double form: every band value, middle
// band, output and history bit for bit (NaNs as a class), over a million random frames and
// over constructed hard cases, with the counts that show the hard cases of the vector lanes
// really went to the long double form.

#include "kernels/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/x86_64/classic_fused.h"
#include "kernels/x86_64/lanes.h"
#include "core/sample_codec.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<KernelPath> vectorPaths()
{
    std::vector<KernelPath> paths{KernelPath::sse2};
    if (kernelPathAvailable(KernelPath::avx2)) paths.push_back(KernelPath::avx2);
    return paths;
}

const char* pathName(KernelPath p) { return p == KernelPath::avx2 ? "avx2" : p == KernelPath::sse2 ? "sse2" : "plain"; }

std::uint64_t bitsOf(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Same bits, or both NaN (x87 and SSE carry NaN payloads differently).
bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }

// Counts the values that differ and reports the first few.
struct Differences {
    std::size_t count = 0;
    void check(const char* what, std::size_t at, double fast, double plain)
    {
        if (sameValue(fast, plain)) return;
        if (++count <= 5)
            ADD_FAILURE() << what << " at " << at << ": fast " << std::hexfloat << fast << " plain " << plain;
    }
};

struct Design {
    BiquadCoeffs low, high;
    float mix[2][2];
    float gain;
};

// A design as the engine makes it: random rate and cutoffs, one of the mixes the options give.
Design randomDesign(std::mt19937_64& random)
{
    const float rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
    Design s;
    float rate = rates[random() % 7];
    std::uniform_real_distribution<float> cutoff(1, rate / 2 - 1);
    float a = cutoff(random), b = cutoff(random);
    s.low = designLowPass(rate, std::min(a, b));
    s.high = designHighPass(rate, std::max(a, b));
    // Weights of 1 and ratio as the pan gives them; the gain as 10^(dB/20) in float.
    std::uniform_real_distribution<float> unit(0, 1);
    float ratio = random() % 3 == 0 ? 1.0f : unit(random);
    float sign = random() % 2 ? 1.0f : -1.0f;
    s.mix[0][0] = 1;
    s.mix[0][1] = -ratio;
    s.mix[1][0] = sign;
    s.mix[1][1] = -sign * ratio;
    s.gain = random() % 3 == 0 ? 1.0f : float(std::pow(10.0, std::uniform_real_distribution<double>(-1, 1)(random)));
    return s;
}

// A signal of the kind a file holds: integers of the given PCM width, or float samples.
std::vector<double> randomSignal(std::mt19937_64& random, std::size_t frames, int bits)
{
    std::vector<double> v(2 * frames);
    double walk[2] = {0, 0};
    std::normal_distribution<double> step(0, 1);
    const double full = bits ? std::ldexp(1.0, bits - 1) : 1.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A random walk (low frequencies) plus noise (high ones), clipped to the range.
        double& w = walk[i & 1];
        w = 0.999 * w + 0.02 * full * step(random);
        double x = w + 0.05 * full * step(random);
        if (bits) {
            x = std::nearbyint(x);
            v[i] = std::fmax(-full, std::fmin(full - 1, x));
        } else {
            v[i] = double(float(x));
        }
    }
    return v;
}

// The block through the given path and through plain, in random block lengths, compared.
void compareFrames(KernelPath path, const ClassicLanes& lanes, const std::vector<double>& input, std::mt19937_64& random,
                   ClassicStats& stats, Differences& diff)
{
    const std::size_t frames = input.size() / 2;
    std::vector<double> fast(input.size()), plain(input.size());
    ClassicHistory hf, hp;
    for (std::size_t done = 0; done < frames;) {
        std::size_t n = std::min<std::size_t>(frames - done, 1 + random() % 600);
        classicFrames(path, lanes, hf, input.data() + 2 * done, fast.data() + 2 * done, n, &stats);
        classicFrames(KernelPath::plain, lanes, hp, input.data() + 2 * done, plain.data() + 2 * done, n, nullptr);
        done += n;
    }
    for (std::size_t i = 0; i < input.size(); ++i) diff.check("output", i, fast[i], plain[i]);
    for (int k = 0; k < 4; ++k) {
        diff.check("history y1", k, hf.y1[k], hp.y1[k]);
        diff.check("history y2", k, hf.y2[k], hp.y2[k]);
        diff.check("history x1", k, hf.x1[k], hp.x1[k]);
        diff.check("history x2", k, hf.x2[k], hp.x2[k]);
    }
}

// A million frames of random designs and signals of every width through path. With
// defaultMix the designs keep their sections and take one of the default mixes (weights 1
// and -1) and a gain of 1, which the AVX2 path runs through the fused loop.
std::size_t millionFrames(KernelPath path, std::uint64_t seed, bool defaultMix, ClassicStats& stats,
                          Differences& diff)
{
    std::mt19937_64 random(seed);
    const float defaultMixes[][2][2] = {{{1, -1}, {-1, 1}}, {{1, -1}, {1, -1}}, {{-1, 1}, {-1, 1}}};
    const int widths[] = {8, 16, 24, 32, 0};
    std::size_t frames = 0;
    for (int run = 0; frames < 1000000; ++run) {
        Design s = randomDesign(random);
        ClassicLanes lanes;
        if (defaultMix) setupClassicLanes(lanes, s.low, s.high, defaultMixes[run % 3], 1);
        else setupClassicLanes(lanes, s.low, s.high, s.mix, s.gain);
        // Every design has the form of the x87 loop.
        EXPECT_TRUE(lanes.pairForm);
        EXPECT_TRUE(lanes.unitMix || !defaultMix);
        std::vector<double> input = randomSignal(random, 20000, widths[run % 5]);
        compareFrames(path, lanes, input, random, stats, diff);
        frames += input.size() / 2;
    }
    EXPECT_EQ(diff.count, 0u);
    EXPECT_EQ(stats.outputValues, 2 * frames);
    return frames;
}

// Every kind of input through every vector path: eight values each.
TEST(ClassicFast, MillionRandomFramesMatchTheLongDoubleForm)
{
    for (KernelPath path : vectorPaths()) {
        SCOPED_TRACE(pathName(path));
        ClassicStats stats;
        Differences diff;
        std::size_t frames = millionFrames(path, 20240601, false, stats, diff);
        // Most values are certified in the vector lanes; some are not.
        EXPECT_LT(stats.outputPlain, stats.outputValues / 10);
        EXPECT_GT(stats.outputPlain, 0u);
        std::printf("[ %s ] %zu frames: long double form for %llu of %llu middle bands, %llu of %llu outputs\n",
                    pathName(path), frames, (unsigned long long)stats.middlePlain,
                    (unsigned long long)stats.middleValues, (unsigned long long)stats.outputPlain,
                    (unsigned long long)stats.outputValues);
    }
}

// The default mix through the fused x87 and vector loop.
TEST(ClassicFast, MillionDefaultMixFramesMatchTheLongDoubleForm)
{
    if (!kernelPathAvailable(KernelPath::avx2)) GTEST_SKIP() << "no AVX2: the fused loop is not tested here";
    ClassicStats stats;
    Differences diff;
    std::size_t frames = millionFrames(KernelPath::avx2, 20240602, true, stats, diff);
    // Nearly every frame through the fused loop (odd block ends are not), some pairs redone.
    EXPECT_GT(stats.fusedFrames, frames * 9 / 10);
    EXPECT_GT(stats.fusedPairsRedone, 0u);
    std::printf("[ avx2 ] %zu default-mix frames, %llu through the fused loop, %llu of its pairs redone\n", frames,
                (unsigned long long)stats.fusedFrames, (unsigned long long)stats.fusedPairsRedone);
}

// Sections whose numerators lack the designs' form (b1 = +-2 b0, b2 = b0) cannot take the x87
// loop; they go through the long double steps one by one and give the same values.
TEST(ClassicFast, SectionsOutsideThePairFormMatch)
{
    std::mt19937_64 random(7);
    Design s = randomDesign(random);
    s.low.q2 = s.low.q0 * 1.5L;
    ClassicLanes lanes;
    setupClassicLanes(lanes, s.low, s.high, s.mix, s.gain);
    ASSERT_FALSE(lanes.pairForm);
    std::vector<double> input = randomSignal(random, 5000, 16);
    for (KernelPath path : vectorPaths()) {
        SCOPED_TRACE(pathName(path));
        ClassicStats stats;
        Differences diff;
        compareFrames(path, lanes, input, random, stats, diff);
        EXPECT_EQ(diff.count, 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Hard cases of the sections: one frame from a given history, with quotients chosen so that the
// exact value lands on or next to a double rounding midpoint, or cancels. Each runs as the
// low-pass lanes (q1 = 2 q0) and the high-pass lanes (q1 = -2 q0) of the x87 loop.

struct SectionCase {
    const char* what;
    long double q0, q3, q4;           // q1 = +-2 q0 and q2 = q0; the y terms are subtracted
    double x, x1, x2, y1, y2;
};

BiquadCoeffs coefficients(long double q0, long double q1, long double q3, long double q4)
{
    BiquadCoeffs c;
    c.q0 = q0;
    c.q1 = q1;
    c.q2 = q0;
    c.q3 = q3;
    c.q4 = q4;
    return c;
}

const SectionCase sectionCases[] = {
    // 1 + 2 * 2^-54 = 1 + 2^-53 exactly: a tie, exact in x87 too, so it rounds to even (1).
    {"exact tie", 1, 0, 0, 1, 0x1p-54, 0, 0, 0},
    // 1 + 2^-53 + 2^-105: correctly rounded it is 1 + 2^-52, but the x87 sum drops 2^-105 and
    // the tie goes to even.
    {"just above a tie, lost in x87", 1, 0, 0, 1, 0x1p-54, 0x1p-105, 0, 0},
    // The quotient's own low bits carry the result past the midpoint.
    {"midpoint in the quotient", 1 + 0x1p-63L, 0, 0, 1, 0x1p-54, 0, 0, 0},
    // Exact cancellation to zero (+0 under round to nearest), and to a tiny rest.
    {"cancellation to zero", 1, 0, 0, 1e16, -0.5e16, 0, 0, 0},
    {"cancellation to a rest", 1, 0, 0, 1e16 + 2, -0.5e16, 1e-3, 0, 0},
    {"feedback cancels", 0, 1, -1, 0, 0, 0, 3.5, 3.5},
    // Signed zeros: all inputs zero, the sign follows the terms.
    {"all -0 terms", 1, -1, -1, -0.0, -0.0, -0.0, 0.0, 0.0},
    {"mixed zeros", 1, 1, 1, 0.0, -0.0, -0.0, 0.0, -0.0},
    {"zero quotient", 0, 0.5L, 0.25L, -3, 5, 7, 0, -0.0},
    // Subnormal, tiny, huge, infinite and NaN values.
    {"subnormal", 0.5L, 0, 0, 0x1p-1060, 0x1p-1070, 0, 0, 0},
    {"tiny", 0.3L, 0.2L, 0, 1e-300, 1e-300, 0, 1e-300, 0},
    {"huge", 0.3L, 0.2L, 0, 1e300, 1e300, 0, 1e300, 0},
    {"overflow", 2, -2, 0, 1.5e308, 1.5e308, 0, 1.5e308, 0},
    {"infinity", 0.3L, 0, 0, inf, 1, 0, 0, 0},
    {"infinities cancel", 1, 0, 0, inf, inf, 0, 0, 0},
    {"NaN", 0.3L, 0, 0, nan, 1, 0, 0, 0},
    {"ordinary", 0.3L, -0.4L, 0.2L, 1234.5, 1000.25, 900, 17.125, -3.5},
};

TEST(ClassicFast, HardSectionValuesMatchTheLongDoubleForm)
{
    for (KernelPath path : vectorPaths()) {
        SCOPED_TRACE(pathName(path));
        for (const SectionCase& c : sectionCases) {
            SCOPED_TRACE(c.what);
            BiquadCoeffs low = coefficients(c.q0, 2 * c.q0, c.q3, c.q4);
            BiquadCoeffs high = coefficients(c.q0, -2 * c.q0, c.q3, c.q4);
            const float mix[2][2] = {{1, -1}, {-1, 1}};
            ClassicLanes lanes;
            setupClassicLanes(lanes, low, high, mix, 1);
            ASSERT_TRUE(lanes.pairForm);
            // The case sits in the left channel and the right one holds its negation.
            ClassicHistory start;
            for (int k = 0; k < 4; ++k) {
                double s = k & 1 ? -1 : 1;
                start.x1[k] = s * c.x1;
                start.x2[k] = s * c.x2;
                start.y1[k] = s * c.y1;
                start.y2[k] = s * c.y2;
            }
            const double input[2] = {c.x, -c.x};
            double fast[4], plain[4];
            ClassicHistory hf = start, hp = start;
            classicSections(path, lanes, hf, input, fast, 1);
            classicSections(KernelPath::plain, lanes, hp, input, plain, 1);
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(sameValue(fast[k], plain[k])) << "lane " << k << ": fast " << std::hexfloat << fast[k]
                                                          << " plain " << plain[k];
                EXPECT_TRUE(sameValue(hf.y1[k], hp.y1[k]) && sameValue(hf.y2[k], hp.y2[k]) &&
                            sameValue(hf.x1[k], hp.x1[k]) && sameValue(hf.x2[k], hp.x2[k]))
                    << "history of lane " << k;
            }
        }
    }
}

// The plain results of the first cases, as the x87 model defines them.
TEST(ClassicFast, TieCasesRoundAsTheLongDoubleModelSays)
{
    const double expected[] = {1, 1, 1 + 0x1p-52};  // the second not the correctly rounded 1 + 2^-52
    for (int i = 0; i < 3; ++i) {
        const SectionCase& c = sectionCases[i];
        BiquadCoeffs low = coefficients(c.q0, 2 * c.q0, c.q3, c.q4);
        BiquadHistory h{c.x1, c.x2, c.y1, c.y2};
        EXPECT_EQ(biquadStep(low, h, c.x), expected[i]) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Hard cases of the middle bands and outputs, through the remix stage from given bands.

struct RemixCase {
    const char* what;
    double in[2];
    double band[4];  // lowL, lowR, highL, highR
};

const RemixCase remixCases[] = {
    {"tie in the middle band", {1, 1}, {-0x1p-53, 0x1p-53, 0, 0}},
    {"just off a tie", {1, 1}, {-0x1p-53, -0x1p-53 - 0x1p-106, -0x1p-120, 0x1p-120}},
    {"cancellation", {1e16, 3}, {1e16, 3, 0, 0}},
    {"cancellation to a rest", {1e16 + 2, 4}, {1e16, 2, 1e-3, 1e-30}},
    {"signed zeros", {-0.0, 0.0}, {0.0, -0.0, 0.0, -0.0}},
    {"all -0", {-0.0, -0.0}, {0.0, 0.0, 0.0, 0.0}},
    {"subnormal", {0x1p-1070, 0x1p-1060}, {0x1p-1074, 0, 0x1p-1072, 0}},
    {"tiny", {1e-300, 2e-300}, {3e-301, 1e-301, 1e-300, 0}},
    {"huge", {1e300, -1e300}, {1e299, 2e299, -3e299, 1e298}},
    {"overflow", {1.7e308, -1.7e308}, {-1.7e308, 1.7e308, 0, 0}},
    {"infinity", {inf, 1}, {0, 0, 0, 0}},
    {"infinities cancel", {inf, 1}, {inf, 0, 0, 0}},
    {"NaN", {nan, 1}, {0, 0, 0, 0}},
    {"ordinary", {1234.5, -777.25}, {100.125, -50.5, 3.0625, 0.75}},
};

TEST(ClassicFast, HardMiddleBandsAndOutputsMatch)
{
    const float mixes[][2][2] = {{{1, -1}, {-1, 1}}, {{1, -1}, {1, -1}}, {{1, -0.333333343f}, {-1, 0.333333343f}}};
    const float gains[] = {1, 10, 0.1f, 1.41253757f};
    for (KernelPath path : vectorPaths()) {
        SCOPED_TRACE(pathName(path));
        ClassicStats stats;
        for (const auto& mix : mixes) {
            for (float gain : gains) {
                BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
                ClassicLanes lanes;
                setupClassicLanes(lanes, low, high, mix, gain);
                // Every case as frame 0 and as frame 1 of a pair, next to an ordinary frame.
                for (const RemixCase& c : remixCases) {
                    SCOPED_TRACE(c.what);
                    const RemixCase& o = remixCases[sizeof remixCases / sizeof remixCases[0] - 1];
                    for (int order = 0; order < 2; ++order) {
                        const RemixCase& a = order ? o : c;
                        const RemixCase& b = order ? c : o;
                        double in[4] = {a.in[0], a.in[1], b.in[0], b.in[1]};
                        double bands[8];
                        std::memcpy(bands, a.band, sizeof a.band);
                        std::memcpy(bands + 4, b.band, sizeof b.band);
                        double mf[4], of[4], mp[4], op[4];
                        classicRemix(path, lanes, in, bands, mf, of, 2, &stats);
                        classicRemix(KernelPath::plain, lanes, in, bands, mp, op, 2, nullptr);
                        for (int i = 0; i < 4; ++i) {
                            EXPECT_TRUE(sameValue(mf[i], mp[i])) << "middle " << i << std::hexfloat << ": " << mf[i]
                                                                 << " vs " << mp[i];
                            EXPECT_TRUE(sameValue(of[i], op[i])) << "output " << i << std::hexfloat << ": " << of[i]
                                                                 << " vs " << op[i];
                        }
                    }
                }
            }
        }
        // The constructed cases reach the long double form (zeros settled as exact zeros).
        EXPECT_GT(stats.middlePlain, 0u);
        EXPECT_GT(stats.outputPlain, 0u);
        EXPECT_GT(stats.middleZero, 0u);
        EXPECT_GT(stats.outputZero, 0u);
    }
}

// Frames whose inputs and bands are all zeros and subnormals, as in a decay into silence,
// under every mix: signed zeros of every combination, mantissas of every width, and sums that
// reach 2^-1022. No interval certifies a subnormal result, so they take the exact sums or the
// long double form.
TEST(ClassicFast, SubnormalFramesMatchTheLongDoubleForm)
{
    const float mixes[][2][2] = {{{1, -1}, {-1, 1}}, {{1, -1}, {1, -1}}, {{1, -0.333333343f}, {-1, 0.333333343f}}};
    const float gains[] = {1, 1.41253757f};
    std::mt19937_64 random(1074);
    auto subnormal = [&random](int kind) {
        std::uint64_t bits = kind == 0 ? 0 : kind == 1 ? random() % 2048 : random() >> (kind == 2 ? 13 : 12 + random() % 52);
        bits |= random() % 2 ? 0x8000000000000000u : 0;
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    };
    constexpr std::size_t frames = 20000;
    for (KernelPath path : vectorPaths()) {
        SCOPED_TRACE(pathName(path));
        for (const auto& mix : mixes) {
            for (float gain : gains) {
                BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
                ClassicLanes lanes;
                setupClassicLanes(lanes, low, high, mix, gain);
                std::vector<double> in(2 * frames), bands(4 * frames);
                for (double& x : in) x = subnormal(random() % 2 ? 0 : int(random() % 4));
                for (double& x : bands) x = subnormal(int(random() % 4));
                std::vector<double> mf(2 * frames), of(2 * frames), mp(2 * frames), op(2 * frames);
                ClassicStats stats;
                classicRemix(path, lanes, in.data(), bands.data(), mf.data(), of.data(), frames, &stats);
                classicRemix(KernelPath::plain, lanes, in.data(), bands.data(), mp.data(), op.data(), frames, nullptr);
                Differences diff;
                for (std::size_t i = 0; i < 2 * frames; ++i) {
                    diff.check("middle", i, mf[i], mp[i]);
                    diff.check("output", i, of[i], op[i]);
                }
                EXPECT_EQ(diff.count, 0u);
                EXPECT_GT(stats.outputPlain, stats.outputValues / 4);
            }
        }
    }
}

// The fused loop's remix on the constructed cases: a pair it accepts (mask 15) has exactly the
// long double outputs; the hard cases are among those it leaves to the general remix.
TEST(ClassicFast, FusedRemixAcceptsOnlyExactOutputs)
{
    if (!kernelPathAvailable(KernelPath::avx2)) GTEST_SKIP() << "no AVX2: the fused loop is not tested here";
    const float mixes[][2][2] = {{{1, -1}, {-1, 1}}, {{1, -1}, {1, -1}}};
    const std::size_t count = sizeof remixCases / sizeof remixCases[0];
    int accepted = 0, left = 0;
    for (const auto& mix : mixes) {
        BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
        ClassicLanes lanes;
        setupClassicLanes(lanes, low, high, mix, 1);
        FusedConstants constants;
        setFusedConstants(constants, lanes);
        // Every case beside every other, in both places of a pair.
        std::vector<double> in, bands;
        for (std::size_t a = 0; a < count; ++a) {
            for (std::size_t b = 0; b < count; ++b) {
                for (const RemixCase* c : {&remixCases[a], &remixCases[b]}) {
                    in.insert(in.end(), c->in, c->in + 2);
                    bands.insert(bands.end(), c->band, c->band + 4);
                }
            }
        }
        const std::size_t pairs = in.size() / 4;
        std::vector<double> fast(in.size()), plain(in.size()), middle(in.size());
        std::vector<unsigned char> mask(pairs);
        zoltClassicFusedRemix(&constants, in.data(), bands.data(), pairs, fast.data(), mask.data());
        classicRemix(KernelPath::plain, lanes, in.data(), bands.data(), middle.data(), plain.data(), 2 * pairs, nullptr);
        Differences diff;
        for (std::size_t j = 0; j < pairs; ++j) {
            if (mask[j] != 15) {
                ++left;
                continue;
            }
            ++accepted;
            for (std::size_t i = 4 * j; i < 4 * j + 4; ++i) diff.check("output", i, fast[i], plain[i]);
        }
        EXPECT_EQ(diff.count, 0u);
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(left, 0);
}

// An odd frame count leaves a lone frame at the end of a block; it must come out as in a pair.
TEST(ClassicFast, OddCountsAndEveryBlockLength)
{
    std::mt19937_64 random(99);
    Design s = randomDesign(random);
    ClassicLanes lanes;
    setupClassicLanes(lanes, s.low, s.high, s.mix, s.gain);
    std::vector<double> input = randomSignal(random, 700, 16);
    std::vector<double> plain(input.size());
    ClassicHistory hp;
    classicFrames(KernelPath::plain, lanes, hp, input.data(), plain.data(), 700, nullptr);
    for (KernelPath path : vectorPaths()) {
        SCOPED_TRACE(pathName(path));
        for (std::size_t block : {1u, 2u, 3u, 31u, 32u, 33u, 255u, 256u, 257u, 700u}) {
            std::vector<double> fast(input.size());
            ClassicHistory hf;
            for (std::size_t done = 0; done < 700; done += block)
                classicFrames(path, lanes, hf, input.data() + 2 * done, fast.data() + 2 * done,
                              std::min<std::size_t>(block, 700 - done), nullptr);
            Differences diff;
            for (std::size_t i = 0; i < input.size(); ++i) diff.check("output", i, fast[i], plain[i]);
            EXPECT_EQ(diff.count, 0u) << "block " << block;
        }
    }
}

// A long run of digital silence after a signal: the sections decay into subnormal values and
// zeros, and the outputs stay identical.
TEST(ClassicFast, DecayIntoSilence)
{
    std::mt19937_64 random(5);
    BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
    const float mix[2][2] = {{1, -1}, {-1, 1}};
    std::vector<double> input = randomSignal(random, 2000, 16);
    input.resize(2 * 200000, 0.0);
    {
        ClassicLanes lanes;
        setupClassicLanes(lanes, low, high, mix, 1);
        std::vector<double> plain(input.size());
        ClassicHistory hp;
        classicFrames(KernelPath::plain, lanes, hp, input.data(), plain.data(), input.size() / 2, nullptr);
        for (KernelPath path : vectorPaths()) {
            SCOPED_TRACE(pathName(path));
            std::vector<double> fast(input.size());
            ClassicHistory hf;
            ClassicStats stats;
            classicFrames(path, lanes, hf, input.data(), fast.data(), input.size() / 2, &stats);
            Differences diff;
            for (std::size_t i = 0; i < input.size(); ++i) diff.check("output", i, fast[i], plain[i]);
            EXPECT_EQ(diff.count, 0u);
            // The silence ends in a repeating state (here the sections' fixed point); only the
            // decay before it reaches the long double form.
            EXPECT_GT(stats.repeatedFrames, input.size() / 4);
            EXPECT_GT(stats.outputPlain, 0u);
            EXPECT_LT(stats.outputPlain, stats.outputValues / 20);
        }
    }
}

// Blocks of one repeated input value from a state that two steps return to: a cycle of two
// (q3 = 0, q4 = -1 makes y = y2 under zero input) and a fixed point, in blocks of odd and even
// lengths, which must continue the cycle in the right phase; one differing input bit or
// state bit breaks the repetition.
TEST(ClassicFast, RepeatingStatesMatch)
{
    struct Case {
        const char* what;
        long double q3, q4;
        double y1, y2, in;
    };
    const Case cases[] = {
        {"cycle of two", 0, -1, 0x1.8p-1070, -0x1p-1073, 0.0},
        {"cycle of two, -0 in", 0, -1, 3.25, -1.5, -0.0},
        {"fixed point", 0, -1, 0x1p-1074, 0x1p-1074, 0.0},
        {"a slow decay, no repetition", -1.9L, 0.9999L, 1, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BiquadCoeffs low = coefficients(0.125L, 0.25L, c.q3, c.q4);
        BiquadCoeffs high = coefficients(0.125L, -0.25L, c.q3, c.q4);
        for (float gain : {1.0f, 1.41253757f}) {
            const float mix[2][2] = {{1, -1}, {-1, 1}};
            ClassicLanes lanes;
            setupClassicLanes(lanes, low, high, mix, gain);
            ClassicHistory start;
            for (int k = 0; k < 4; ++k) {
                start.x1[k] = start.x2[k] = c.in;
                start.y1[k] = k & 1 ? -c.y1 : c.y1;
                start.y2[k] = c.y2;
            }
            std::vector<double> input(2 * 2000, c.in);
            input[2 * 1500 + 1] = 0x1p-1074;  // one frame that differs
            std::vector<double> plain(input.size());
            ClassicHistory hp = start;
            classicFrames(KernelPath::plain, lanes, hp, input.data(), plain.data(), 2000, nullptr);
            for (KernelPath path : vectorPaths()) {
                SCOPED_TRACE(pathName(path));
                std::vector<double> fast(input.size());
                ClassicHistory hf = start;
                ClassicStats stats;
                for (std::size_t done = 0, i = 0; done < 2000; ++i) {
                    std::size_t n = std::min<std::size_t>(2000 - done, i % 2 ? 5 : 256);
                    classicFrames(path, lanes, hf, input.data() + 2 * done, fast.data() + 2 * done, n, &stats);
                    done += n;
                }
                Differences diff;
                for (std::size_t i = 0; i < input.size(); ++i) diff.check("output", i, fast[i], plain[i]);
                for (int k = 0; k < 4; ++k) {
                    diff.check("history y1", k, hf.y1[k], hp.y1[k]);
                    diff.check("history y2", k, hf.y2[k], hp.y2[k]);
                }
                EXPECT_EQ(diff.count, 0u);
                if (c.q3 == 0) EXPECT_GT(stats.repeatedFrames, 1000u);
                else EXPECT_EQ(stats.repeatedFrames, 0u);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The acceptance test itself (baseline lanes): the gap below a power of two is half the gap
// above it, zero, subnormal and non-finite results never pass.

// The kernels' magnitudes always start from tinyMagnitude.
int certifiedLane(double r, double h, double magnitude)
{
    using X = lanes::Exact<lanes::Sse2>;
    auto v = [](double x) { return lanes::Sse2::set1(x); };
    return X::certified(v(r), v(std::fabs(h)), v(magnitude + lanes::tinyMagnitude)) & 1;
}

TEST(ClassicFast, AcceptanceTestAtPowersOfTwoAndEdges)
{
    for (double h : {1.0, 0x1p-500, 0x1p700, -1.0, -0x1p-900}) {
        SCOPED_TRACE(h);
        const double below = std::fabs(h) * 0x1p-54, above = std::fabs(h) * 0x1p-53;  // half gaps
        const double m = 8;  // 2^-64 * 8 = 2^-61 relative to 1
        const double b = std::fabs(h) * m * 0x1p-64;
        double toward = h > 0 ? -1 : 1;  // the side of the smaller gap
        EXPECT_EQ(certifiedLane(toward * (below - 2 * b), h, std::fabs(h) * m), 1);
        EXPECT_EQ(certifiedLane(toward * (below - b / 2), h, std::fabs(h) * m), 0);
        // Away from zero the gap is the full one, but the test stays with the smaller.
        EXPECT_EQ(certifiedLane(-toward * (below - 2 * b), h, std::fabs(h) * m), 1);
        EXPECT_EQ(certifiedLane(-toward * (above - 2 * b), h, std::fabs(h) * m), 0);
    }
    // A value just above a power of two has the full gap on both sides.
    const double h = 1 + 0x1p-52;
    EXPECT_EQ(certifiedLane(-(0x1p-53 - 0x1p-60), h, 1), 1);
    EXPECT_EQ(certifiedLane(0x1p-53 - 0x1p-60, h, 1), 1);
    EXPECT_EQ(certifiedLane(0x1p-53 - 0x1p-70, h, 1), 0);
    EXPECT_EQ(certifiedLane(0x1p-53, h, 0), 0);  // exactly on a midpoint
    // Results that are zero, subnormal, tiny, infinite or NaN.
    for (double bad : {0.0, -0.0, 0x1p-1074, 0x1p-1030, 0x1p-960, inf, -inf, nan})
        EXPECT_EQ(certifiedLane(0, bad, std::fabs(bad)), 0) << bad;
    EXPECT_EQ(certifiedLane(nan, 1, 1), 0);
    EXPECT_EQ(certifiedLane(0, 1, nan), 0);
    EXPECT_EQ(certifiedLane(0, 1, inf), 0);
}

// ---------------------------------------------------------------------------------------------
// The vector conversions to and from 16-bit PCM against the one-sample conversions.

TEST(ClassicFast, SixteenBitBlockDecodingMatchesTheCodecOnEveryPattern)
{
    if (!kernelPathAvailable(KernelPath::avx2)) GTEST_SKIP() << "no AVX2";
    const std::size_t count = 65536 + 7;  // every pattern, and a tail
    std::vector<unsigned char> bytes(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[2 * i] = std::uint8_t(i);
        bytes[2 * i + 1] = std::uint8_t(i >> 8);
    }
    std::vector<double> block(count), single(count);
    decodePcm16With(KernelPath::avx2, bytes.data(), count, block.data());
    for (std::size_t i = 0; i < count; ++i) single[i] = decodeSample<SampleEncoding::pcm16>(bytes.data() + 2 * i);
    EXPECT_EQ(0, std::memcmp(block.data(), single.data(), count * sizeof(double)));
}

TEST(ClassicFast, SixteenBitBlockConversionMatchesTheCodec)
{
    std::vector<double> values = {0.0,   -0.0,     0.5,      -0.5,    1.5,      -1.5,   32766.9, 32767,   32767.5,
                                  32768, 1e300,    inf,      -32767.9, -32768, -32768.5, -32769, -1e300, -inf,
                                  nan,   -nan,     0x1p-1074, 12345.678, -9876.5, 3};
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> wide(-40000, 40000);
    for (int i = 0; i < 100000; ++i) values.push_back(wide(random));
    values.push_back(-7.5);  // a tail for both widths
    std::vector<unsigned char> block(2 * values.size()), single(2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) encodeSample<SampleEncoding::pcm16>(values[i], single.data() + 2 * i);
    for (KernelPath path : vectorPaths()) {
        encodePcm16With(path, values.data(), values.size(), block.data());
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(block[2 * i] | block[2 * i + 1] << 8, single[2 * i] | single[2 * i + 1] << 8)
                << pathName(path) << " value " << values[i];
    }
}

// ---------------------------------------------------------------------------------------------
// The AVX2 24-bit conversions against the one-sample ones.

TEST(ClassicFast, TwentyFourBitBlockDecodingMatchesTheCodecOnEveryPattern)
{
    if (!kernelPathAvailable(KernelPath::avx2)) GTEST_SKIP() << "no AVX2";
    // Every 24-bit pattern, in chunks, at an odd count so that the tail loop runs too.
    const std::size_t chunk = (1 << 20) + 5;
    std::vector<unsigned char> bytes(3 * chunk);
    std::vector<double> block(chunk), single(chunk);
    std::vector<float> floats(chunk);
    for (std::uint32_t start = 0; start < (1u << 24); start += chunk) {
        for (std::size_t i = 0; i < chunk; ++i) {
            std::uint32_t v = (start + std::uint32_t(i)) & 0xffffff;
            bytes[3 * i] = std::uint8_t(v);
            bytes[3 * i + 1] = std::uint8_t(v >> 8);
            bytes[3 * i + 2] = std::uint8_t(v >> 16);
        }
        decodePcm24With(KernelPath::avx2, bytes.data(), chunk, block.data());
        for (std::size_t i = 0; i < chunk; ++i) single[i] = decodeSample<SampleEncoding::pcm24>(bytes.data() + 3 * i);
        ASSERT_EQ(0, std::memcmp(block.data(), single.data(), chunk * sizeof(double))) << "chunk at " << start;
        // And as floats, for the mask engine's intake.
        decodePcm24FloatsWith(KernelPath::avx2, bytes.data(), chunk, floats.data());
        for (std::size_t i = 0; i < chunk; ++i) ASSERT_EQ(double(floats[i]), single[i]) << "at " << start + i;
    }
}

TEST(ClassicFast, TwentyFourBitBlockEncodingMatchesTheCodec)
{
    if (!kernelPathAvailable(KernelPath::avx2)) GTEST_SKIP() << "no AVX2";
    auto plainBytes = [](double v) {
        unsigned char b[3];
        encodeSample<SampleEncoding::pcm24>(v, b);
        return std::uint32_t(b[0] | b[1] << 8 | b[2] << 16);
    };
    // Negative values within 2^-30 of a whole number, where the sum with 2^24 rounded once to
    // double may truncate differently from the extended type's sum rounded twice.
    std::vector<double> hard;
    for (double k : {0.0, 1.0, 2.0, 3.0, 100.0, 4095.0, 65535.0, 1048575.0, 8388607.0})
        for (double d : {0x1p-31, 0x1p-30 + 0x1p-50, 0x1p-30, 0x1p-30 - 0x1p-42, 0x1p-40, 0x1p-41, 0x1p-60, 0x1p-1000})
            for (double sign : {1.0, -1.0}) hard.push_back(-k + sign * d);
    // Each in a group of its own among easy values: the group must go to the one-sample form
    // wherever the double sum would give other bytes.
    int doubleFormDiffers = 0;
    for (double v : hard) {
        double group[8] = {-1000.25, 3.5, -7, 8388607, -0.75, 12.5, -2, v};
        unsigned char bytes[24];
        CodecStats stats;
        encodePcm24With(KernelPath::avx2, group, 8, bytes, &stats);
        for (int j = 0; j < 8; ++j) ASSERT_EQ(bytes[3 * j] | bytes[3 * j + 1] << 8 | bytes[3 * j + 2] << 16, plainBytes(group[j])) << v;
        if ((std::uint32_t(std::int32_t(v + 16777216)) & 0xffffff) != plainBytes(v)) {
            ++doubleFormDiffers;
            EXPECT_EQ(stats.plainGroups, 1u) << v;
        }
    }
    EXPECT_GE(doubleFormDiffers, 4);  // the hazard is real

    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 8388606.9, 8388607, 8388607.5, 8388608, 1e300,
                                  inf, -8388607.9, -8388608, -8388608.5, -8388609, -1e300, -inf, nan, -nan,
                                  0x1p-1074, -0x1p-1074, -0x1p-1022, 12345.678, -9876.5, 3, -3};
    values.resize(32, -1);
    // Audio-like values first, then whole numbers and values a random small step off them.
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> wide(-9e6, 9e6);
    std::uniform_int_distribution<int> whole(-8388608, 8388607), shift(20, 80);
    const std::size_t wideCount = 1000000;
    for (std::size_t i = 0; i < wideCount; ++i) values.push_back(wide(random));
    for (int i = 0; i < 1000000; ++i) {
        double k = whole(random);
        values.push_back(i % 4 == 0 ? k : k + (i % 2 ? 1 : -1) * std::ldexp(1.0, -shift(random)));
    }
    values.push_back(-0.5);  // a tail
    std::vector<unsigned char> block(3 * values.size()), single(3 * values.size());
    CodecStats stats, wideStats;
    encodePcm24With(KernelPath::avx2, values.data(), values.size(), block.data(), &stats);
    for (std::size_t i = 0; i < values.size(); ++i) encodeSample<SampleEncoding::pcm24>(values[i], single.data() + 3 * i);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(0, std::memcmp(block.data() + 3 * i, single.data() + 3 * i, 3)) << "value " << values[i];
    EXPECT_EQ(stats.vectorGroups, values.size() / 8);
    EXPECT_GT(stats.plainGroups, 1000u);  // the values just off whole numbers
    encodePcm24With(KernelPath::avx2, values.data() + 32, wideCount, block.data(), &wideStats);
    EXPECT_LT(wideStats.plainGroups, wideCount / 8 / 1000);
}

}  // namespace
