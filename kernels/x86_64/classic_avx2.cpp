// The AVX2 path of the classic block, compiled with -mavx2 -mfma and entered only on
// processors that have both (kernelPathAvailable). It must define nothing with external
// linkage but these entry points, so that no inline function compiled here for AVX2 can stand
// in for the baseline copy elsewhere.

#include "kernels/x86_64/classic_lanes.h"

void classicFramesAvx2(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                       std::size_t frames, ClassicStats* stats)
{
    ClassicKernel<lanes::Avx2>::frames(lanes, history, input, output, frames, stats);
}

void classicRemixAvx2(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                      double* output, std::size_t frames, ClassicStats* stats)
{
    ClassicKernel<lanes::Avx2>::runRemix(lanes, input, bands, middle, output, frames, stats);
}
