// separateCommonOnly against the long double form: the common spectrum bit for bit, on every
// vector path, with the counters showing which bins the screen left to the exact estimator.
#include "spectral/common_estimator.h"
#include "kernels/dispatch.h"
#include "tests/estimator_bins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrameBins = 16384;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Comparison {
  long long bins = 0;
  long long mismatches = 0;
  std::string firstMismatch;
};

// Runs path and the plain form on frames of the given bins (bin 0 a sentinel) and compares
// the common spectra; only the common spectrum is the path's promise. The path runs twice,
// with the counters and without, as the engine calls it: the two skip different work.
void compareFrames(KernelPath path, const std::vector<Bin>& bins, CommonScreenStats& stats,
                   Comparison& result, int frameBins = kFrameBins) {
  std::vector<float> a, b, plainCommon, fastCommon, fastA, fastB, uncountedCommon;
  for (size_t start = 0; start < bins.size(); start += frameBins - 1) {
    const int count = (int)std::min<size_t>(frameBins - 1, bins.size() - start);
    const int n = count + 1;
    a.assign(2 * n, 0.0f);
    b.assign(2 * n, 0.0f);
    a[0] = kNaN;
    a[1] = 5.0f;
    b[0] = kInf;
    b[1] = -0.0f;
    for (int k = 0; k < count; ++k) {
      a[2 * k + 2] = bins[start + k].ar;
      a[2 * k + 3] = bins[start + k].ai;
      b[2 * k + 2] = bins[start + k].br;
      b[2 * k + 3] = bins[start + k].bi;
    }
    fastA = a;
    fastB = b;
    plainCommon.assign(2 * n, -7.0f);
    fastCommon.assign(2 * n, -7.0f);
    uncountedCommon.assign(2 * n, -7.0f);
    separateCommonOnlyWith(path, fastA.data(), fastB.data(), fastCommon.data(), n, &stats);
    fastA = a;
    fastB = b;
    separateCommonOnlyWith(path, fastA.data(), fastB.data(), uncountedCommon.data(), n, nullptr);
    separateCommonPlain(a.data(), b.data(), plainCommon.data(), n);
    for (int i = 0; i < 2 * n; ++i) {
      if (sameFloat(plainCommon[i], fastCommon[i]) && sameFloat(plainCommon[i], uncountedCommon[i]))
        continue;
      if (result.mismatches++ == 0) {
        const Bin in = i < 2 ? Bin{0, 0, 0, 0} : bins[start + i / 2 - 1];
        char text[300];
        std::snprintf(text, sizeof text,
                      "bin %d (%a, %a) (%a, %a): plain %a, path %a, uncounted path %a", i / 2,
                      in.ar, in.ai, in.br, in.bi, plainCommon[i], fastCommon[i],
                      uncountedCommon[i]);
        result.firstMismatch = text;
      }
    }
    result.bins += count;
  }
}

// ---- Bin families -------------------------------------------------------------------------

using Gen = std::mt19937;

