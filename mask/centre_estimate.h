#pragma once

// The centre test of the mask engine: from a frame's spectrum, how much each bin of the band
// is centre (an estimate c in 0..1), with what the test keeps from frame to frame. The
// likeness tests hand out c^2 (no square root per bin; their exponents are even), the phase
// test c itself.

#include <cstddef>
#include <cstdint>

#include "mask/mask_engine.h"

// A test's constants at the engine's rate, frame length and hop.
struct CentreTest {
    MaskCentreTest kind = MaskCentreTest::likeness;
    float exponent = 1;       // the test's own beta
    bool squared = false;     // the estimates are c^2
    float pole = 0;           // the slow likeness's smoothing from one frame to the next
    std::size_t radius = 0;   // neighbouring bins the slow likeness sums on each side
    float kneeLow = 0, kneeScale = 0;  // gs = clip((Ls^2 - kneeLow) * kneeScale, 0, 1)
    float powerCeiling = 0;   // bin powers are kept below this (see centreTestAt)
};

CentreTest centreTestAt(MaskCentreTest kind, std::uint32_t sampleRate, std::size_t frameLength, std::size_t hop);

// What the slow likeness keeps between frames and its scratch. The smoothed powers cover the
// bins [from, to): the band widened by the radius on both sides, within 1 .. n/2 - 1.
struct CentreMemory {
    float* smoothA = nullptr;      // n/2: |A|^2, |B|^2 and Re(A conj B) smoothed over past frames
    float* smoothB = nullptr;
    float* smoothCross = nullptr;
    float* level = nullptr;        // n/2: this frame's level likeness of each bin
    double* sums = nullptr;        // 3 * centreSumLength: running sums of the three over the bins
    float* mirror = nullptr;       // n: scratch (every test)
    std::size_t from = 0, to = 0;
};

// The doubles each of the three running sums takes for a frame of n points.
std::size_t centreSumLength(const CentreTest& test, std::size_t n);

// The bins [from, to) the memory covers for a band low..high (both included).
void centreMemorySpan(const CentreTest& test, std::size_t n, std::size_t low, std::size_t high,
                      CentreMemory& memory);

// The estimates c (or c^2) of bins low..high from the spectrum z of a frame of n points (both channels
// as one complex signal z = left + i right); only this frame and the frames before it count.
void centreEstimates(const CentreTest& test, CentreMemory& memory, const float (*z)[2], std::size_t n,
                     std::size_t low, std::size_t high, float* estimate);
