// The AVX2 path of the classic block, compiled for AVX2 as kernels/x86_64/avx2_region.h says.

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/x86_64/avx2_region.h"
#include "kernels/x86_64/classic_paths.h"

ZOLT_AVX2_BEGIN
#define ZOLT_AVX2_TARGET 1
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

ZOLT_AVX2_END