float uniformIn(Gen& g, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(g); }
int intIn(Gen& g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
float logUniform(Gen& g, float lowDecade, float highDecade) {
  return std::pow(10.0f, uniformIn(g, lowDecade, highDecade));
}
float normal(Gen& g) { return std::normal_distribution<float>(0.0f, 1.0f)(g); }
float ulpsAway(float x, int k) {
  for (; k > 0; --k) x = std::nextafter(x, kInf);
  for (; k < 0; ++k) x = std::nextafter(x, -kInf);
  return x;
}

// A windowed spectrum of music: a shared part and independent parts over several decades.
Bin correlatedBin(Gen& g) {
  static const float kSide[] = {1.0f, 0.5f, 0.1f, 1e-2f, 1e-3f, 1e-5f};
  const float level = logUniform(g, -9, 2);
  const float side = kSide[intIn(g, 0, 5)] * level;
  const float cr = normal(g) * level, ci = normal(g) * level;
  return {cr + side * normal(g), ci + side * normal(g), cr + side * normal(g), ci + side * normal(g)};
}

// Channels differing only in their last bits: the discriminant is rounding noise.
Bin nearIdenticalBin(Gen& g) {
  const float ar = normal(g) * logUniform(g, -20, 20), ai = normal(g) * logUniform(g, -20, 20);
  return {ar, ai, ulpsAway(ar, intIn(g, -3, 3)), ulpsAway(ai, intIn(g, -3, 3))};
}

// A mono file seen as stereo, zeros of either sign included.
Bin identicalBin(Gen& g) {
  static const float kZero[] = {0.0f, -0.0f};
  float ar = normal(g) * logUniform(g, -40, 38), ai = normal(g) * logUniform(g, -40, 38);
  if (intIn(g, 0, 3) == 0) ar = kZero[intIn(g, 0, 1)];
  if (intIn(g, 0, 3) == 0) ai = kZero[intIn(g, 0, 1)];
  Bin bin{ar, ai, ar, ai};
  // Equal as numbers, different zero signs.
  if (ar == 0 && intIn(g, 0, 1)) bin.br = -ar;
  if (ai == 0 && intIn(g, 0, 1)) bin.bi = -ai;
  return bin;
}

// B turned by 90 degrees from A, scaled, and a few ulps off: p nearly 0, -g - sqrt(d) cancels.
Bin perpendicularBin(Gen& g) {
  const float level = logUniform(g, -10, 10);
  const float ar = normal(g) * level, ai = normal(g) * level;
  const float scale = intIn(g, 0, 1) ? std::ldexp(1.0f, intIn(g, -8, 8)) : logUniform(g, -2, 2);
  const float sign = intIn(g, 0, 1) ? 1.0f : -1.0f;
  return {ar, ai, ulpsAway(-ai * scale * sign, intIn(g, -2, 2)),
          ulpsAway(ar * scale * sign, intIn(g, -2, 2))};
}

// B pointing against A: exactly -A (h = 0), -A scaled, or -A a few ulps off.
Bin oppositeBin(Gen& g) {
  const float level = logUniform(g, -10, 10);
  const float ar = normal(g) * level, ai = normal(g) * level;
  switch (intIn(g, 0, 2)) {
    case 0:
      return {ar, ai, -ar, -ai};
    case 1: {
      const float s = -logUniform(g, -3, 3);
      return {ar, ai, ar * s, ai * s};
    }
    default:
      return {ar, ai, ulpsAway(-ar, intIn(g, -2, 2)), ulpsAway(-ai, intIn(g, -2, 2))};
  }
}

// Near the bottom of the float range, subnormals included.
Bin tinyBin(Gen& g) {
  auto c = [&]() { return std::ldexp(normal(g), -intIn(g, 100, 148)); };
  if (intIn(g, 0, 2) == 0) {
    const float ar = c(), ai = c();
    return {ar, ai, ulpsAway(ar, intIn(g, -2, 2)), ulpsAway(ai, intIn(g, -2, 2))};
  }
  return {c(), c(), c(), c()};
}

// Near the top of the float range.
Bin hugeBin(Gen& g) {
  auto c = [&]() { return uniformIn(g, -1, 1) * std::numeric_limits<float>::max(); };
  const float ar = c(), ai = c();
  if (intIn(g, 0, 1)) return {ar, ai, ar * uniformIn(g, 0.5f, 1), ai * uniformIn(g, 0.5f, 1)};
  return {ar, ai, c(), c()};
}

// Components drawn from zeros of both signs and ordinary values; one channel often silent.
Bin zerosBin(Gen& g) {
  auto c = [&]() {
    switch (intIn(g, 0, 2)) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      default: return normal(g) * logUniform(g, -6, 3);
    }
  };
  if (intIn(g, 0, 3) == 0) {
    const float ar = normal(g), ai = normal(g);
    return {ar, ai, c() == 0 ? 0.0f : -0.0f, -0.0f};
  }
  return {c(), c(), c(), c()};
}

