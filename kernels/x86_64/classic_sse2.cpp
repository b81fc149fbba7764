// The SSE2 path of the classic block: the baseline of x86-64.

#include "kernels/x86_64/classic_lanes.h"

// Any frame count works, as the kernel cuts it into blocks; stats may be null.
void classicFramesSse2(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                       std::size_t frames, ClassicStats* stats)
{
    ClassicKernel<lanes::Sse2>::frames(lanes, history, input, output, frames, stats);
}

// Touches no history; bands start at the first frame, without scratch ahead, and middle may be
// null.
void classicRemixSse2(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                      double* output, std::size_t frames, ClassicStats* stats)
{
    ClassicKernel<lanes::Sse2>::runRemix(lanes, input, bands, middle, output, frames, stats);
}
