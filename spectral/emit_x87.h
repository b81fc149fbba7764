#pragma once

// The spectral engine's emit arithmetic for a run of positions, in x87 code written by hand:
// the centre value, both sections on it, the two outputs and the overlap-add, each the same
// long double expression in the same order as the engine's plain form, so every value has its
// bits. The loop is bound by the latency of the sections' recursion; the rest fills the
// gaps. The sections need the designs' form (see core/biquad_x87.h).

#include <cstddef>

#include "core/biquad_x87.h"

// Frame positions between the accumulator's three parts.
constexpr int emitHop = 8192;

struct EmitRun {
    SectionPair pair;
    // Position p of the run is left[p], right[p], common[p] and acc[p] (acc[emitHop + p] and
    // acc[2 emitHop + p] the later parts; common up to 3 emitHop + p).
    const float* left;
    const float* right;
    const float* common;
    float* acc;
    // The run's centre values and (low, high) bands; centre[-2..-1] and bands[-4..-1] hold
    // the history.
    double* centre;
    double* bands;
    // (outLeft, outRight) per position.
    double* out;
};

// Positions 0 .. count-1 of the run, in order.
void emitRunX87(const EmitRun& run, std::size_t count);
