// classicRepeatingBlock (kernels/x86_64/classic_paths.h): a block that repeats its first two
// frames, recognised from the state and the input before any section runs.

#include <cstdint>
#include <cstring>

#include "kernels/x86_64/classic_paths.h"

namespace {

std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

bool sameState(const ClassicHistory& a, const ClassicHistory& b)
{
    for (int k = 0; k < 4; ++k)
        if (bitsOf(a.x1[k]) != bitsOf(b.x1[k]) || bitsOf(a.x2[k]) != bitsOf(b.x2[k]) ||
            bitsOf(a.y1[k]) != bitsOf(b.y1[k]) || bitsOf(a.y2[k]) != bitsOf(b.y2[k]))
            return false;
    return true;
}

}  // namespace

bool classicRepeatingBlock(const ClassicLanes& lanes, ClassicHistory& h, const double* input, double* output,
                           std::size_t frames, ClassicStats* stats)
{
    if (frames < 4) return false;
    const std::uint64_t v = bitsOf(h.x1[0]);
    for (int k = 0; k < 4; ++k)
        if (bitsOf(h.x1[k]) != v || bitsOf(h.x2[k]) != v) return false;
    for (std::size_t i = 0; i < 2 * frames; ++i)
        if (bitsOf(input[i]) != v) return false;
    // The same state and the same input give the same step: once two steps come back to the
    // state, every later pair of steps repeats them.
    ClassicHistory s = h;
    double two[4];
    classicFramesPlain(lanes, s, input, two, 2);
    if (!sameState(s, h)) return false;
    for (std::size_t i = 0; i < frames; ++i) {
        output[2 * i] = two[2 * (i & 1)];
        output[2 * i + 1] = two[2 * (i & 1) + 1];
    }
    if (frames & 1) classicFramesPlain(lanes, h, input, two, 1);
    if (stats) {
        stats->middleValues += 2 * frames;
        stats->outputValues += 2 * frames;
        stats->repeatedFrames += frames;
    }
    return true;
}
