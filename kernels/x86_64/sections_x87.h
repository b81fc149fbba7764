#pragma once

// The low-pass and the high-pass section on both channels of a block of frames, in x87 code
// written by hand (the spectral emit loop does the same on its centre signal): the operations
// of biquadOutput, in its order and on the same 64-bit-significand values, so every output has
// the same bits as biquadStep gives it. What the compiler's code loses time on is not the
// arithmetic but the ten long double quotients it reloads from memory at every step; here the
// quotients that are needed (kernels/section_pair.h) stay on the x87 stack.

#include <cstddef>

#include "kernels/section_pair.h"

// Both sections on both channels of `frames` frames (left, right): bands receives (lowL,
// lowR, highL, highR) per frame. The two frames before input[0] and bands[0] hold the
// history (input[-4..-1] and bands[-8..-1]) and must be readable.
void stereoSectionBands(const SectionPair& pair, const double* input, double* bands, std::size_t frames);
