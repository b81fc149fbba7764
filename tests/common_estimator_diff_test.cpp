// Every vector path of the estimator against the long double form, bit for bit.
#include "spectral/common_estimator.h"
#include "kernels/dispatch.h"
#include "tests/estimator_bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrameBins = 16384;

struct Buffers {
  std::vector<float> a, b, common;
};

// Bins 1..count of an (count + 1)-bin frame; bin 0 holds a sentinel.
Buffers frameOf(const Bin* bins, int count) {
  Buffers f{std::vector<float>(2 * (count + 1)), std::vector<float>(2 * (count + 1)),
            std::vector<float>(2 * (count + 1), -7.0f)};
  f.a[0] = 5.0f;
  f.a[1] = std::numeric_limits<float>::quiet_NaN();
  f.b[0] = -0.0f;
  f.b[1] = 3e38f;
  for (int k = 0; k < count; ++k) {
    f.a[2 * k + 2] = bins[k].ar;
    f.a[2 * k + 3] = bins[k].ai;
    f.b[2 * k + 2] = bins[k].br;
    f.b[2 * k + 3] = bins[k].bi;
  }
  return f;
}

// The same formulas evaluated in SSE double precision: the bins where this differs from the
// long double form are the ones where the x87's double rounding shows in the output.
void separateBinInDouble(float* a, float* b, float* common) {
  double ar = a[0], ai = a[1], br = b[0], bi = b[1];
  double sr = ar + br, si = ai + bi;
  double h = sr * sr + si * si;
  double g = -sr * (ar + br) - (ai + bi) * si;
  double p = ar * br + ai * bi;
  double d = g * g - (4 * h) * p;
  double cr = 0, ci = 0;
  if (d >= 0 && h != 0) {
    double r = (-g - std::sqrt(d)) / (h + h);
    cr = sr * r;
    ci = si * r;
  }
  a[0] = (float)(ar - cr);
  a[1] = (float)(ai - ci);
  b[0] = (float)(br - cr);
  b[1] = (float)(bi - ci);
  common[0] = (float)cr;
  common[1] = (float)ci;
}

struct Comparison {
  long long bins = 0;
  long long mismatches = 0;
  std::string firstMismatch;
};

