#pragma once

// The classic remover's per-frame work over a block of frames: the four sections, the middle
// bands and the remixed outputs, with each value exactly as the plain form gives it. This file
// holds what every path shares and the plain block; the fast paths (kernels/x86_64/) run the
// four sections (lowL, lowR, highL, highR) through the hand-scheduled x87 loop and the middle
// bands and outputs of two frames at a time in vector lanes. The engine reaches them through
// kernels/dispatch.h.

#include <cstddef>

#include "core/biquad.h"
#include "kernels/section_pair.h"

// The most frames a fast path computes as one block.
constexpr std::size_t classicBlockFrames = 256;

// What a block is computed from; filled once per run by setupClassicLanes.
struct ClassicLanes {
    // The sections for the x87 loop, when their designs have its form.
    SectionPair pair;
    bool pairForm = false;
    // Per output lane (left, right, left, right): the weights of midL and of midR.
    alignas(32) double weightLeft[4];
    alignas(32) double weightRight[4];
    double gain = 1;
    // Every weight of magnitude 0 or 1 and a gain of exactly 1 (the defaults among them):
    // the products of the remix are then exact.
    bool unitMix = false;
    float mix[2][2] = {{0, 0}, {0, 0}};
    float linearGain = 1;
    // The designs, for the plain forms: lanes 0 and 1 take the low-pass, 2 and 3 the high-pass.
    const BiquadCoeffs* low = nullptr;
    const BiquadCoeffs* high = nullptr;
};

// The four histories, lane by lane.
struct ClassicHistory {
    double x1[4] = {0, 0, 0, 0};
    double x2[4] = {0, 0, 0, 0};
    double y1[4] = {0, 0, 0, 0};
    double y2[4] = {0, 0, 0, 0};
};

// low and high must outlive the lanes (the plain forms read them).
void setupClassicLanes(ClassicLanes& lanes, const BiquadCoeffs& low, const BiquadCoeffs& high,
                       const float mix[2][2], float linearGain);

// The plain block, frame by frame in the formulas' order.
void classicFramesPlain(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                        std::size_t frames);
void classicSectionsPlain(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                          std::size_t frames);
void classicRemixPlain(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                       double* output, std::size_t frames);

// The plain forms of single values, out of line, for the fallbacks of the vector paths.
double middleBandPlain(double input, double low, double high);
double remixedSamplePlain(const ClassicLanes& lanes, int channel, double midLeft, double midRight, double low,
                          double high);
