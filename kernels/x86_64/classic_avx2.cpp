// The AVX2 path of the classic block, compiled for AVX2 as kernels/x86_64/avx2_region.h says.

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/x86_64/avx2_region.h"
#include "kernels/x86_64/classic_fused.h"
#include "kernels/x86_64/classic_paths.h"
#include "kernels/x86_64/sections_x87.h"

ZOLT_AVX2_BEGIN
#define ZOLT_AVX2_TARGET 1
#include "kernels/x86_64/classic_lanes.h"

namespace {

using Kernel = ClassicKernel<lanes::Avx2>;

// At most classicBlockFrames frames through the fused loop; the pairs it leaves unsettled, and
// an odd last frame, through the general remix, which computes and counts them as the
// two-pass block does.
void fusedBlock(const ClassicLanes& lanes, const FusedConstants& c, ClassicHistory& h, const double* input,
                double* output, std::size_t n, ClassicStats* stats)
{
    // The loop reads each frame's two predecessors before it: the first pair runs on a copy
    // behind the input history, every later pair on the input itself.
    double head[8];
    alignas(32) double bands[4 * (classicBlockFrames + 2)];
    unsigned char mask[classicBlockFrames / 2];
    loadSectionHistory(h, input, n < 2 ? n : 2, head, bands);
    const std::size_t pairs = n / 2;
    if (pairs) zoltClassicFusedPairs(&c, head + 4, bands + 8, 1, output, mask);
    if (pairs > 1) zoltClassicFusedPairs(&c, input + 4, bands + 16, pairs - 1, output + 4, mask + 1);
    if (n & 1) stereoSectionBands(lanes.pair, n == 1 ? head + 4 : input + 2 * n - 2, bands + 4 + 4 * n, 1);
    storeSectionHistory(h, n >= 2 ? input + 2 * n - 4 : head + 2, bands, n);
    std::size_t settled = 0;
    for (std::size_t j = 0; j < pairs; ++j) {
        if (mask[j] == 15) ++settled;
        else Kernel::remixPass<true>(lanes, input + 4 * j, bands + 8 + 8 * j, nullptr, output + 4 * j, 2, stats);
    }
    if (n & 1) Kernel::remixPass<true>(lanes, input + 2 * n - 2, bands + 4 + 4 * n, nullptr, output + 2 * n - 2, 1, stats);
    if (stats) {
        stats->middleValues += 4 * settled;
        stats->outputValues += 4 * settled;
        stats->fusedFrames += 2 * pairs;
        stats->fusedPairsRedone += pairs - settled;
    }
}

}  // namespace

void classicFramesAvx2(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                       std::size_t frames, ClassicStats* stats)
{
    if (!lanes.pairForm || !lanes.unitMix) return Kernel::frames(lanes, history, input, output, frames, stats);
    FusedConstants c;
    setFusedConstants(c, lanes);
    for (std::size_t done = 0; done < frames; done += classicBlockFrames) {
        std::size_t n = frames - done < classicBlockFrames ? frames - done : classicBlockFrames;
        if (classicRepeatingBlock(lanes, history, input + 2 * done, output + 2 * done, n, stats)) continue;
        fusedBlock(lanes, c, history, input + 2 * done, output + 2 * done, n, stats);
    }
}

void classicRemixAvx2(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                      double* output, std::size_t frames, ClassicStats* stats)
{
    Kernel::runRemix(lanes, input, bands, middle, output, frames, stats);
}

ZOLT_AVX2_END
