// The vector paths of fftInPlace against the reference form, bit for bit.
//
// Every path must give the reference's bits for every input. Random buffers of many kinds
// probe the ordinary arithmetic; constructed buffers put a butterfly's double result exactly on
// a float rounding midpoint where the long double result is not one, the one case where
// rounding the double to float gives a different answer, and check through the statistics that
// such butterflies really went the long double way.

#include "spectral/fft.h"
#include "kernels/dispatch.h"
#include "kernels/x86_64/fft_shared.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::uint32_t bitsOf(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

float fromBits(std::uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Equal bits, or both NaN: x87 and SSE carry NaN payloads differently, so NaNs count as a class.
bool sameValue(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return bitsOf(a) == bitsOf(b);
}

// The index of the first differing value, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (!sameValue(a[i], b[i])) return long(i);
    }
    return -1;
}

enum class Kind {
    uniform,      // (-1, 1)
    audio,        // 16-bit sample values scaled by 1/65536: short significands
    smallInts,    // integers -8..8: many exact zeros, sums and short products
    anyExponent,  // random sign, exponent and significand over the whole finite range
    tiny,         // subnormals and values near FLT_MIN
    huge,         // near FLT_MAX: overflow to infinity and inf - inf
    signedZeros,  // +-0 with a few +-1 and +-0.5
    specials,     // ordinary values with infinities and NaNs sprinkled in
    sparse,       // mostly zero, a few values of any size
};

const Kind kAllKinds[] = {Kind::uniform, Kind::audio,  Kind::smallInts,
                          Kind::anyExponent, Kind::tiny, Kind::huge,
                          Kind::signedZeros, Kind::specials, Kind::sparse};

float anyFinite(std::mt19937& rng)
{
    std::uniform_int_distribution<std::uint32_t> sign(0, 1), exponent(0, 254), mantissa(0, 0x7FFFFF);
    return fromBits((sign(rng) << 31) | (exponent(rng) << 23) | mantissa(rng));
}

std::vector<float> randomBuffer(int n, Kind kind, unsigned seed)
{
    std::mt19937 rng(seed * 7919u + unsigned(kind) * 104729u + unsigned(n));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> sample(-32768, 32767), small(-8, 8), pick(0, 99);
    std::vector<float> x(2 * size_t(n));
    for (float& v : x) {
        switch (kind) {
        case Kind::uniform:
            v = unit(rng);
            break;
        case Kind::audio:
            v = float(sample(rng)) / 65536.0f;
            break;
        case Kind::smallInts:
            v = float(small(rng));
            break;
        case Kind::anyExponent:
            v = anyFinite(rng);
            break;
        case Kind::tiny: {
            std::uniform_int_distribution<std::uint32_t> bits(0, 0x01FFFFFF);
            v = fromBits(bits(rng) | (pick(rng) < 50 ? 0x80000000u : 0u));
            break;
        }
        case Kind::huge:
            v = unit(rng) * 3.0e38f;
            break;
        case Kind::signedZeros: {
            const float choices[] = {0.0f, -0.0f, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f};
            v = choices[pick(rng) % 8];
            break;
        }
        case Kind::specials: {
            int p = pick(rng);
            v = p == 0 ? INFINITY : p == 1 ? -INFINITY : p == 2 ? NAN : unit(rng);
            break;
        }
        case Kind::sparse:
            v = pick(rng) < 3 ? anyFinite(rng) : 0.0f;
            break;
        }
    }
    return x;
}

const char* pathNameOf(KernelPath path)
{
    switch (path) {
    case KernelPath::plain: return "plain";
    case KernelPath::sse2: return "sse2";
    case KernelPath::avx2: return "avx2";
    case KernelPath::avx512: return "avx512";
    }
    return "?";
}

