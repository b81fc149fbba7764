#pragma once

// The mask engine's shorter way through a hop, the same bits as its plain passes
// (tests/mask_fused_hop_test.cpp runs both):
// - 16-bit, 24-bit and float input taken as 16-bit samples or floats, with no doubles between
//   the file and the engine;
// - the input held as its analysed floats wherever every sample of a hop is one exactly (16-
//   and 24-bit PCM and float files always are), so that the ring of doubles is written and
//   read only for a hop that needs it;
// - the last overlap-add of the oldest hop and the subtraction from the input in one pass,
//   where the plain form adds into the ring and reads it back in two.

#include <cstddef>
#include <cstdint>

// The analysed form of count pairs (a sample that is not a finite float counts as 0) and, as
// copyPairs, their bits but the signs ORed together. exact is cleared unless every sample
// is its analysed float exactly.
std::uint64_t copyAnalysed(float* analysedTo, const double* from, std::size_t count, bool& exact);

// The analysed form of count pairs of 16-bit samples (every one a float exactly); nonzero
// unless all are zeros.
std::uint64_t copyShorts(float* analysedTo, const short* from, std::size_t count);

// The analysed form of count pairs of floats and, as copyPairs, their bits but the signs ORed
// together; exact is cleared where one is not finite (its analysed form is 0).
std::uint64_t copyFloats(float* analysedTo, const float* from, std::size_t count, bool& exact);

// For the count pairs of a completed hop: the removed part is ring + w t (pair i's window
// value w[i], t the inverse transform) and out = input - removed; the ring's slots stay as
// they are, for the next frame's overlap-add stores over them. The input is the held
// doubles, or the analysed floats of a hop held as those.
void completeHop(const float* w, const float* t, const float* ring, const double* input, double* out,
                 std::size_t count);
void completeHopFromFloats(const float* w, const float* t, const float* ring, const float* input, double* out,
                           std::size_t count);
