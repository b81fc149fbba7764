#pragma once

// The classic remover's per-frame work over a block of frames: the four sections, the
// middle bands and the remixed outputs, with each value exactly as the plain long double
// form gives it. The fast paths run the four sections (lowL, lowR, highL, highR) through the
// hand-scheduled x87 loop of core/biquad_x87.h and the middle bands and outputs of two frames
// at a time in vector lanes.

#include <cstddef>
#include <cstdint>

#include "core/biquad.h"
#include "core/biquad_x87.h"
#include "core/fast_paths.h"

// The most frames classicFrames computes as one block.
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
    std::uint64_t middleValues = 0, middlePlain = 0, middleZero = 0;
    std::uint64_t outputValues = 0, outputPlain = 0, outputZero = 0;
};

// low and high must outlive the lanes (the long double forms read them).
void setupClassicLanes(ClassicLanes& lanes, const BiquadCoeffs& low, const BiquadCoeffs& high,
                       const float mix[2][2], float linearGain);

// Frames (left, right) in, output frames (outL, outR) out; the histories move on.
// stats, when not null, is added to (the plain path adds nothing).
void classicFrames(VectorPath path, const ClassicLanes& lanes, ClassicHistory& history,
                   const double* input, double* output, std::size_t frames, ClassicStats* stats);

// The two stages on their own, for the tests: the four sections only (bands holds lowL,
// lowR, highL, highR per frame), and the middle bands and outputs from given bands.
void classicSections(VectorPath path, const ClassicLanes& lanes, ClassicHistory& history,
                     const double* input, double* bands, std::size_t frames);
void classicRemix(VectorPath path, const ClassicLanes& lanes, const double* input, const double* bands,
                  double* middle, double* output, std::size_t frames, ClassicStats* stats);

// The four sections of at most classicBlockFrames frames, as the fast paths run them: the
// values of frame n go to bands + 4 (n + 2); the first two frames of bands are scratch.
void classicSectionBands(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                         std::size_t frames);

// The long double forms, out of line, for the fallbacks of the vector paths.
double middleBandPlain(double input, double low, double high);
double remixedSamplePlain(const ClassicLanes& lanes, int channel, double midLeft, double midRight,
                          double low, double high);

// The vector paths themselves; the Avx2 ones need AVX2 and FMA.
void classicFramesSse2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicFramesAvx2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicRemixSse2(const ClassicLanes&, const double*, const double*, double*, double*, std::size_t, ClassicStats*);
void classicRemixAvx2(const ClassicLanes&, const double*, const double*, double*, double*, std::size_t, ClassicStats*);