// Infinities, NaNs and the ends of the float range among ordinary values; sums not exact in
// double (channels 2^30 and more apart).
Bin specialBin(Gen& g) {
  static const float kSpecial[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                   -std::numeric_limits<float>::min(),
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(), kInf, -kInf, kNaN};
  if (intIn(g, 0, 1)) {
    const float big = normal(g) * logUniform(g, -10, 10);
    const float small = big * std::ldexp(1.0f + uniformIn(g, 0, 1), -intIn(g, 30, 60));
    Bin bin{big, normal(g), small, normal(g)};
    if (intIn(g, 0, 1)) std::swap(bin.ar, bin.br);
    return bin;
  }
  Bin bin{normal(g), normal(g), normal(g), normal(g)};
  float* component[4] = {&bin.ar, &bin.ai, &bin.br, &bin.bi};
  *component[intIn(g, 0, 3)] = kSpecial[intIn(g, 6, 8)];
  for (float* c : component)
    if (intIn(g, 0, 2) == 0) *c = kSpecial[intIn(g, 0, 8)];
  return bin;
}

// Any float bit pattern with exponents near one another.
Bin bitPatternBin(Gen& g) {
  const int e = intIn(g, 0, 254);
  auto component = [&]() {
    const int ce = std::max(0, std::min(254, e + intIn(g, -8, 8)));
    const uint32_t u = ((uint32_t)intIn(g, 0, 1) << 31) | ((uint32_t)ce << 23) |
                       (uint32_t)intIn(g, 0, (1 << 23) - 1);
    return floatOfBits(u);
  };
  return {component(), component(), component(), component()};
}

// Small integers: exact arithmetic, equal and opposite channels, exact zeros.
Bin integerBin(Gen& g) {
  return {(float)intIn(g, -8, 8), (float)intIn(g, -8, 8), (float)intIn(g, -8, 8),
          (float)intIn(g, -8, 8)};
}

struct Family {
  const char* name;
  Bin (*make)(Gen&);
  int count;
};

const Family kFamilies[] = {
    {"correlated", correlatedBin, 400000},  {"nearIdentical", nearIdenticalBin, 100000},
    {"identical", identicalBin, 100000},    {"perpendicular", perpendicularBin, 100000},
    {"opposite", oppositeBin, 100000},      {"tiny", tinyBin, 60000},
    {"huge", hugeBin, 60000},               {"zeros", zerosBin, 60000},
    {"special", specialBin, 60000},         {"bitPattern", bitPatternBin, 100000},
    {"integer", integerBin, 40000},
};

std::vector<Bin> makeBins(Bin (*make)(Gen&), int count, uint32_t seed) {
  Gen g(seed);
  std::vector<Bin> bins(count);
  for (Bin& bin : bins) bin = make(g);
  return bins;
}

long long rejections(const CommonScreenStats& s) {
  return s.rejectSums + s.rejectD + s.rejectU + s.rejectFloat;
}

class CommonScreenTest : public testing::TestWithParam<KernelPath> {
 protected:
  void SetUp() override {
    if (!kernelPathAvailable(GetParam())) GTEST_SKIP() << "not supported by this processor";
  }
};

TEST_P(CommonScreenTest, RandomFamiliesMatchThePlainFormBitForBit) {
  CommonScreenStats total;
  long long bins = 0;
  for (const Family& family : kFamilies) {
    CommonScreenStats stats;
    Comparison result;
    compareFrames(GetParam(), makeBins(family.make, family.count, 77 + (uint32_t)(&family - kFamilies)),
                  stats, result);
    EXPECT_EQ(result.mismatches, 0) << family.name << ": " << result.firstMismatch;
    // Every bin is either settled in the lanes or sent to the exact estimator, once.
    EXPECT_EQ(stats.intervalBins + stats.equalBins + stats.zeroBins + rejections(stats),
              stats.screenedBins) << family.name;
    EXPECT_EQ(stats.exactBins, rejections(stats) + (result.bins - stats.screenedBins))
        << family.name;
    std::printf("%-14s %7lld bins: interval %lld, equal %lld, zero %lld, exact %lld (sums %lld, "
                "d %lld, u %lld, float %lld)\n",
                family.name, result.bins, stats.intervalBins, stats.equalBins, stats.zeroBins,
                stats.exactBins, stats.rejectSums, stats.rejectD, stats.rejectU,
                stats.rejectFloat);
    const std::string name = family.name;
    if (name == "correlated") {
      EXPECT_GT(stats.intervalBins, result.bins * 95 / 100);
    }
    if (name == "identical") {
      EXPECT_EQ(stats.equalBins + stats.zeroBins, stats.screenedBins);
    }
    if (name == "nearIdentical") {
      EXPECT_GT(stats.rejectD, 0);
    }
    if (name == "perpendicular") {
      EXPECT_GT(stats.rejectU, 0);
    }
    if (name == "special") {
      EXPECT_GT(stats.rejectSums, result.bins / 2);
    }
    bins += result.bins;
    total.exactBins += stats.exactBins;
  }
  EXPECT_GE(bins, 1000000);
  EXPECT_GT(total.exactBins, 0);
}

