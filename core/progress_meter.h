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
};

void advance(ProgressMeter& meter, std::uint32_t frameNumber);
