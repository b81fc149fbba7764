#pragma once

// The low-pass and the high-pass section on both channels of a block of frames, in x87 code
// written by hand (the spectral engine's emit loop does the same on its centre signal): the operations of biquadOutput, in its order and on the same 64-bit-significand
// values, so every output has the same bits as biquadStep gives it. What the compiler's code
// loses time on is not the arithmetic but the ten long double quotients it reloads from
// memory at every step; here the quotients that are needed stay on the x87 stack.
//
// Six of the eight x87 registers hold q0, q3 and q4 of both sections. That leaves q1 and q2
// out, which the designs allow: b1 = 2 b0 (low-pass) or -2 b0 (high-pass) and b2 = b0, and a
// scaling by 2 is exact in extended precision, so q1 x1 rounds to exactly 2 (q0 x1) or
// -2 (q0 x1) and q2 x2 is q0 x2. setSectionPair says whether a pair of designs has that form.

#include <cstddef>

#include "core/biquad.h"

struct SectionPair {
    // q0, q3 and q4 of the low-pass section, then of the high-pass section.
    long double q[6];
};

// Fills the pair; false when the numerators do not have the designs' form (b1 = 2 b0 for
// the low-pass, -2 b0 for the high-pass, b2 = b0 in both), in which case only biquadStep
// gives the right values.
bool setSectionPair(SectionPair& pair, const BiquadCoeffs& low, const BiquadCoeffs& high);

// Both sections on both channels of `frames` frames (left, right): bands receives (lowL,
// lowR, highL, highR) per frame. The two frames before input[0] and bands[0] hold the
// history (input[-4..-1] and bands[-8..-1]) and must be readable.
void stereoSectionBands(const SectionPair& pair, const double* input, double* bands, std::size_t frames);