class FftPathTest : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        if (!kernelPathAvailable(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the " << pathName(GetParam())
                         << " path (AVX2 needs FMA, AVX-512 needs F, DQ and VL, and both operating system support); "
                            "that path is NOT tested here";
        }
    }

    static const char* pathName(KernelPath path) { return pathNameOf(path); }

    // Runs the path and the reference on copies of x; true if every value agrees.
    static ::testing::AssertionResult sameAsPlain(const std::vector<float>& x, int n, int sign,
                                                  FftStats* stats)
    {
        std::vector<float> want = x;
        std::vector<float> got = x;
        fftInPlacePlain(want.data(), n, sign);
        fftInPlaceWith(GetParam(), got.data(), n, sign, stats);
        long i = firstDifference(want, got);
        if (i < 0) return ::testing::AssertionSuccess();
        char text[160];
        std::snprintf(text, sizeof text, "n %d sign %d: value %ld is %a (bits %08x), reference %a (bits %08x)",
                      n, sign, i, double(got[size_t(i)]), bitsOf(got[size_t(i)]),
                      double(want[size_t(i)]), bitsOf(want[size_t(i)]));
        return ::testing::AssertionFailure() << text;
    }
};

// Over three million random points per path: every size the paths handle differently (the
// smallest blocks, the sizes below and above the one where the loop order changes, the sizes
// whose twiddles are held all at once and those taken a chunk at a time), both directions,
// every kind of value.
TEST_P(FftPathTest, RandomBuffersGiveTheReferenceBits)
{
    long long points = 0;
    FftStats stats;
    for (int n = 16; n <= 65536; n *= 2) {
        int seeds = n == 16384 ? 4 : 1;
        for (Kind kind : kAllKinds) {
            for (int sign : {-1, 1}) {
                for (int seed = 0; seed < seeds; ++seed) {
                    std::vector<float> x = randomBuffer(n, kind, unsigned(seed));
                    ASSERT_TRUE(sameAsPlain(x, n, sign, &stats)) << "kind " << int(kind) << " seed " << seed;
                    points += n;
                }
            }
        }
    }
    EXPECT_GE(points, 1000000);
    // Subnormal inputs make results below FLT_MIN, which always go the long double way; and
    // every size from 16 up has a twiddle step whose double result is a midpoint (stage 8,
    // step 4), so both counters must have moved.
    EXPECT_GT(stats.longDoubleButterflies, 0);
    EXPECT_GT(stats.longDoubleTwiddles, 0);
    std::printf("[ %s ] %lld random complex points; long double butterflies %lld, twiddle steps %lld\n",
                pathName(GetParam()), points, stats.longDoubleButterflies, stats.longDoubleTwiddles);
    RecordProperty("randomPoints", std::to_string(points));
    RecordProperty("longDoubleButterflies", std::to_string(stats.longDoubleButterflies));
}

// The twiddles of stage L by the recurrence, as the reference forms them.
std::vector<float> stageTwiddles(int L, int sign)
{
    float theta = float((long double)3.141592653589 / L);
    float cs = float(std::cos(double(theta)));
    float sn = float(sign * (long double)std::sin(double(theta)));
    std::vector<float> w(2 * size_t(L));
    float wr = 1, wi = 0;
    for (int t = 0; t < L; ++t) {
        w[2 * t] = wr;
        w[2 * t + 1] = wi;
        float a = float((long double)wr * cs - (long double)wi * sn);
        float b = float((long double)wr * sn + (long double)wi * cs);
        wr = a;
        wi = b;
    }
    return w;
}

