#include "core/biquad_x87.h"

#include <cstring>

namespace {

bool sameBits(long double a, long double b)
{
    // The 64-bit significand and the sign and exponent: the first ten bytes.
    return std::memcmp(&a, &b, 10) == 0;
}

}  // namespace

bool setSectionPair(SectionPair& pair, const BiquadCoeffs& low, const BiquadCoeffs& high)
{
    pair = {{low.q0, low.q3, low.q4, high.q0, high.q3, high.q4}};
    return sameBits(low.q1, 2 * low.q0) && sameBits(low.q2, low.q0) && sameBits(high.q1, -2 * high.q0) &&
           sameBits(high.q2, high.q0);
}

// The loop itself is in core/biquad_x87_loop.S.
extern "C" {
void zoltStereoSectionBands(const long double* q, const double* input, double* bands, std::size_t frames);
}

void stereoSectionBands(const SectionPair& pair, const double* input, double* bands, std::size_t frames)
{
    zoltStereoSectionBands(pair.q, input, bands, frames);
}
