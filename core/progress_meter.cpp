#include "core/progress_meter.h"

#include <cstdio>

#include "core/wave_container.h"

void advanceAtRise(ProgressMeter& meter, std::uint32_t frameNumber)
{
    // frameNumber * 20 needs more than 32 bits for large files.
    auto value = std::int16_t(std::uint64_t(frameNumber) * 20 / meter.totalFrames);
    if (value > meter.lastValue) {
        if (meter.patchOutput != nullptr) patchSizes(*meter.patchOutput, meter.blockAlign * (frameNumber - 1));
        meter.lastValue = value;
        std::printf(".");
        if (value % 5 == 0) std::printf("%d%c", value * 5, '%');
        // The meter is there to be watched while the run goes on.
        std::fflush(stdout);
    }
    // The value exceeds lastValue exactly when frame * 20 >= (lastValue + 1) * totalFrames.
    std::uint64_t next = std::uint64_t(meter.lastValue + 1) * meter.totalFrames;
    meter.nextRise = (next + 19) / 20;
}
