#pragma once

// The low-pass and the high-pass section as the x87 loops hold them (kernels/x86_64/
// sections_x87.h): q0, q3 and q4 of each. That leaves q1 and q2 out, which the designs allow:
// b1 = 2 b0 (low-pass) or -2 b0 (high-pass) and b2 = b0, and a scaling by 2 is exact in the
// extended type, so q1 x1 rounds to exactly 2 (q0 x1) or -2 (q0 x1) and q2 x2 is q0 x2.

#include "core/biquad.h"
#include "core/extended.h"

struct SectionPair {
    // q0, q3 and q4 of the low-pass section, then of the high-pass section.
    Extended q[6];
};

// Fills the pair; false when the numerators do not have the designs' form (b1 = 2 b0 for
// the low-pass, -2 b0 for the high-pass, b2 = b0 in both), in which case only biquadStep
// gives the right values.
bool setSectionPair(SectionPair& pair, const BiquadCoeffs& low, const BiquadCoeffs& high);
