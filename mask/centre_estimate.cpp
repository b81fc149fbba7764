#include "mask/centre_estimate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mask/centre_gain.h"
#include "mask/frame_pass.h"
#include "mask/running_sums.h"

namespace {

// The slow likeness was tuned at 44.1 kHz on frames of 16384 every 4096: smoothed over four
// hops (0.37 s) and summed over 10 bins on each side (26.9 Hz). Both are kept in seconds and
// hertz at other rates and frame lengths.
constexpr double tunedRate = 44100, tunedFrame = 16384;
constexpr double timeConstantSeconds = tunedFrame / tunedRate;
constexpr double radiusHz = 10 * tunedRate / tunedFrame;

// By value and without std::min / std::max, whose references the vectoriser cannot always
// turn into selects.
inline float clampToUnit(float x)
{
    const float low = x > 0 ? x : 0.0f;
    return low < 1 ? low : 1.0f;
}

}  // namespace

CentreTest centreTestAt(MaskCentreTest kind, std::uint32_t sampleRate, std::size_t frameLength, std::size_t hop)
{
    CentreTest t;
    t.kind = kind;
    if (kind == MaskCentreTest::phase) return t;
    // The knee: a neighbourhood whose channels are alike on average to 0.97 or better counts
    // as centre whole; below 0.85 (a lone part panned 16 degrees off) not at all. The
    // exponent keeps the levels' own test to bins very near the centre: the slow likeness
    // takes what is centre on average. Both chosen on the bench's record song 1
    // (bench/quality/RESULTS.md); gentle asks for more on both.
    float low = 0.85f, high = 0.97f;
    t.exponent = 6;
    if (kind == MaskCentreTest::gentle) {
        low = 0.90f;
        high = 0.99f;
        t.exponent = 8;
    }
    t.squared = true;
    t.kneeLow = low * low;
    t.kneeScale = 1 / (high * high - low * low);
    const double rate = double(sampleRate), frameSeconds = double(hop) / rate;
    t.pole = float(std::exp(-frameSeconds / timeConstantSeconds));
    const long radius = std::lround(radiusHz * double(frameLength) / rate);
    t.radius = radius < 1 ? 1 : std::size_t(radius);
    // A neighbourhood's sums of two channels' powers, and their sum, must stay finite in
    // single precision whatever a float file holds; real music stays many decades below.
    t.powerCeiling = float(double(FLT_MAX) / (4.0 * double(2 * t.radius + 1)));
    return t;
}

std::size_t centreSumLength(const CentreTest& test, std::size_t n) { return n / 2 + 2 * test.radius + 2; }

void centreMemorySpan(const CentreTest& test, std::size_t n, std::size_t low, std::size_t high,
                      CentreMemory& memory)
{
    memory.from = low > test.radius ? low - test.radius : 1;
    const std::size_t top = high + test.radius;
    memory.to = (top < n / 2 - 1 ? top : n / 2 - 1) + 1;
    if (memory.to < memory.from) memory.to = memory.from;
}

