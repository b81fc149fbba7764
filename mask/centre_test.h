#pragma once

// The centre test of the mask engine: from a frame's spectrum, how much each bin of the band
// is centre (an estimate c in 0..1), with what the test keeps from frame to frame.

#include <cstddef>
#include <cstdint>

#include "mask/mask_engine.h"

// A test's constants at the engine's rate, frame length and hop.
struct CentreTest {
    MaskCentreTest kind = MaskCentreTest::likeness;
    float exponent = 1;       // the test's own beta
    float pole = 0;           // the slow likeness's smoothing from one frame to the next
    std::size_t radius = 0;   // neighbouring bins the slow likeness sums on each side
    float kneeLow = 0, kneeScale = 0;  // gs = clip((Ls - kneeLow) * kneeScale, 0, 1)
};

CentreTest centreTestAt(MaskCentreTest kind, std::uint32_t sampleRate, std::size_t frameLength, std::size_t hop);

// What the slow likeness keeps between frames and its scratch, over bins [from, to): the
// band widened by the radius on both sides, within 1 .. n/2 - 1. Each array has n/2 floats.
struct CentreMemory {
    float* smoothA = nullptr;  // |A|^2 and |B|^2 smoothed over past frames
    float* smoothB = nullptr;
    float* smoothCross = nullptr;  // Re(A conj B), smoothed likewise
    float* powerA = nullptr;   // this frame's |A|^2 and |B|^2
    float* powerB = nullptr;
    float* gate = nullptr;   // scratch: the phase gate of each bin
    std::size_t from = 0, to = 0;
};

// The bins [from, to) the memory covers for a band low..high (both included).
void centreMemorySpan(const CentreTest& test, std::size_t n, std::size_t low, std::size_t high,
                      CentreMemory& memory);

// The estimates c of bins low..high from the spectrum z of a frame of n points (both channels
// as one complex signal z = left + i right); only this frame and the frames before it count.
void centreEstimates(const CentreTest& test, CentreMemory& memory, const float (*z)[2], std::size_t n,
                     std::size_t low, std::size_t high, float* estimate);
