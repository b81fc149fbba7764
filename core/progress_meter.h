#pragma once

#include <cstdint>

#include "core/sample_stream.h"

// Dots and percentages for the frames of one run; with patchOutput set, the output's sizes
// are rewritten at each rise to claim the frames consumed before the current one.
struct ProgressMeter {
    std::int16_t lastValue = 0;
    std::uint32_t totalFrames = 0;
    std::uint32_t blockAlign = 0;
    OutputStream* patchOutput = nullptr;
    // No frame before this one can raise the value; 0 until the first call has worked it out.
    std::uint64_t nextRise = 0;
};

// The value floor(frameNumber * 20 / totalFrames) and what its rise prints and patches.
void advanceAtRise(ProgressMeter& meter, std::uint32_t frameNumber);

// Frames below nextRise leave the value where it is, so they skip the division.
inline void advance(ProgressMeter& meter, std::uint32_t frameNumber)
{
    if (frameNumber >= meter.nextRise) advanceAtRise(meter, frameNumber);
}