// The AVX-512 lanes compute what the AVX2 lanes compute, and both take blocks of eight bins:
// every bin must be routed the same way, so every counter agrees, family by family.
TEST(CommonScreenAvx512, RoutesEveryBinAsTheAvx2Pass) {
  if (!kernelPathAvailable(KernelPath::avx512)) GTEST_SKIP() << "AVX-512 not supported by this processor";
  for (const Family& family : kFamilies) {
    const std::vector<Bin> bins = makeBins(family.make, family.count, 91 + (uint32_t)(&family - kFamilies));
    CommonScreenStats wide, narrow;
    Comparison wideResult, narrowResult;
    compareFrames(KernelPath::avx512, bins, wide, wideResult);
    compareFrames(KernelPath::avx2, bins, narrow, narrowResult);
    EXPECT_EQ(wideResult.mismatches, 0) << family.name << ": " << wideResult.firstMismatch;
    EXPECT_EQ(wide.screenedBins, narrow.screenedBins) << family.name;
    EXPECT_EQ(wide.intervalBins, narrow.intervalBins) << family.name;
    EXPECT_EQ(wide.equalBins, narrow.equalBins) << family.name;
    EXPECT_EQ(wide.zeroBins, narrow.zeroBins) << family.name;
    EXPECT_EQ(wide.exactBins, narrow.exactBins) << family.name;
    EXPECT_EQ(wide.rejectSums, narrow.rejectSums) << family.name;
    EXPECT_EQ(wide.rejectD, narrow.rejectD) << family.name;
    EXPECT_EQ(wide.rejectU, narrow.rejectU) << family.name;
    EXPECT_EQ(wide.rejectFloat, narrow.rejectFloat) << family.name;
  }
}

// Four copies of one bin fill a block on either path; the counters then tell whether the
// screen settled it or sent it to the exact estimator.
struct Routed {
  bool exact;
  bool matches;
};

Routed routeOf(KernelPath path, const Bin& bin) {
  std::vector<Bin> bins(4, bin);
  CommonScreenStats stats;
  Comparison result;
  compareFrames(path, bins, stats, result, 5);
  return {stats.exactBins == 4, result.mismatches == 0};
}

// Bins no error bound can settle: they must take the exact estimator.
TEST_P(CommonScreenTest, HardBinsTakeTheExactEstimator) {
  const Bin hard[] = {
      {1.0f, 2.0f, 1.0f, 0x1.000002p+1f},          // channels one ulp apart
      {3.0f, 4.0f, 0x1.800002p+1f, 0x1.fffffep+1f},
      {3.0f, 4.0f, -4.0f, 3.0f},                   // exactly perpendicular: r = 0
      {3.0f, 4.0f, 0.0f, 0.0f},                    // one channel silent
      {0.0f, -0.0f, 1e-20f, 7.0f},
      {1.0f, 0.0f, 0x1p-40f, 0.0f},                // sum not exact in double
      {kNaN, 1.0f, 2.0f, 3.0f},
      {kInf, 1.0f, 2.0f, 3.0f},
      {kInf, 1.0f, kInf, 1.0f},                    // equal but not finite
      {-kInf, 0.0f, kInf, 0.0f},
      {std::numeric_limits<float>::denorm_min(), 0.0f, 0.0f, 0.0f},
  };
  for (const Bin& bin : hard) {
    const Routed routed = routeOf(GetParam(), bin);
    EXPECT_TRUE(routed.exact) << bin.ar << " " << bin.ai << " " << bin.br << " " << bin.bi;
    EXPECT_TRUE(routed.matches) << bin.ar << " " << bin.ai << " " << bin.br << " " << bin.bi;
  }
}