BIN_PASS void centreEstimates(const CentreTest& test, CentreMemory& memory, const float (*z)[2], std::size_t n,
                                std::size_t low, std::size_t high, float* estimate)
{
    if (high < low) return;
    // Locals marked as not aliasing one another, the spectrum as plain floats (real and
    // imaginary parts in turn) and its mirror images Z[n-k] copied out in the order of k, so
    // that the passes over the bins vectorise.
    const std::size_t from = test.kind == MaskCentreTest::phase ? low : memory.from;
    const std::size_t to = test.kind == MaskCentreTest::phase ? high + 1 : memory.to;
    const float* __restrict s = &z[0][0];
    float* __restrict mirror = memory.mirror;
    for (std::size_t k = from; k < to; ++k) {
        mirror[2 * (k - from)] = s[2 * (n - k)];
        mirror[2 * (k - from) + 1] = s[2 * (n - k) + 1];
    }
    float* __restrict c = estimate;
    if (test.kind == MaskCentreTest::phase) {
        for (std::size_t k = low; k <= high; ++k) {
            const std::size_t m = 2 * (k - from);
            const float ar = 0.5f * (s[2 * k] + mirror[m]), ai = 0.5f * (s[2 * k + 1] - mirror[m + 1]);
            const float br = 0.5f * (s[2 * k + 1] + mirror[m + 1]), bi = 0.5f * (mirror[m] - s[2 * k]);
            const float psi = centreLikeness(ar, ai, br, bi);
            c[k] = psi > 0 ? psi : 0.0f;
        }
        return;
    }
    float* __restrict smoothA = memory.smoothA;
    float* __restrict smoothB = memory.smoothB;
    float* __restrict smoothCross = memory.smoothCross;
    float* __restrict level = memory.level;
    const float keep = test.pole, take = 1 - test.pole, ceiling = test.powerCeiling;
    for (std::size_t k = from; k < to; ++k) {
        const std::size_t m = 2 * (k - from);
        const float ar = 0.5f * (s[2 * k] + mirror[m]), ai = 0.5f * (s[2 * k + 1] - mirror[m + 1]);
        const float br = 0.5f * (s[2 * k + 1] + mirror[m + 1]), bi = 0.5f * (mirror[m] - s[2 * k]);
        const float a = std::min(ar * ar + ai * ai, ceiling), b = std::min(br * br + bi * bi, ceiling);
        level[k] = levelLikenessSquared(a, b);
        smoothA[k] = keep * smoothA[k] + take * a;
        smoothB[k] = keep * smoothB[k] + take * b;
    }
    // The cross term in a pass of its own: in one with the others the loop does not vectorise.
    for (std::size_t k = from; k < to; ++k) {
        const std::size_t m = 2 * (k - from);
        const float ar = 0.5f * (s[2 * k] + mirror[m]), ai = 0.5f * (s[2 * k + 1] - mirror[m + 1]);
        const float br = 0.5f * (s[2 * k + 1] + mirror[m + 1]), bi = 0.5f * (mirror[m] - s[2 * k]);
        const float cross = std::min(std::max(ar * br + ai * bi, -ceiling), ceiling);
        smoothCross[k] = keep * smoothCross[k] + take * cross;
    }
    // Running sums over the bins, in double so that a difference of two stays exact far below
    // the quietest neighbourhood: entry i is the sum up to (not including) bin low - r + i, of
    // the bins the memory covers. A neighbourhood k - r .. k + r is then entry k - low + 2r + 1
    // less entry k - low.
    const std::size_t r = test.radius, length = high - low + 2 * r + 2, stride = centreSumLength(test, n);
    double* __restrict sumA = memory.sums;
    double* __restrict sumB = memory.sums + stride;
    double* __restrict sumCross = memory.sums + 2 * stride;
    const std::size_t first = from + r - low, last = to + r - low;  // the entries that add a bin
    for (std::size_t i = 0; i < first; ++i) sumA[i] = sumB[i] = sumCross[i] = 0;
    const float* const bins[3] = {smoothA + from, smoothB + from, smoothCross + from};
    double* const entries[3] = {sumA + first, sumB + first, sumCross + first};
    runningSums(bins, to - from, entries);
    for (std::size_t i = last + 1; i < length; ++i) {
        sumA[i] = sumA[last];
        sumB[i] = sumB[last];
        sumCross[i] = sumCross[last];
    }
    // The slow likeness Ls = 2 sqrt(SA SB) / (SA + SB) of each neighbourhood through the knee
    // (on Ls^2: no square root), and its correlation rho = 2 SC / (SA + SB): about 0 for a
    // reverb tail or two takes, above 0 with a centre among them, -Ls for a part in opposite
    // phase, which the levels alone would take for centre; the estimate fades out from rho
    // -0.3 to -0.6. (Divided by SA + SB rather than sqrt(SA SB), rho needs no division of its
    // own; the two differ only where the levels differ, and there the estimate is small.)
    const std::size_t width = 2 * r + 1, count = high - low + 1;
    const float kneeLow = test.kneeLow, kneeScale = test.kneeScale;
    for (std::size_t i = 0; i < count; ++i) {
        // The differences of exact sums are never below zero by more than their rounding.
        const float sa = float(sumA[i + width] - sumA[i]), sb = float(sumB[i + width] - sumB[i]);
        const float a = sa > 0 ? sa : 0.0f, b = sb > 0 ? sb : 0.0f;
        const float q = 2 / (a + b + FLT_MIN);
        const float slow2 = (a * q) * (b * q);
        const float rho = float(sumCross[i + width] - sumCross[i]) * q;
        const float knee = clampToUnit((slow2 - kneeLow) * kneeScale);
        const float gate = clampToUnit((rho + 0.6f) * (1 / 0.3f));
        const float knee2 = knee * knee, fast2 = level[low + i];
        c[low + i] = gate * gate * (knee2 > fast2 ? knee2 : fast2);
    }
}
