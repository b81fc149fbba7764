#pragma once

// A run of the spectral engine's emit positions, as its fast form takes them (kernels/
// dispatch.h): per position the centre value, both sections on it, the two outputs and the
// overlap-add, each the same expression in the same order as the engine's plain form.

#include "kernels/section_pair.h"

// Frame positions between the accumulator's three parts.
constexpr int emitHop = 8192;

struct EmitRun {
    SectionPair pair;
    // Position p of the run is left[p], right[p], common(p) and acc[p] (acc[emitHop + p] and
    // acc[2 emitHop + p] the later parts; common up to 3 emitHop + p). The common values are
    // read where the inverse transform leaves them: common(q) is commonFront[2q] for the first
    // two hops of positions, and common(2 emitHop + q) is commonBack[-2q].
    const float* left;
    const float* right;
    const float* commonFront;
    const float* commonBack;
    float* acc;
    // The run's centre values and (low, high) bands; centre[-2..-1] and bands[-4..-1] hold
    // the history.
    double* centre;
    double* bands;
    // (outLeft, outRight) per position.
    double* out;
};