// Worked bins turned by quarter turns and scaled by powers of two, and the exact cases the
// screen settles without bounds (equal channels, a zero sum).
TEST_P(CommonScreenTest, WorkedBinsTurnedAndScaledMatch) {
  const Bin rows[] = {{3, 4, 3, 4},  {3, 4, -3, -4}, {0, 0, 0, 0},   {-0.0f, 0, 0, -0.0f},
                      {2, 0, 1, 0},  {3, 4, 6, 8},   {1, 0, -0.5f, 0}, {3, 1, 1, 2},
                      {1e-30f, 0, 1e-30f, 0}, {-0.0f, 5, 0.0f, 5}, {-0.0f, -0.0f, -0.0f, -0.0f}};
  std::vector<Bin> bins;
  for (const Bin& row : rows)
    for (int turn = 0; turn < 4; ++turn)
      for (int e : {-140, -60, 0, 60, 100}) {
        Bin bin = row;
        for (int t = 0; t < turn; ++t) bin = {-bin.ai, bin.ar, -bin.bi, bin.br};
        bins.push_back({std::ldexp(bin.ar, e), std::ldexp(bin.ai, e), std::ldexp(bin.br, e),
                        std::ldexp(bin.bi, e)});
      }
  CommonScreenStats stats;
  Comparison result;
  compareFrames(GetParam(), bins, stats, result);
  EXPECT_EQ(result.mismatches, 0) << result.firstMismatch;
  EXPECT_GT(stats.equalBins, 0);
  EXPECT_GT(stats.zeroBins, 0);
}

// The same formulas in long double, returning the double common part before its float store:
// used only to pick bins whose common part lies near a float rounding midpoint.
void referenceCommon(const Bin& in, double& cr, double& ci) {
  double ar = in.ar, ai = in.ai, br = in.br, bi = in.bi;
  double sr = (double)((long double)ar + br);
  double si = (double)((long double)ai + bi);
  double h = (double)((long double)sr * sr + (long double)si * si);
  double g = (double)(-(long double)sr * ((long double)ar + br) - ((long double)ai + bi) * si);
  double p = (double)((long double)ar * br + (long double)ai * bi);
  double d = (double)((long double)g * g - (4.0L * h) * p);
  cr = ci = 0.0;
  if (d >= 0.0 && h != 0.0) {
    double r = (double)((-(long double)g - sqrtl((long double)d)) / ((long double)h + h));
    cr = (double)((long double)sr * r);
    ci = (double)((long double)si * r);
  }
}

// Distance of x from the nearest float rounding midpoint, relative to |x|.
double midpointDistance(double x) {
  if (x == 0 || !std::isfinite(x)) return 1.0;
  const float f = (float)x;
  const double up = std::nextafter(f, kInf), down = std::nextafter(f, -kInf);
  const double m1 = ((double)f + up) / 2, m2 = ((double)f + down) / 2;
  return std::min(std::fabs(x - m1), std::fabs(x - m2)) / std::fabs(x);
}