int bitLength(std::uint64_t v)
{
    int bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

// The odd part of the significand of a nonzero finite float.
std::uint32_t oddSignificand(float x)
{
    std::uint32_t u = bitsOf(x) & 0x7FFFFFFF;
    std::uint32_t s = (u & 0x7FFFFF) | ((u >> 23) ? 0x800000u : 0u);
    while (!(s & 1)) s >>= 1;
    return s;
}

struct HardCase {
    int t;        // the butterfly of stage L (block 0) that is hard
    float re;     // the value that every bottom point of block 0 holds when stage L starts
    float im;
};

// A value a for which tr = wr * a.re - wi * a.im of twiddle t is hard: one product has exactly
// 25 significant bits (a float rounding midpoint, so odd * odd with 25 bits), the other is
// about 2^-58 of it. Then the double of the difference is the midpoint itself, while the long
// double keeps the small product and rounds away from the midpoint; the sign of the small
// product is chosen so that this direction is not the one ties-to-even would take.
bool findHardCase(const std::vector<float>& w, int L, HardCase& out)
{
    for (int t = 1; t < L; ++t) {
        float wr = w[2 * t], wi = w[2 * t + 1];
        for (int mainIsWr = 1; mainIsWr >= 0; --mainIsWr) {
            float big = mainIsWr ? wr : wi;
            float other = mainIsWr ? wi : wr;
            if (big == 0 || other == 0) continue;
            std::uint32_t odd = oddSignificand(big);
            for (std::uint32_t factor = 3; factor < 256; factor += 2) {
                if (bitLength(std::uint64_t(odd) * factor) != 25) continue;
                double product = double(big) * factor;
                int e = int(std::floor(std::log2(std::fabs(product / other)))) - 58;
                for (float sign : {1.0f, -1.0f}) {
                    float small = sign * std::ldexp(1.0f, e);
                    float re = mainIsWr ? float(factor) : small;
                    float im = mainIsWr ? small : float(factor);
                    double viaDouble = double(wr) * re - double(wi) * im;
                    float naive = float(viaDouble);
                    float exact = float((long double)wr * re - (long double)wi * im);
                    if (naive != exact) {
                        out = {t, re, im};
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

// For every stage of several sizes, both directions: an input whose stage-L butterfly is hard
// in the sense above. A single point at n / 2L lands at point L after the bit reversal, and the
// earlier stages spread it unchanged over points L .. 2L - 1, the bottom points of block 0;
// one at the reversal of 3L does the same in block 1, the second block of the paths' groups
// that span two blocks.
TEST_P(FftPathTest, ConstructedMidpointsGoTheLongDoubleWay)
{
    int cases = 0;
    long long hardButterflies = 0;
    for (int n : {16, 64, 512, 1024, 4096, 16384, 32768}) {
        const int bits = int(std::log2(double(n)));
        auto reversed = [bits](int i) {
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
            return r;
        };
        for (int sign : {-1, 1}) {
            for (int L = 2; L < n; L *= 2) {
                std::vector<float> w = stageTwiddles(L, sign);
                HardCase hard;
                ASSERT_TRUE(findHardCase(w, L, hard)) << "n " << n << " L " << L;
                for (int block = 0; block < 2 && (block + 1) * 2 * L <= n; ++block) {
                    std::vector<float> x(2 * size_t(n), 0.0f);
                    const size_t at = size_t(reversed((2 * block + 1) * L));
                    x[2 * at] = hard.re;
                    x[2 * at + 1] = hard.im;

                    FftStats stats;
                    ASSERT_TRUE(sameAsPlain(x, n, sign, &stats))
                        << "stage " << L << " twiddle " << hard.t << " block " << block;
                    EXPECT_GT(stats.longDoubleButterflies, 0)
                        << "n " << n << " sign " << sign << " stage " << L << " block " << block;
                    hardButterflies += stats.longDoubleButterflies;
                    ++cases;
                }
            }
        }
    }
    std::printf("[ %s ] %d constructed midpoint cases, %lld butterflies done in long double\n",
                pathName(GetParam()), cases, hardButterflies);
    RecordProperty("constructedCases", std::to_string(cases));
}

// The construction's premise, checked on the reference form: the hard butterfly's bottom point
// holds the chosen value when its stage starts. A transform of n = 2L runs stage L last, so
// the bottom point after the transform is u - t with u = 0: exactly -tr, -ti.
TEST(FftConstruction, HardValueReachesItsStageUnchanged)
{
    for (int sign : {-1, 1}) {
        for (int L = 2; L <= 4096; L *= 2) {
            int n = 2 * L;
            std::vector<float> w = stageTwiddles(L, sign);
            HardCase hard;
            ASSERT_TRUE(findHardCase(w, L, hard));
            std::vector<float> x(2 * size_t(n), 0.0f);
            x[2] = hard.re;  // n / 2L = 1
            x[3] = hard.im;
            fftInPlacePlain(x.data(), n, sign);
            float wr = w[2 * hard.t], wi = w[2 * hard.t + 1];
            float tr = float((long double)wr * hard.re - (long double)wi * hard.im);
            float ti = float((long double)wi * hard.re + (long double)wr * hard.im);
            EXPECT_EQ(bitsOf(x[2 * size_t(L + hard.t)]), bitsOf(-tr)) << "L " << L;
            EXPECT_EQ(bitsOf(x[2 * size_t(L + hard.t) + 1]), bitsOf(-ti)) << "L " << L;
        }
    }
}

// Butterflies whose tr = wr * re - wi * im lies below FLT_MIN and rounds to another float
// through double than through long double, although the double is no float rounding midpoint
// in the sense of the normal grid. Below FLT_MIN the float grid is 2^-149, its midpoints odd
// multiples of 2^-150. Near 2^-127 a double keeps bits down to 2^-179 and a long double down to
// 2^-190; when the exact value is such a midpoint plus an offset between half of each of those,
// the double is the midpoint itself and rounds to even, while the long double rounds by the
// offset's sign, here the other way. An offset that fine needs a twiddle part below 2^-8
// (wr near t = L/2, wi near t = 0 of the long stages) times a part of the point near FLT_MIN.
// Found by a search over the twiddles the reference recurrence forms, every stage from 8 up has
// such values; stage 4 has none (its wr at t = 2 is 0), stage 2 (sn exactly +-1, so only cs * re
// has fine bits) a rare few. The single point at n / 2L reaches points L .. 2L - 1 unchanged,
// as in ConstructedMidpointsGoTheLongDoubleWay, and the stages after L copy block 0 on, so
// output L + t is -tr whatever n. The sizes take every loop of the paths: the fused first
// stages, stages of four and of eight butterflies to a group, blocks inner and outer, the last
// stage, and twiddles a chunk at a time (32768 points).
struct TinyCase {
    int n;
    int sign;
    int L;
    int t;
    float re;
    float im;
};

const TinyCase kTinyCases[] = {
    {16, 1, 2, 1, 0x1.05cf7p-124f, 0x1.00000cp-127f},
    {64, -1, 2, 1, 0x1.05cf7p-124f, -0x1.00000cp-127f},
    {16, -1, 8, 4, 0x1.00001ap-126f, 0x1.3aff08p-128f},
    {64, 1, 16, 8, 0x1.00002ep-126f, -0x1.05918p-127f},
    {1024, -1, 512, 256, 0x1.000142p-126f, 0x1.4e6bfp-127f},
    {4096, 1, 2048, 1, 0x1.1454ep-128f, 0x1.000e7ap-126f},
    {32768, -1, 16384, 2, -0x1.f3a6ccp-127f, 0x1.00006ep-126f},
    {32768, 1, 8, 4, 0x1.00001ap-126f, -0x1.3aff08p-128f},
};

std::vector<float> tinyCaseInput(const TinyCase& c)
{
    std::vector<float> x(2 * size_t(c.n), 0.0f);
    x[2 * size_t(c.n / (2 * c.L))] = c.re;
    x[2 * size_t(c.n / (2 * c.L)) + 1] = c.im;
    return x;
}

// The premise of each case, on the reference form: only the tiny half of hardDouble sees the
// double, which rounds to another float than the long double, and the reference's output
// L + t holds the long double's -tr.
TEST(FftConstruction, TinyResultsRoundApartThroughDouble)
{
    for (const TinyCase& c : kTinyCases) {
        std::vector<float> w = stageTwiddles(c.L, c.sign);
        float wr = w[2 * size_t(c.t)], wi = w[2 * size_t(c.t) + 1];
        double viaDouble = double(wr) * c.re - double(wi) * c.im;
        float exact = float((long double)wr * c.re - (long double)wi * c.im);
        std::uint64_t bits;
        std::memcpy(&bits, &viaDouble, sizeof bits);
        EXPECT_NE(bits & 0x1FFFFFFF, 0x10000000u) << "n " << c.n << " L " << c.L;
        EXPECT_GT(std::fabs(viaDouble), 0.0) << "n " << c.n << " L " << c.L;
        EXPECT_LT(std::fabs(viaDouble), 0x1p-126) << "n " << c.n << " L " << c.L;
        EXPECT_TRUE(fftpaths::hardDouble(viaDouble)) << "n " << c.n << " L " << c.L;
        EXPECT_NE(bitsOf(float(viaDouble)), bitsOf(exact)) << "n " << c.n << " L " << c.L;

        std::vector<float> x = tinyCaseInput(c);
        fftInPlacePlain(x.data(), c.n, c.sign);
        EXPECT_EQ(bitsOf(x[2 * size_t(c.L + c.t)]), bitsOf(-exact)) << "n " << c.n << " L " << c.L;
    }
}

// Each path gives the reference's bits on those inputs, the constructed butterfly's group
// having gone the long double way: the stages before and after L rotate only zeros, so the
// groups counted are those of stage L with a result below FLT_MIN.
TEST_P(FftPathTest, ConstructedTinyResultsGoTheLongDoubleWay)
{
    for (const TinyCase& c : kTinyCases) {
        FftStats stats;
        EXPECT_TRUE(sameAsPlain(tinyCaseInput(c), c.n, c.sign, &stats)) << "stage " << c.L << " twiddle " << c.t;
        EXPECT_GT(stats.longDoubleButterflies, 0) << "n " << c.n << " sign " << c.sign << " stage " << c.L;
    }
}

// The AVX2 and AVX-512 recurrence lanes take no hard step, as they check for none: they run
// the stages from firstLaneStage up at up to backgroundMaxN points, and a stage's twiddles
// depend on nothing but its length and the sign. So every step of each of those recurrences,
// formed in double as the lanes form it, is neither a float rounding midpoint nor at or below
// FLT_MIN, and its float (what the lanes store and carry on) is the reference's twiddle.
// Stage 8, which the lanes leave to the scalar form, shows that the check would see a hard
// step.
TEST(FftConstruction, LaneStepsAreNeverHard)
{
    auto hardSteps = [](int L, int sign, long& steps) {
        fftpaths::Rotation r = fftpaths::stageRotation(L, sign);
        float wr = 1;
        float wi = 0;
        int hard = 0;
        for (int t = 1; t < L; ++t) {
            double re = double(wr) * r.cs - double(wi) * r.sn;
            double im = double(wr) * r.sn + double(wi) * r.cs;
            float wantRe = float((long double)wr * r.cs - (long double)wi * r.sn);
            float wantIm = float((long double)wr * r.sn + (long double)wi * r.cs);
            if (fftpaths::hardDouble(re) || fftpaths::hardDouble(im) || std::fabs(float(re)) <= FLT_MIN ||
                std::fabs(float(im)) <= FLT_MIN || bitsOf(float(re)) != bitsOf(wantRe) ||
                bitsOf(float(im)) != bitsOf(wantIm)) {
                ++hard;
            }
            wr = wantRe;
            wi = wantIm;
            ++steps;
        }
        return hard;
    };
    long steps = 0;
    for (int sign : {-1, 1}) {
        for (int L = fftpaths::firstLaneStage; L <= fftpaths::backgroundMaxN / 2; L *= 2) {
            EXPECT_EQ(hardSteps(L, sign, steps), 0) << "L " << L << " sign " << sign;
        }
        long ignored = 0;
        EXPECT_GT(hardSteps(8, sign, ignored), 0) << "sign " << sign;
    }
    EXPECT_GT(steps, long(fftpaths::backgroundMaxN));  // the last stage alone takes n/2 - 1 for each sign
}

// The AVX2 path's twiddle chain carries each step's double result d on as
// d * c - (d * c - d), c = 2^29 + 1, in place of double(float(d)); no step it runs is a tie
// (a float rounding midpoint) or has |d| <= FLT_MIN (LaneStepsAreNeverHard). So the split
// must round every other double of the float range as the conversion does: a million random
// ones of any exponent, and the values next to ties, to the edges of a binade and to FLT_MIN.
TEST(FftConstruction, SplitRoundsLikeTheConversionAwayFromTies)
{
    auto split = [](double d) {
        double scaled = d * (0x1p29 + 1);
        return scaled - (scaled - d);
    };
    auto fromBits64 = [](std::uint64_t u) {
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    };
    std::vector<double> values;
    std::mt19937_64 rng(20261226);
    for (int i = 0; i < 1000000; ++i) {
        std::uint64_t exponent = 1023 - 126 + rng() % 254;  // 2^-126 .. 2^127
        values.push_back(fromBits64((rng() & (1ull << 63)) | exponent << 52 | (rng() & ((1ull << 52) - 1))));
    }
    for (int e = -126; e <= 127; e += 7) {
        for (std::uint64_t top : {0ull, 1ull, 0x5A5A5Aull, 0x7FFFFFull}) {
            std::uint64_t base = std::uint64_t(1023 + e) << 52 | top << 29;
            for (std::uint64_t low : {0x0FFFFFFFull, 0x10000001ull, 0x1FFFFFFFull, 1ull, 0ull}) {
                values.push_back(fromBits64(base | low));
                values.push_back(-fromBits64(base | low));
            }
        }
    }
    values.push_back(0x1p-126);
    values.push_back(std::nextafter(0x1p-126, 1.0));
    int checked = 0;
    for (double d : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        if ((bits & 0x1FFFFFFF) == 0x10000000 || std::fabs(d) < 0x1p-126) continue;
        if (std::fabs(d) >= 0x1p128 - 0x1p103) continue;  // rounds to infinity as a float
        ASSERT_EQ(split(d), double(float(d))) << std::hexfloat << d;
        ++checked;
    }
    EXPECT_GT(checked, 1000000);
}
// Buffers that stay zero, or nearly, send many groups through the exact test after the quick
// screen (which cannot tell an exact zero from a tiny result); they must still match. A buffer
// of +0 alone is left as it is (counted), one -0 or one tiny value anywhere makes it transformed.
TEST_P(FftPathTest, SilenceAndImpulsesGiveTheReferenceBits)
{
    for (int n : {16, 256, 16384}) {
        for (int sign : {-1, 1}) {
            FftStats stats;
            std::vector<float> zeros(2 * size_t(n), 0.0f);
            EXPECT_TRUE(sameAsPlain(zeros, n, sign, &stats));
            EXPECT_EQ(stats.zeroBuffers, 1);
            std::vector<float> negativeZeros(2 * size_t(n), -0.0f);
            EXPECT_TRUE(sameAsPlain(negativeZeros, n, sign, &stats));
            for (int at : {0, 1, n / 2 - 1, n - 1}) {
                std::vector<float> x(2 * size_t(n), 0.0f);
                x[2 * size_t(at)] = 1.0f;
                EXPECT_TRUE(sameAsPlain(x, n, sign, &stats)) << "impulse at " << at;
                x[2 * size_t(at)] = FLT_TRUE_MIN;
                EXPECT_TRUE(sameAsPlain(x, n, sign, &stats)) << "subnormal impulse at " << at;
                x[2 * size_t(at)] = 0.0f;
                x[2 * size_t(at) + 1] = -0.0f;
                EXPECT_TRUE(sameAsPlain(x, n, sign, &stats)) << "one -0 at " << at;
            }
            EXPECT_EQ(stats.zeroBuffers, 1);
        }
    }
}

// A pair with a buffer of +0 in either place, or in both, transforms only the other.
TEST_P(FftPathTest, PairWithSilentBuffersGivesTheReferenceBits)
{
    for (int n : {16, 16384}) {
        const std::vector<float> zeros(2 * size_t(n), 0.0f);
        const std::vector<float> audio = randomBuffer(n, Kind::audio, 5);
        const std::vector<float>* pairs[][2] = {{&zeros, &audio}, {&audio, &zeros}, {&zeros, &zeros}};
        for (const auto& pair : pairs) {
            std::vector<float> first = *pair[0], second = *pair[1];
            std::vector<float> wantFirst = first, wantSecond = second;
            fftInPlacePlain(wantFirst.data(), n, -1);
            fftInPlacePlain(wantSecond.data(), n, -1);
            FftStats stats;
            fftPairInPlaceWith(GetParam(), first.data(), second.data(), n, -1, &stats);
            EXPECT_EQ(firstDifference(wantFirst, first), -1) << "first buffer, n " << n;
            EXPECT_EQ(firstDifference(wantSecond, second), -1) << "second buffer, n " << n;
            EXPECT_EQ(stats.zeroBuffers, (pair[0] == &zeros) + (pair[1] == &zeros));
        }
    }
}

// Sizes below 16 go to the reference form on every path.
TEST_P(FftPathTest, SmallSizesGiveTheReferenceBits)
{
    for (int n : {1, 2, 4, 8}) {
        for (int sign : {-1, 1}) {
            std::vector<float> x = randomBuffer(n, Kind::anyExponent, 3);
            EXPECT_TRUE(sameAsPlain(x, n, sign, nullptr));
        }
    }
}

// The pair transform gives each buffer the reference's bits: the second buffer runs on the
// twiddles the first left behind, so a fault there shows in the second only. The kinds are
// mixed so that either buffer may be the one with hard butterflies (tiny, specials), and
// 32768 points take the twiddles a chunk at a time.
TEST_P(FftPathTest, PairGivesEachBufferTheReferenceBits)
{
    const Kind pairs[][2] = {{Kind::audio, Kind::tiny},
                             {Kind::tiny, Kind::uniform},
                             {Kind::specials, Kind::anyExponent},
                             {Kind::signedZeros, Kind::sparse}};
    for (int n : {16, 2048, 16384, 32768}) {
        for (int sign : {-1, 1}) {
            for (const auto& kinds : pairs) {
                std::vector<float> first = randomBuffer(n, kinds[0], 21);
                std::vector<float> second = randomBuffer(n, kinds[1], 22);
                std::vector<float> wantFirst = first;
                std::vector<float> wantSecond = second;
                fftInPlacePlain(wantFirst.data(), n, sign);
                fftInPlacePlain(wantSecond.data(), n, sign);
                fftPairInPlaceWith(GetParam(), first.data(), second.data(), n, sign);
                EXPECT_EQ(firstDifference(wantFirst, first), -1)
                    << "first buffer, n " << n << " sign " << sign << " kind " << int(kinds[0]);
                EXPECT_EQ(firstDifference(wantSecond, second), -1)
                    << "second buffer, n " << n << " sign " << sign << " kind " << int(kinds[1]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, FftPathTest,
                         ::testing::Values(KernelPath::sse2, KernelPath::avx2, KernelPath::avx512),
                         [](const ::testing::TestParamInfo<KernelPath>& info) {
                             return std::string(pathNameOf(info.param));
                         });

// What the programs call: the fastest path (or the reference form in a plain build), with the
// reference's bits either way.
TEST(FftDispatch, FftInPlaceAndThePairGiveTheReferenceBits)
{
    EXPECT_TRUE(kernelPathAvailable(KernelPath::plain));
    EXPECT_TRUE(kernelPathAvailable(KernelPath::sse2));
    for (Kind kind : kAllKinds) {
        for (int sign : {-1, 1}) {
            std::vector<float> want = randomBuffer(16384, kind, 9);
            std::vector<float> got = want;
            fftInPlacePlain(want.data(), 16384, sign);
            fftInPlace(got.data(), 16384, sign);
            EXPECT_EQ(firstDifference(want, got), -1) << "kind " << int(kind) << " sign " << sign;
        }
    }
    std::vector<float> first = randomBuffer(16384, Kind::audio, 10);
    std::vector<float> second = randomBuffer(16384, Kind::uniform, 11);
    std::vector<float> wantFirst = first;
    std::vector<float> wantSecond = second;
    fftInPlacePlain(wantFirst.data(), 16384, -1);
    fftInPlacePlain(wantSecond.data(), 16384, -1);
    fftPairInPlace(first.data(), second.data(), 16384, -1);
    EXPECT_EQ(firstDifference(wantFirst, first), -1);
    EXPECT_EQ(firstDifference(wantSecond, second), -1);
    std::printf("[ dispatch ] fftInPlace runs the %s path\n", pathNameOf(fastestKernelPath()));
}

}  // namespace