// Runs path and the plain form on copies of the same frames of bins and compares every output
// value; stats collects the path's counters.
void compareFrames(KernelPath path, const std::vector<Bin>& bins, EstimatorStats& stats,
                   Comparison& result, int frameBins = kFrameBins) {
  for (size_t start = 0; start < bins.size(); start += frameBins - 1) {
    const int count = (int)std::min<size_t>(frameBins - 1, bins.size() - start);
    Buffers plain = frameOf(&bins[start], count), fast = plain;
    separateCommonPlain(plain.a.data(), plain.b.data(), plain.common.data(), count + 1);
    separateCommonWith(path, fast.a.data(), fast.b.data(), fast.common.data(), count + 1, &stats);
    for (int i = 0; i < 2 * (count + 1); ++i) {
      const bool same = sameFloat(plain.a[i], fast.a[i]) && sameFloat(plain.b[i], fast.b[i]) &&
                        sameFloat(plain.common[i], fast.common[i]);
      if (same) continue;
      if (result.mismatches++ == 0) {
        const Bin& in = bins[start + i / 2 - 1];
        char text[400];
        std::snprintf(text, sizeof text,
                      "bin (%a, %a) (%a, %a): plain a %a b %a c %a, path a %a b %a c %a",
                      in.ar, in.ai, in.br, in.bi, plain.a[i], plain.b[i], plain.common[i],
                      fast.a[i], fast.b[i], fast.common[i]);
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
// x moved by k float ulps.
float ulpsAway(float x, int k) {
  for (; k > 0; --k) x = std::nextafter(x, std::numeric_limits<float>::infinity());
  for (; k < 0; ++k) x = std::nextafter(x, -std::numeric_limits<float>::infinity());
  return x;
}

// Two channels as a windowed spectrum of music has them: a shared part and independent parts
// over several decades, with the independent share anywhere from equal to a millionth.
Bin musicBin(Gen& g) {
  static const float kSide[] = {1.0f, 0.3f, 1e-2f, 1e-4f, 1e-6f};
  const float level = logUniform(g, -3, 5);
  const float side = kSide[intIn(g, 0, 4)] * level;
  const float cr = normal(g) * level, ci = normal(g) * level;
  return {cr + side * normal(g), ci + side * normal(g), cr + side * normal(g), ci + side * normal(g)};
}

Bin uniformBin(Gen& g) {
  return {uniformIn(g, -1000, 1000), uniformIn(g, -1000, 1000), uniformIn(g, -1000, 1000),
          uniformIn(g, -1000, 1000)};
}

// B a few float ulps from A: the discriminant cancels almost completely.
Bin nearEqualBin(Gen& g) {
  const float ar = normal(g) * logUniform(g, -20, 20), ai = normal(g) * logUniform(g, -20, 20);
  return {ar, ai, ulpsAway(ar, intIn(g, -3, 3)), ulpsAway(ai, intIn(g, -3, 3))};
}

// B nearly perpendicular to A: p nearly 0 and -g - sqrt(d) cancels.
Bin nearPerpendicularBin(Gen& g) {
  const float level = logUniform(g, -10, 10);
  const float ar = normal(g) * level, ai = normal(g) * level;
  const float scale = intIn(g, 0, 1) ? std::ldexp(1.0f, intIn(g, -8, 8)) : logUniform(g, -2, 2);
  const float sign = intIn(g, 0, 1) ? 1.0f : -1.0f;
  return {ar, ai, ulpsAway(-ai * scale * sign, intIn(g, -2, 2)),
          ulpsAway(ar * scale * sign, intIn(g, -2, 2))};
}

// One channel 2^-k of the other in a random direction; beyond about k = 29 a component sum
// is no longer exact in double.
Bin weakChannelBin(Gen& g) {
  const float level = logUniform(g, -5, 5);
  const float ar = normal(g) * level, ai = normal(g) * level;
  const float weak = std::ldexp(level, -intIn(g, 1, 40));
  return {ar, ai, normal(g) * weak, normal(g) * weak};
}

// Small integers: exact arithmetic, zeros, equal and opposite channels, exact ties.
Bin integerBin(Gen& g) {
  return {(float)intIn(g, -16, 16), (float)intIn(g, -16, 16), (float)intIn(g, -16, 16),
          (float)intIn(g, -16, 16)};
}

// Integers up to 2^12 at a shared power-of-two scale, and one component scaled apart.
Bin dyadicBin(Gen& g) {
  const int e = intIn(g, -40, 40);
  Bin bin{std::ldexp((float)intIn(g, -4096, 4096), e), std::ldexp((float)intIn(g, -4096, 4096), e),
          std::ldexp((float)intIn(g, -4096, 4096), e), std::ldexp((float)intIn(g, -4096, 4096), e)};
  if (intIn(g, 0, 3) == 0) bin.bi = std::ldexp(bin.bi, intIn(g, -20, 20));
  return bin;
}

// Any finite float bit pattern with exponents near one another, so that most sums are exact.
Bin bitPatternBin(Gen& g) {
  const int e = intIn(g, 1, 254);
  auto component = [&]() {
    const int ce = std::max(0, std::min(254, e + intIn(g, -8, 8)));
    const uint32_t u = ((uint32_t)intIn(g, 0, 1) << 31) | ((uint32_t)ce << 23) |
                       (uint32_t)intIn(g, 0, (1 << 23) - 1);
    return floatOfBits(u);
  };
  return {component(), component(), component(), component()};
}

// Bins whose exact results land on, or one 64-bit rounding away from, double midpoints.
Bin midpointBin(Gen& g) {
  const float sign = intIn(g, 0, 1) ? 1.0f : -1.0f;
  const int scale = intIn(g, -30, 30);
  switch (intIn(g, 0, 3)) {
    case 0: {
      // sr^2 + si^2 an odd integer in [2^53, 2^54): exactly between two doubles.
      const double sr = std::floor(94906266.0 + std::uniform_real_distribution<double>(0, 39311461)(g));
      const float ar = (float)sr, br = (float)(sr - ar);
      const float si = (float)(2 * intIn(g, 0, 1 << 12) + ((int)std::fmod(sr, 2.0) == 0 ? 1 : 0));
      return {std::ldexp(ar * sign, scale), std::ldexp(si, scale), std::ldexp(br * sign, scale), 0.0f};
    }
    case 1: {
      // The same plus 2^-24: the 64-bit rounding lands on the midpoint, a correct rounding
      // would not.
      const double sr = std::floor(94906266.0 + std::uniform_real_distribution<double>(0, 39311461)(g));
      const float ar = (float)sr, br = (float)(sr - ar);
      return {ar * sign, std::ldexp(1.0f, -12), br * sign, 0.0f};
    }
    case 2: {
      // p = 1 + 2^-53 exactly (a tie), or 1 + 2^-53 + 2^-76 (rounded onto the tie).
      const float bi = intIn(g, 0, 1) ? std::ldexp(1.0f, -26) : std::ldexp(1.0f + 0x1p-23f, -26);
      return {std::ldexp(1.0f, scale), std::ldexp(1.0f, -27), std::ldexp(sign, -scale), bi * sign};
    }
    default: {
      // Real bins a > b > 0 with a - b on a float midpoint: the weaker channel is all common,
      // and the stronger's residual rounds on a tie.
      const float a = 1.0f + intIn(g, 0, 1 << 10) * 0x1p-23f;
      return {std::ldexp(a * sign, scale), 0.0f, std::ldexp(0x1p-24f * sign, scale), 0.0f};
    }
  }
}

// Sums that are not exact in double, and values that are not finite: these are left to the
// long double form.
Bin gapOrSpecialBin(Gen& g) {
  static const float kSpecial[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                   -std::numeric_limits<float>::min(),
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN()};
  if (intIn(g, 0, 1)) {
    const float big = normal(g) * logUniform(g, -10, 10);
    const float small = big * std::ldexp(1.0f + uniformIn(g, 0, 1), -intIn(g, 30, 60));
    Bin bin{big, normal(g), small, normal(g)};
    if (intIn(g, 0, 1)) std::swap(bin.ar, bin.br);
    return bin;
  }
  Bin bin = uniformBin(g);
  float* component[4] = {&bin.ar, &bin.ai, &bin.br, &bin.bi};
  *component[intIn(g, 0, 3)] = kSpecial[intIn(g, 6, 8)];  // at least one not finite
  for (float* c : component)
    if (intIn(g, 0, 2) == 0) *c = kSpecial[intIn(g, 0, 8)];
  return bin;
}

struct Family {
  const char* name;
  Bin (*make)(Gen&);
  int count;
};

const Family kRandomFamilies[] = {
    {"music", musicBin, 400000},
    {"uniform", uniformBin, 150000},
    {"nearEqual", nearEqualBin, 150000},
    {"nearPerpendicular", nearPerpendicularBin, 150000},
    {"weakChannel", weakChannelBin, 100000},
    {"integer", integerBin, 100000},
    {"dyadic", dyadicBin, 100000},
    {"bitPattern", bitPatternBin, 100000},
    {"midpoint", midpointBin, 60000},
};

std::vector<Bin> makeBins(const Family& family, uint32_t seed) {
  Gen g(seed);
  std::vector<Bin> bins(family.count);
  for (Bin& bin : bins) bin = family.make(g);
  return bins;
}

// ---- Tests ---------------------------------------------------------------------------------

// Bins of the vector loop sent to the long double form, by every reason.
long long fallbacks(const EstimatorStats& s) {
  return s.inexactSum + s.nearMidpointH + s.nearMidpointD + s.nearMidpointSqrt + s.nearMidpointU +
         s.nearMidpointR;
}

class EstimatorPathTest : public testing::TestWithParam<KernelPath> {
 protected:
  void SetUp() override {
    if (!kernelPathAvailable(GetParam())) GTEST_SKIP() << "not supported by this processor";
  }
};

TEST_P(EstimatorPathTest, RandomBinsMatchThePlainFormBitForBit) {
  EstimatorStats stats;
  Comparison total;
  for (const Family& family : kRandomFamilies) {
    Comparison result;
    compareFrames(GetParam(), makeBins(family, 1000 + (uint32_t)(&family - kRandomFamilies)),
                  stats, result);
    EXPECT_EQ(result.mismatches, 0) << family.name << ": " << result.firstMismatch;
    total.bins += result.bins;
  }
  EXPECT_GE(total.bins, 1000000);
  // Deep cancellations of d and of -g - sqrt(d) occurred and were formed exactly in the lanes.
  EXPECT_GT(stats.exactCancelD, 10000);
  EXPECT_GT(stats.exactCancelU, 10000);
  // Apart from the sums that are not exact (weak channels 2^-29 and further down), the lanes
  // certify practically every bin.
  EXPECT_LT(fallbacks(stats) - stats.inexactSum, 10);
  EXPECT_LT(stats.inexactSum, 40000);
  RecordProperty("bins", std::to_string(total.bins));
  RecordProperty("plainBins", std::to_string(stats.plainBins));
  RecordProperty("inexactSum", std::to_string(stats.inexactSum));
  RecordProperty("exactCancelD", std::to_string(stats.exactCancelD));
  RecordProperty("exactCancelU", std::to_string(stats.exactCancelU));
}

// The x87's double rounding shows in the output of some bins; the lanes must reproduce it,
// not hand those bins to the long double form.
TEST_P(EstimatorPathTest, DoubleRoundingBinsAreReproducedInTheLanes) {
  std::vector<Bin> witnesses;
  for (const Family& family : kRandomFamilies) {
    for (const Bin& bin : makeBins(family, 2000 + (uint32_t)(&family - kRandomFamilies))) {
      float x[2] = {bin.ar, bin.ai}, y[2] = {bin.br, bin.bi}, c[2];
      float u[2] = {bin.ar, bin.ai}, v[2] = {bin.br, bin.bi}, w[2];
      separateCommonBinPlain(x, y, c);
      separateBinInDouble(u, v, w);
      bool differs = false;
      for (int i = 0; i < 2; ++i)
        differs |= !sameFloat(x[i], u[i]) || !sameFloat(y[i], v[i]) || !sameFloat(c[i], w[i]);
      if (differs) witnesses.push_back(bin);
    }
  }
  ASSERT_GT(witnesses.size(), 1000u);
  EstimatorStats stats;
  Comparison result;
  compareFrames(GetParam(), witnesses, stats, result);
  EXPECT_EQ(result.mismatches, 0) << result.firstMismatch;
  // Nearly all of them certified by the vector path itself.
  EXPECT_LT(fallbacks(stats), (long long)witnesses.size() / 10);
  RecordProperty("doubleRoundingBins", std::to_string(witnesses.size()));
}

TEST_P(EstimatorPathTest, WorkedTableRowsTurnedAndScaledMatch) {
  const Bin rows[] = {{3, 4, 3, 4},  {3, 4, -3, -4}, {0, 0, 0, 0},      {3, 4, 0, 0}, {1, 0, 0, 1},
                      {2, 0, 1, 0},  {3, 4, 6, 8},   {1, 0, -0.5f, 0}, {3, 1, 1, 2}, {1e-30f, 0, 1e-30f, 0}};
  std::vector<Bin> bins;
  for (const Bin& row : rows)
    for (int turn = 0; turn < 4; ++turn)
      for (int e : {-140, -60, -1, 0, 7, 60, 100}) {
        Bin t = row;
        for (int i = 0; i < turn; ++i) t = {-t.ai, t.ar, -t.bi, t.br};  // times i
        bins.push_back({std::ldexp(t.ar, e), std::ldexp(t.ai, e), std::ldexp(t.br, e),
                        std::ldexp(t.bi, e)});
        bins.push_back({bins.back().br, bins.back().bi, bins.back().ar, bins.back().ai});
      }
  EstimatorStats stats;
  Comparison result;
  compareFrames(GetParam(), bins, stats, result);
  EXPECT_EQ(result.mismatches, 0) << result.firstMismatch;
}

// The cases the lanes cannot take: component sums not exact in double (exponent gaps beyond
// 29 bits, as in 1 + (2^-53 + 2^-70), whose long double sum is a double midpoint), infinities
// and NaNs. Each such bin must be counted as sent to the long double form.
TEST_P(EstimatorPathTest, InexactSumsAndNonFiniteValuesTakeTheLongDoubleForm) {
  std::vector<Bin> bins = {{1.0f, 0.0f, 0x1p-53f + 0x1p-70f, 0.0f},
                           {0.0f, -1.0f, 0.0f, -0x1p-53f - 0x1p-70f},
                           {0x1p-53f + 0x1p-70f, 2.0f, 1.0f, 3.0f},
                           {std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f, 3.0f},
                           {std::numeric_limits<float>::infinity(), 1.0f, 2.0f, 3.0f},
                           {1.0f, -std::numeric_limits<float>::infinity(), 2.0f, 3.0f},
                           {std::numeric_limits<float>::infinity(), 0.0f,
                            -std::numeric_limits<float>::infinity(), 0.0f},
                           {std::numeric_limits<float>::max(), 0.0f, 1.0f, 0.0f}};
  Gen g(77);
  while (bins.size() < 50000) {
    const Bin bin = gapOrSpecialBin(g);
    const double sr = (double)bin.ar + bin.br, si = (double)bin.ai + bin.bi;
    const bool exact = std::isfinite(sr) && std::isfinite(si) && sr - bin.ar == bin.br &&
                       sr - bin.br == bin.ar && si - bin.ai == bin.bi && si - bin.bi == bin.ai;
    if (!exact) bins.push_back(bin);
  }
  EstimatorStats stats;
  Comparison result;
  compareFrames(GetParam(), bins, stats, result);
  EXPECT_EQ(result.mismatches, 0) << result.firstMismatch;
  EXPECT_GT(stats.vectorBins, 49000);
  EXPECT_EQ(stats.inexactSum, stats.vectorBins);
  EXPECT_EQ(stats.plainBins, (long long)bins.size());
}

TEST_P(EstimatorPathTest, EveryFrameLengthKeepsBinZeroAndMatches) {
  std::vector<Bin> bins = makeBins(kRandomFamilies[0], 5);
  const std::vector<Bin> hard = makeBins({"gap", gapOrSpecialBin, 100}, 6);
  for (size_t i = 0; i < bins.size(); i += 7) bins[i] = hard[i % hard.size()];
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 17, 24, 25, 31, 33, 100}) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    Buffers plain = frameOf(bins.data(), n - 1), fast = plain;
    const uint32_t a0 = bitsOf(fast.a[0]), a1 = bitsOf(fast.a[1]), b0 = bitsOf(fast.b[0]),
                   b1 = bitsOf(fast.b[1]);
    separateCommonPlain(plain.a.data(), plain.b.data(), plain.common.data(), n);
    EstimatorStats stats;
    separateCommonWith(GetParam(), fast.a.data(), fast.b.data(), fast.common.data(), n, &stats);
    EXPECT_EQ(bitsOf(fast.common[0]), 0u);
    EXPECT_EQ(bitsOf(fast.common[1]), 0u);
    EXPECT_EQ(bitsOf(fast.a[0]), a0);
    EXPECT_EQ(bitsOf(fast.a[1]), a1);
    EXPECT_EQ(bitsOf(fast.b[0]), b0);
    EXPECT_EQ(bitsOf(fast.b[1]), b1);
    for (int i = 2; i < 2 * n; ++i) {
      ASSERT_TRUE(sameFloat(plain.a[i], fast.a[i])) << "position " << i;
      ASSERT_TRUE(sameFloat(plain.b[i], fast.b[i])) << "position " << i;
      ASSERT_TRUE(sameFloat(plain.common[i], fast.common[i])) << "position " << i;
    }
    // Every bin is accounted for once: the lanes take whole blocks, the tail is plain.
    EXPECT_LE(stats.vectorBins, n - 1 < 0 ? 0 : n - 1);
    EXPECT_EQ(stats.plainBins, (n - 1 - stats.vectorBins) + fallbacks(stats));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EstimatorPathTest,
                         testing::Values(KernelPath::sse2, KernelPath::avx2),
                         [](const testing::TestParamInfo<KernelPath>& info) {
                           return info.param == KernelPath::sse2 ? "Sse2" : "Avx2";
                         });

// Whatever path separateCommon picks in this build gives the plain form's bits.
TEST(EstimatorDispatch, SeparateCommonMatchesThePlainForm) {
  std::vector<Bin> bins = makeBins(kRandomFamilies[0], 9);
  bins.resize(kFrameBins - 1);
  Buffers plain = frameOf(bins.data(), kFrameBins - 1), fast = plain;
  separateCommonPlain(plain.a.data(), plain.b.data(), plain.common.data(), kFrameBins);
  separateCommon(fast.a.data(), fast.b.data(), fast.common.data(), kFrameBins);
  for (int i = 0; i < 2 * kFrameBins; ++i) {
    ASSERT_TRUE(sameFloat(plain.a[i], fast.a[i])) << "position " << i;
    ASSERT_TRUE(sameFloat(plain.b[i], fast.b[i])) << "position " << i;
    ASSERT_TRUE(sameFloat(plain.common[i], fast.common[i])) << "position " << i;
  }
}

}  // namespace
