#include <cstdint>
#include <cstring>

#include "kernels/x86_64/classic_fused.h"
#include "kernels/x86_64/classic_paths.h"
#include "kernels/x86_64/lanes.h"
#include "kernels/x86_64/sections_x87.h"

void loadSectionHistory(const ClassicHistory& h, const double* input, std::size_t frames, double* in, double* bands)
{
    // The loops read the history from the two frames before the first; lanes 0 and 2 (and 1
    // and 3) see the same input.
    in[0] = h.x2[0];
    in[1] = h.x2[1];
    in[2] = h.x1[0];
    in[3] = h.x1[1];
    std::memcpy(in + 4, input, 2 * sizeof(double) * frames);
    for (int k = 0; k < 4; ++k) {
        bands[k] = h.y2[k];
        bands[4 + k] = h.y1[k];
    }
}

void storeSectionHistory(ClassicHistory& h, const double* in, const double* bands, std::size_t frames)
{
    const double* lastIn = in + 2 * (frames + 1);
    const double* lastBands = bands + 4 * (frames + 1);
    for (int k = 0; k < 4; ++k) {
        h.x1[k] = lastIn[k & 1];
        h.x2[k] = lastIn[(k & 1) - 2];
        h.y1[k] = lastBands[k];
        h.y2[k] = lastBands[k - 4];
    }
}

void classicSectionBands(const ClassicLanes& lanes, ClassicHistory& h, const double* input, double* bands,
                         std::size_t frames)
{
    if (frames == 0) return;
    double* out = bands + 8;
    if (!lanes.pairForm) return classicSectionsPlain(lanes, h, input, out, frames);
    double in[2 * (classicBlockFrames + 2)];
    loadSectionHistory(h, input, frames, in, bands);
    stereoSectionBands(lanes.pair, in + 4, out, frames);
    storeSectionHistory(h, in, bands, frames);
}

void classicSectionsX87(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                        std::size_t frames)
{
    double block[4 * (classicBlockFrames + 2)];
    for (std::size_t done = 0; done < frames; done += classicBlockFrames) {
        std::size_t n = frames - done < classicBlockFrames ? frames - done : classicBlockFrames;
        classicSectionBands(lanes, history, input + 2 * done, block, n);
        std::memcpy(bands + 4 * done, block + 8, 4 * sizeof(double) * n);
    }
}

void setFusedConstants(FusedConstants& c, const ClassicLanes& lanes)
{
    for (int i = 0; i < 6; ++i) c.q[i] = lanes.pair.q[i];
    for (int k = 0; k < 4; ++k) {
        c.absMask[k] = 0x7fffffffffffffff;
        c.tiny[k] = lanes::tinyMagnitude;
        c.roundingScale[k] = lanes::roundingScale;
        c.times1024[k] = 1024.0;
        c.belowOne[k] = lanes::belowOne;
        c.exponentMask[k] = lanes::exponentMask;
        c.significandShift[k] = lanes::significandShift;
        c.weightLeft[k] = lanes.weightLeft[k];
        c.weightRight[k] = lanes.weightRight[k];
    }
}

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
