#pragma once

// The classic block under the default mix (weights of magnitude 0 or 1, a gain of 1) in one
// loop: the x87 sections of two frames and the AVX2 remix of the two before, which the
// processor overlaps; kernels/x86_64/classic_fused.S. Needs AVX2 and FMA.

#include <cstddef>
#include <cstdint>

#include "core/extended.h"
#include "kernels/classic_block.h"

// What the loop reads through its first argument, at the offsets it names.
struct alignas(32) FusedConstants {
    Extended q[6];  // the section pair's quotients, as SectionPair holds them
    std::uint64_t absMask[4];
    double tiny[4], roundingScale[4], times1024[4], belowOne[4];
    std::uint64_t exponentMask[4], significandShift[4];
    double weightLeft[4], weightRight[4];
};

// The sections of 2 pairs frames (input, bands and their history as for stereoSectionBands),
// the outputs of every pair to out (four values) and to mask[pair] the lanes whose middle
// band and output both passed the acceptance tests; 15 means the four outputs are right, any
// other mask that the pair must be computed again. pairs >= 1.
extern "C" void zoltClassicFusedPairs(const FusedConstants* constants, const double* input, double* bands,
                                      std::size_t pairs, double* out, unsigned char* mask);
// Its remix alone, from given bands (four per frame, as the sections give them).
extern "C" void zoltClassicFusedRemix(const FusedConstants* constants, const double* input, const double* bands,
                                      std::size_t pairs, double* out, unsigned char* mask);

// The constants for the lanes (whose sections must have the pair form).
void setFusedConstants(FusedConstants& c, const ClassicLanes& lanes);
