#include "mask/centre_test.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mask/centre_gain.h"

namespace {

// The slow likeness was tuned at 44.1 kHz on frames of 16384 every 4096: smoothed over four
// hops (0.37 s) and summed over 10 bins on each side (26.9 Hz). Both are kept in seconds and
// hertz at other rates and frame lengths.
constexpr double tunedRate = 44100, tunedFrame = 16384;
constexpr double timeConstantSeconds = tunedFrame / tunedRate;
constexpr double radiusHz = 10 * tunedRate / tunedFrame;

// Bin powers are kept below this, so that sums and products of two magnitudes stay finite
// in single precision whatever a float file holds.
constexpr float powerCeiling = 1e37f;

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
    t.kneeLow = low;
    t.kneeScale = 1 / (high - low);
    const double rate = double(sampleRate), frameSeconds = double(hop) / rate;
    t.pole = float(std::exp(-frameSeconds / timeConstantSeconds));
    const long radius = std::lround(radiusHz * double(frameLength) / rate);
    t.radius = radius < 1 ? 1 : std::size_t(radius);
    return t;
}

void centreMemorySpan(const CentreTest& test, std::size_t n, std::size_t low, std::size_t high,
                      CentreMemory& memory)
{
    memory.from = low > test.radius ? low - test.radius : 1;
    const std::size_t top = high + test.radius;
    memory.to = (top < n / 2 - 1 ? top : n / 2 - 1) + 1;
    if (memory.to < memory.from) memory.to = memory.from;
}

void centreEstimates(const CentreTest& test, CentreMemory& memory, const float (*z)[2], std::size_t n,
                     std::size_t low, std::size_t high, float* estimate)
{
    if (high < low) return;
    if (test.kind == MaskCentreTest::phase) {
        for (std::size_t k = low; k <= high; ++k) {
            const std::size_t m = n - k;
            const float ar = 0.5f * (z[k][0] + z[m][0]), ai = 0.5f * (z[k][1] - z[m][1]);
            const float br = 0.5f * (z[k][1] + z[m][1]), bi = 0.5f * (z[m][0] - z[k][0]);
            estimate[k] = std::max(centreLikeness(ar, ai, br, bi), 0.0f);
        }
        return;
    }
    const std::size_t from = memory.from, to = memory.to;
    float* powerA = memory.powerA;
    float* powerB = memory.powerB;
    float* smoothA = memory.smoothA;
    float* smoothB = memory.smoothB;
    float* smoothCross = memory.smoothCross;
    const float keep = test.pole, take = 1 - test.pole;
    for (std::size_t k = from; k < to; ++k) {
        const std::size_t m = n - k;
        const float ar = 0.5f * (z[k][0] + z[m][0]), ai = 0.5f * (z[k][1] - z[m][1]);
        const float br = 0.5f * (z[k][1] + z[m][1]), bi = 0.5f * (z[m][0] - z[k][0]);
        const float a = std::min(ar * ar + ai * ai, powerCeiling), b = std::min(br * br + bi * bi, powerCeiling);
        powerA[k] = a;
        powerB[k] = b;
        smoothA[k] = keep * smoothA[k] + take * a;
        smoothB[k] = keep * smoothB[k] + take * b;
        const float cross = std::clamp(ar * br + ai * bi, -powerCeiling, powerCeiling);
        smoothCross[k] = keep * smoothCross[k] + take * cross;
    }
    // The slow likeness Ls of each bin through the knee, from running sums over the bins
    // k - radius .. k + radius (those the memory covers); in double, so that what a sum loses
    // stays far below the quietest neighbourhood. The same sums give the neighbourhood's
    // correlation rho = sum Re(A conj B) / sqrt(sum |A|^2 sum |B|^2): about 0 for a reverb
    // tail or two takes, above 0 with a centre among them, -1 for a part in opposite phase,
    // which the levels alone would take for centre. The estimate fades out from rho -0.3
    // to -0.6.
    const std::size_t r = test.radius;
    double sumA = 0, sumB = 0, sumCross = 0;
    for (std::size_t j = from; j < to && j <= low + r; ++j) {
        sumA += double(smoothA[j]);
        sumB += double(smoothB[j]);
        sumCross += double(smoothCross[j]);
    }
    float* phaseGate = memory.gate;
    for (std::size_t k = low; k <= high; ++k) {
        if (k > low) {
            if (k + r < to) {
                sumA += double(smoothA[k + r]);
                sumB += double(smoothB[k + r]);
                sumCross += double(smoothCross[k + r]);
            }
            if (k >= from + r + 1) {
                sumA -= double(smoothA[k - r - 1]);
                sumB -= double(smoothB[k - r - 1]);
                sumCross -= double(smoothCross[k - r - 1]);
            }
        }
        const double a = std::max(sumA, 0.0), b = std::max(sumB, 0.0), root = std::sqrt(a * b);
        const float slow = float(2 * root / (a + b + DBL_MIN));
        const float rho = float(sumCross / (root + DBL_MIN));
        estimate[k] = std::clamp((slow - test.kneeLow) * test.kneeScale, 0.0f, 1.0f);
        phaseGate[k] = std::clamp((rho + 0.6f) * (1 / 0.3f), 0.0f, 1.0f);
    }
    for (std::size_t k = low; k <= high; ++k)
        estimate[k] = phaseGate[k] * std::max(estimate[k], levelLikeness(powerA[k], powerB[k]));
}