// Common parts within 2^-36 of a float midpoint, searched among correlated bins; the closest
// ones must be left to the exact estimator, all of them must match.
TEST_P(CommonScreenTest, CommonPartsNearFloatMidpointsMatch) {
  Gen g(4242);
  std::vector<Bin> near;
  std::vector<double> distance;
  for (int i = 0; i < 6000000; ++i) {
    const Bin bin = correlatedBin(g);
    double cr, ci;
    referenceCommon(bin, cr, ci);
    const double dist = std::min(midpointDistance(cr), midpointDistance(ci));
    if (dist < 0x1p-36) {
      near.push_back(bin);
      distance.push_back(dist);
    }
  }
  ASSERT_GT(near.size(), 500u);
  CommonScreenStats stats;
  Comparison result;
  compareFrames(GetParam(), near, stats, result);
  EXPECT_EQ(result.mismatches, 0) << result.firstMismatch;
  EXPECT_GT(stats.rejectFloat, 0);
  int closest = 0;
  for (size_t i = 0; i < near.size(); ++i) {
    if (distance[i] >= 0x1p-46) continue;
    ++closest;
    const Routed routed = routeOf(GetParam(), near[i]);
    EXPECT_TRUE(routed.exact) << "distance " << distance[i];
    EXPECT_TRUE(routed.matches);
  }
  std::printf("%zu bins within 2^-36 of a midpoint: %lld sent to the exact estimator; %d within "
              "2^-46, all sent\n",
              near.size(), stats.rejectFloat, closest);
}

// Every frame length: bin 0 is (0, 0), the tail is done exactly, nothing past 2n is written.
TEST_P(CommonScreenTest, EveryFrameLengthKeepsBinZeroAndMatches) {
  const std::vector<Bin> bins = makeBins(correlatedBin, 40, 9);
  for (int n = 1; n <= 40; ++n) {
    std::vector<float> a(2 * n + 8), b(2 * n + 8), plain(2 * n + 8, -7.0f), fast(2 * n + 8, -7.0f);
    for (int k = 0; k < n; ++k) {
      a[2 * k] = bins[k].ar;
      a[2 * k + 1] = bins[k].ai;
      b[2 * k] = bins[k].br;
      b[2 * k + 1] = bins[k].bi;
    }
    std::vector<float> fastA = a, fastB = b;
    separateCommonPlain(a.data(), b.data(), plain.data(), n);
    separateCommonOnlyWith(GetParam(), fastA.data(), fastB.data(), fast.data(), n, nullptr);
    EXPECT_EQ(bitsOf(fast[0]), 0u);
    EXPECT_EQ(bitsOf(fast[1]), 0u);
    for (int i = 0; i < 2 * n + 8; ++i) EXPECT_TRUE(sameFloat(plain[i], fast[i])) << n << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CommonScreenTest,
                         testing::Values(KernelPath::sse2, KernelPath::avx2, KernelPath::avx512),
                         [](const testing::TestParamInfo<KernelPath>& info) {
                           return info.param == KernelPath::sse2   ? "sse2"
                                  : info.param == KernelPath::avx2 ? "avx2"
                                                                   : "avx512";
                         });

// The entry the engine calls, on whatever the processor offers, and the plain path.
TEST(CommonScreen, DefaultAndPlainEntriesMatchThePlainForm) {
  const std::vector<Bin> bins = makeBins(correlatedBin, kFrameBins - 1, 5);
  std::vector<float> a(2 * kFrameBins), b(2 * kFrameBins);
  for (int k = 1; k < kFrameBins; ++k) {
    a[2 * k] = bins[k - 1].ar;
    a[2 * k + 1] = bins[k - 1].ai;
    b[2 * k] = bins[k - 1].br;
    b[2 * k + 1] = bins[k - 1].bi;
  }
  std::vector<float> plain(2 * kFrameBins), viaDefault(2 * kFrameBins), viaPlain(2 * kFrameBins);
  std::vector<float> a1 = a, b1 = b, a2 = a, b2 = b;
  separateCommonPlain(a.data(), b.data(), plain.data(), kFrameBins);
  separateCommonOnly(a1.data(), b1.data(), viaDefault.data(), kFrameBins);
  CommonScreenStats stats;
  separateCommonOnlyWith(KernelPath::plain, a2.data(), b2.data(), viaPlain.data(), kFrameBins,
                         &stats);
  EXPECT_EQ(stats.exactBins, kFrameBins - 1);
  for (int i = 0; i < 2 * kFrameBins; ++i) {
    ASSERT_TRUE(sameFloat(plain[i], viaDefault[i])) << i;
    ASSERT_TRUE(sameFloat(plain[i], viaPlain[i])) << i;
  }
}

}  // namespace
