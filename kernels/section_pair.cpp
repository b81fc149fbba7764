#include "kernels/section_pair.h"

#include <cstring>

namespace {

// The significand, sign and exponent: the first ten bytes of an x87 value, all of a double.
constexpr std::size_t valueBytes = sizeof(Extended) < 10 ? sizeof(Extended) : 10;

bool sameBits(Extended a, Extended b) { return std::memcmp(&a, &b, valueBytes) == 0; }

}  // namespace

bool setSectionPair(SectionPair& pair, const BiquadCoeffs& low, const BiquadCoeffs& high)
{
    pair = {{low.q0, low.q3, low.q4, high.q0, high.q3, high.q4}};
    return sameBits(low.q1, 2 * low.q0) && sameBits(low.q2, low.q0) && sameBits(high.q1, -2 * high.q0) &&
           sameBits(high.q2, high.q0);
}
