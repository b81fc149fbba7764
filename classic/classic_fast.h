#pragma once

// The classic remover's per-frame work over a block of frames: the four sections, the
// middle bands and the remixed outputs, with each value exactly as the plain long double
// form gives it. The vector paths run the four sections as four lanes (lowL, lowR, highL,
// highR) and the middle bands and outputs of two frames at a time.

#include <cstddef>
#include <cstdint>

#include "core/biquad.h"
#include "core/fast_paths.h"

// What a block is computed from; filled once per run by setupClassicLanes.
struct ClassicLanes {
    // Lane k of term i: the hi and lo halves of the long double quotient (the terms of y1 and
    // y2 negated, so that all five are added).
    alignas(32) double quotientHi[5][4];
    alignas(32) double quotientLo[5][4];
    // With integer inputs and q1 = twice q0, q2 = q0 (as both designs give them), the input
    // part of a section is q0 (x + twice x1 + x2), the sum in brackets exact.
    alignas(32) double twice[4];
    bool factored = false;
    // Per output lane (left, right, left, right): the weights of midL and of midR.
    alignas(32) double weightLeft[4];
    alignas(32) double weightRight[4];
    double gain = 1;
    // Every weight of magnitude 0 or 1 and a gain of exactly 1 (the defaults among them):
    // the products of the remix are then exact.
    bool unitMix = false;
    float mix[2][2] = {{0, 0}, {0, 0}};
    float linearGain = 1;
    const BiquadCoeffs* section[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The four histories, lane by lane.
struct ClassicHistory {
    double x1[4] = {0, 0, 0, 0};
    double x2[4] = {0, 0, 0, 0};
    double y1[4] = {0, 0, 0, 0};
    double y2[4] = {0, 0, 0, 0};
};

// Counts of the values that a vector path handed to the long double form (those it could not
// certify), and of those among them that it settled as exact zeros instead.
struct ClassicStats {
    std::uint64_t sectionValues = 0, sectionPlain = 0, sectionZero = 0;
    std::uint64_t middleValues = 0, middlePlain = 0, middleZero = 0;
    std::uint64_t outputValues = 0, outputPlain = 0, outputZero = 0;
};

// low and high must outlive the lanes (the long double fallback reads them). integerInput
// promises that every input sample will be an integer of magnitude below 2^31, as the PCM
// encodings deliver them.
void setupClassicLanes(ClassicLanes& lanes, const BiquadCoeffs& low, const BiquadCoeffs& high,
                       const float mix[2][2], float linearGain, bool integerInput);

// Frames (left, right) in, output frames (outL, outR) out; the histories move on.
// stats, when not null, is added to (the plain path adds nothing).
void classicFrames(VectorPath path, const ClassicLanes& lanes, ClassicHistory& history,
                   const double* input, double* output, std::size_t frames, ClassicStats* stats);

// The two stages on their own, for the tests: the four sections only (bands holds lowL,
// lowR, highL, highR per frame), and the middle bands and outputs from given bands.
void classicSections(VectorPath path, const ClassicLanes& lanes, ClassicHistory& history,
                     const double* input, double* bands, std::size_t frames, ClassicStats* stats);
void classicRemix(VectorPath path, const ClassicLanes& lanes, const double* input, const double* bands,
                  double* middle, double* output, std::size_t frames, ClassicStats* stats);

// The long double forms, out of line, for the fallbacks of the vector paths.
double middleBandPlain(double input, double low, double high);
double remixedSamplePlain(const ClassicLanes& lanes, int channel, double midLeft, double midRight,
                          double low, double high);

// The vector paths themselves; the Avx2 ones need AVX2 and FMA.
void classicFramesSse2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicFramesAvx2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicSectionsSse2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicSectionsAvx2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicRemixSse2(const ClassicLanes&, const double*, const double*, double*, double*, std::size_t, ClassicStats*);
void classicRemixAvx2(const ClassicLanes&, const double*, const double*, double*, double*, std::size_t, ClassicStats*);
