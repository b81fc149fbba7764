#include "spectral/common_estimator.h"
#include "kernels/dispatch.h"
#include "tests/estimator_bins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Spectra of bins 1..count with a sentinel in bin 0, laid out the way the engine hands them over.
struct Spectra {
  std::vector<float> a, b, common;
  explicit Spectra(const std::vector<Bin>& bins)
      : a(2 * (bins.size() + 1)), b(2 * (bins.size() + 1)), common(2 * (bins.size() + 1), 99.0f) {
    a[0] = 11.0f;
    a[1] = -12.0f;
    b[0] = 13.0f;
    b[1] = -14.0f;
    for (size_t k = 0; k < bins.size(); ++k) {
      a[2 * k + 2] = bins[k].ar;
      a[2 * k + 3] = bins[k].ai;
      b[2 * k + 2] = bins[k].br;
      b[2 * k + 3] = bins[k].bi;
    }
  }
  int n() const { return (int)(a.size() / 2); }
};

struct WorkedRow {
  Bin in;
  float cr, ci, ar, ai, br, bi;
};

// Worked bins; the last row's figures are eight significant digits of the float results.
const WorkedRow kWorkedRows[] = {
    {{3, 4, 3, 4}, 3, 4, 0, 0, 0, 0},
    {{3, 4, -3, -4}, 0, 0, 3, 4, -3, -4},
    {{0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
    {{3, 4, 0, 0}, 0, 0, 3, 4, 0, 0},
    {{1, 0, 0, 1}, 0, 0, 1, 0, 0, 1},
    {{2, 0, 1, 0}, 1, 0, 1, 0, 0, 0},
    {{3, 4, 6, 8}, 3, 4, 0, 0, 3, 4},
    {{1, 0, -0.5f, 0}, -0.5f, 0, 1.5f, 0, 0, 0},
    {{3, 1, 1, 2}, 1.1055728f, 0.82917958f, 1.8944272f, 0.1708204f, -0.10557281f, 1.1708204f},
};

TEST(CommonEstimator, WorkedTableRowsAllInOneCall) {
  std::vector<Bin> bins;
  for (const WorkedRow& row : kWorkedRows) bins.push_back(row.in);
  Spectra s(bins);
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  for (size_t k = 0; k < bins.size(); ++k) {
    const WorkedRow& w = kWorkedRows[k];
    const size_t i = 2 * k + 2;
    SCOPED_TRACE(testing::Message() << "row " << k);
    EXPECT_FLOAT_EQ(s.common[i], w.cr);
    EXPECT_FLOAT_EQ(s.common[i + 1], w.ci);
    EXPECT_FLOAT_EQ(s.a[i], w.ar);
    EXPECT_FLOAT_EQ(s.a[i + 1], w.ai);
    EXPECT_FLOAT_EQ(s.b[i], w.br);
    EXPECT_FLOAT_EQ(s.b[i + 1], w.bi);
  }
}

TEST(CommonEstimator, ExactRowsAreExact) {
  // Rows whose results are exact in binary: the rounding points must not leave a trace.
  for (size_t k = 0; k + 1 < std::size(kWorkedRows); ++k) {
    const WorkedRow& w = kWorkedRows[k];
    Spectra s({w.in});
    separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
    SCOPED_TRACE(testing::Message() << "row " << k);
    EXPECT_EQ(s.common[2], w.cr);
    EXPECT_EQ(s.common[3], w.ci);
    EXPECT_EQ(s.a[2], w.ar);
    EXPECT_EQ(s.a[3], w.ai);
    EXPECT_EQ(s.b[2], w.br);
    EXPECT_EQ(s.b[3], w.bi);
  }
}

TEST(CommonEstimator, LastWorkedRowResidualsAreOrthogonalToFloatRounding) {
  Spectra s({kWorkedRows[8].in});
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  const double ip = (double)s.a[2] * s.b[2] + (double)s.a[3] * s.b[3];
  EXPECT_NEAR(ip, -3.5e-9, 0.1e-9);
}

TEST(CommonEstimator, BinZeroOfCommonIsZeroedAndBinsZeroOfChannelsUntouched) {
  Spectra s({{1, 2, 3, 4}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  s.a[0] = nan;
  s.a[1] = -0.0f;
  s.b[0] = std::numeric_limits<float>::infinity();
  s.b[1] = 1e-40f;
  s.common[0] = nan;
  s.common[1] = 5.0f;
  const uint32_t a0 = bitsOf(s.a[0]), a1 = bitsOf(s.a[1]), b0 = bitsOf(s.b[0]), b1 = bitsOf(s.b[1]);
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  EXPECT_EQ(bitsOf(s.common[0]), 0u);
  EXPECT_EQ(bitsOf(s.common[1]), 0u);
  EXPECT_EQ(bitsOf(s.a[0]), a0);
  EXPECT_EQ(bitsOf(s.a[1]), a1);
  EXPECT_EQ(bitsOf(s.b[0]), b0);
  EXPECT_EQ(bitsOf(s.b[1]), b1);
}

TEST(CommonEstimator, NotANumberInAnyComponentGivesZeroCommonAndKeepsTheBin) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Bin> bins = {
      {nan, 1, 2, 3}, {1, nan, 2, 3}, {1, 2, nan, 3}, {1, 2, 3, nan}, {nan, nan, nan, nan}};
  Spectra s(bins);
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  for (size_t k = 0; k < bins.size(); ++k) {
    const size_t i = 2 * k + 2;
    SCOPED_TRACE(testing::Message() << "bin " << k + 1);
    EXPECT_EQ(s.common[i], 0.0f);
    EXPECT_EQ(s.common[i + 1], 0.0f);
    const float in[4] = {bins[k].ar, bins[k].ai, bins[k].br, bins[k].bi};
    const float out[4] = {s.a[i], s.a[i + 1], s.b[i], s.b[i + 1]};
    for (int j = 0; j < 4; ++j) {
      if (std::isnan(in[j]))
        EXPECT_TRUE(std::isnan(out[j]));
      else
        EXPECT_EQ(out[j], in[j]);
    }
  }
}

TEST(CommonEstimator, VerySmallBinsBehaveLikeLargeOnes) {
  const std::vector<Bin> bins = {
      {1e-30f, 0, 1e-30f, 0}, {0, -1e-30f, 0, -1e-30f}, {2e-30f, 0, 1e-30f, 0}};
  Spectra s(bins);
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  // Equal bins: r = 1/2, the common part is the bin itself and the residuals vanish.
  EXPECT_EQ(s.common[2], 1e-30f);
  EXPECT_EQ(s.common[3], 0.0f);
  EXPECT_EQ(s.a[2], 0.0f);
  EXPECT_EQ(s.b[2], 0.0f);
  EXPECT_EQ(s.common[5], -1e-30f);
  EXPECT_EQ(s.a[5], 0.0f);
  EXPECT_EQ(s.b[5], 0.0f);
  // Like the (2, 0), (1, 0) row: r = 1/3, the weaker channel's residual vanishes.
  EXPECT_FLOAT_EQ(s.common[6], 1e-30f);
  EXPECT_FLOAT_EQ(s.a[6], 1e-30f);
  EXPECT_NEAR(s.b[6], 0.0f, 1e-37f);
}

// Bins whose results hang on one rounding point of the long double form; the expected values
// come from an exact rational evaluation of that form, and the note gives what the usual
// mistake produces instead.
struct RoundingRow {
  const char* rule;
  Bin in;
  float ar, ai, br, bi, cr, ci;
};
const RoundingRow kRoundingRows[] = {
    // The long double sum 5 + 17 * 2^-54 is not the double si; with g = -h instead, common
    // becomes (-0x1.9cp-53, 0x1.018p-50).
    {"g forms the sums again in long double",
     {-1.0f, 5.0f, 0.0f, 0x1.1p-50f},
     -1.0f, 5.0f, 0x1.77b13cp-53f, 0x1.2989d8p-53f, -0x1.77b13cp-53f, 0x1.d59d8ap-51f},
    // 9 + 0x1.0005p-50 rounds to a tie in long double, which goes to sr = 9; with the sum
    // rounded once (9 + 2^-49) common would be (0x1.135556p-50, 0).
    {"the sum rounds twice",
     {9.0f, 0.0f, 0x1.0005p-50f, 0.0f},
     9.0f, 0.0f, 0x1.c76c72p-54f, 0.0f, 0x1.c71c72p-51f, 0.0f},
    // From the float common part the residuals would be (..., 0x1.863358p+3) and
    // (..., -0x1.303994p+6).
    {"residuals come from the double common part",
     {-0x1.098p+6f, -0x1.ep+4f, -0x1.35p+6f, -0x1.d9p+6f},
     -0x1.97f608p+4f, 0x1.863354p+3f, -0x1.22fb04p+5f, -0x1.303996p+6f, -0x1.4704fcp+5f,
     -0x1.518cd6p+5f},
};

// The rows' expected bits are those of the extended form. Where the evaluation type is double
// the rounding points differ, and each result must instead lie within kDoubleFormBound times
// the bin's largest input component of the extended form's value. Measured with both forms
// side by side on 12 million bins (random over +-1000, near-mono with the channels 2^-30 to 1
// apart, and magnitudes from 2^-100 to 2^100): the largest difference was 1.19 * 2^-24 of that
// component, one float rounding step of a residual near the input's size.
constexpr double kDoubleFormBound = 0x1p-23;

void expectFromExtendedForm(float value, float expected, double peak) {
  if (LDBL_MANT_DIG == 64)
    EXPECT_EQ(value, expected);
  else
    EXPECT_LE(std::fabs(double(value) - expected), kDoubleFormBound * peak) << value << " against " << expected;
}

TEST(CommonEstimator, RoundingPointsOfTheLongDoubleFormShowInTheResult) {
  for (const RoundingRow& row : kRoundingRows) {
    SCOPED_TRACE(row.rule);
    Spectra s({row.in});
    separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
    const double peak = std::max({std::fabs(row.in.ar), std::fabs(row.in.ai), std::fabs(row.in.br),
                                  std::fabs(row.in.bi)});
    expectFromExtendedForm(s.a[2], row.ar, peak);
    expectFromExtendedForm(s.a[3], row.ai, peak);
    expectFromExtendedForm(s.b[2], row.br, peak);
    expectFromExtendedForm(s.b[3], row.bi, peak);
    expectFromExtendedForm(s.common[2], row.cr, peak);
    expectFromExtendedForm(s.common[3], row.ci, peak);
  }
}

std::vector<Bin> randomBins(size_t count, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  std::vector<Bin> bins(count);
  for (Bin& bin : bins) bin = {value(gen), value(gen), value(gen), value(gen)};
  return bins;
}

TEST(CommonEstimator, ExchangingTheChannelsGivesTheSameCommonAndExchangesTheResiduals) {
  std::vector<Bin> bins = randomBins(4000, 7);
  bins.push_back(kWorkedRows[8].in);
  std::vector<Bin> swapped;
  for (const Bin& bin : bins) swapped.push_back({bin.br, bin.bi, bin.ar, bin.ai});
  Spectra s(bins), t(swapped);
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  separateCommon(t.a.data(), t.b.data(), t.common.data(), t.n());
  for (size_t i = 2; i < s.a.size(); ++i) {
    ASSERT_EQ(bitsOf(s.common[i]), bitsOf(t.common[i])) << "position " << i;
    ASSERT_EQ(bitsOf(s.a[i]), bitsOf(t.b[i])) << "position " << i;
    ASSERT_EQ(bitsOf(s.b[i]), bitsOf(t.a[i])) << "position " << i;
  }
}

TEST(CommonEstimator, CommonIsTheSmallerRootAndResidualsAreOrthogonal) {
  const std::vector<Bin> bins = randomBins(4000, 11);
  Spectra s(bins);
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  int negativeRoots = 0;
  for (size_t k = 0; k < bins.size(); ++k) {
    const size_t i = 2 * k + 2;
    const double ra = std::hypot((double)s.a[i], (double)s.a[i + 1]);
    const double rb = std::hypot((double)s.b[i], (double)s.b[i + 1]);
    const double ip = (double)s.a[i] * s.b[i] + (double)s.a[i + 1] * s.b[i + 1];
    const double scale = std::hypot((double)bins[k].ar, (double)bins[k].ai) *
                         std::hypot((double)bins[k].br, (double)bins[k].bi);
    ASSERT_LE(std::fabs(ip), 3.0 * 0x1p-24 * ra * rb + 0x1p-40 * scale) << "bin " << k + 1;
    // The smaller root in closed form: K = (1 - |A - B| / |A + B|) / 2 * (A + B).
    const double sr = (double)bins[k].ar + bins[k].br, si = (double)bins[k].ai + bins[k].bi;
    const double dr = (double)bins[k].ar - bins[k].br, di = (double)bins[k].ai - bins[k].bi;
    const double r = (1 - std::hypot(dr, di) / std::hypot(sr, si)) / 2;
    const double size = std::hypot((double)bins[k].ar, (double)bins[k].ai) +
                        std::hypot((double)bins[k].br, (double)bins[k].bi);
    ASSERT_NEAR(s.common[i], r * sr, 1e-6 * size) << "bin " << k + 1;
    ASSERT_NEAR(s.common[i + 1], r * si, 1e-6 * size) << "bin " << k + 1;
    if (r < 0) ++negativeRoots;
  }
  EXPECT_GT(negativeRoots, 0);  // channels more than 90 degrees apart occur in the sample
}

TEST(CommonEstimator, IdenticalChannelsAreAllCommonAndOppositeOnesHaveNoCommonPart) {
  // Holds exactly at every magnitude a float can take, down to the subnormals.
  std::mt19937 gen(3);
  std::uniform_int_distribution<uint32_t> bits(0, 0x7f7fffffu);
  std::vector<Bin> same, opposite;
  for (int k = 0; k < 4000; ++k) {
    uint32_t u = bits(gen) | (k & 1 ? 0x80000000u : 0u), v = bits(gen);
    float x, y;
    std::memcpy(&x, &u, 4);
    std::memcpy(&y, &v, 4);
    same.push_back({x, y, x, y});
    opposite.push_back({x, y, -x, -y});
  }
  Spectra s(same), t(opposite);
  separateCommon(s.a.data(), s.b.data(), s.common.data(), s.n());
  separateCommon(t.a.data(), t.b.data(), t.common.data(), t.n());
  for (size_t k = 0; k < same.size(); ++k) {
    const size_t i = 2 * k + 2;
    ASSERT_EQ(s.common[i], same[k].ar) << "bin " << k + 1;
    ASSERT_EQ(s.common[i + 1], same[k].ai) << "bin " << k + 1;
    ASSERT_EQ(s.a[i], 0.0f);
    ASSERT_EQ(s.a[i + 1], 0.0f);
    ASSERT_EQ(s.b[i], 0.0f);
    ASSERT_EQ(s.b[i + 1], 0.0f);
    ASSERT_EQ(t.common[i], 0.0f);
    ASSERT_EQ(t.common[i + 1], 0.0f);
    ASSERT_EQ(t.a[i], opposite[k].ar);
    ASSERT_EQ(t.b[i + 1], opposite[k].bi);
  }
}

}  // namespace
