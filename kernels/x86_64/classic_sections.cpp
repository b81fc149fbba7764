/*
 * Runs the four recursive sections over stereo frames in blocks, with ClassicHistory carrying
 * their state from one block to the next. A block puts the two previous frames of inputs and bands
 * ahead of the new ones, runs the loop, then saves the last two frames back. Blocks sharing a
 * history must therefore run in time order.
 */
#include <cstring>

#include "kernels/x86_64/classic_paths.h"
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

void storeSectionHistory(ClassicHistory& h, const double* lastInputs, const double* bands, std::size_t frames)
{
    // With frames = 1 this is bands + 8, the new frame, and the four values before it are the old
    // y1, which become y2.
    const double* lastBands = bands + 4 * (frames + 1);
    for (int k = 0; k < 4; ++k) {
        h.x1[k] = lastInputs[2 + (k & 1)];
        h.x2[k] = lastInputs[k & 1];
        h.y1[k] = lastBands[k];
        h.y2[k] = lastBands[k - 4];
    }
}

void classicSectionBands(const ClassicLanes& lanes, ClassicHistory& h, const double* input, double* bands,
                         std::size_t frames)
{
    if (frames == 0) return;
    double* out = bands + 8;
    // The plain form takes h directly, so bands gets no history frames here.
    if (!lanes.pairForm) return classicSectionsPlain(lanes, h, input, out, frames);
    // Sized for one block: more than classicBlockFrames frames would overrun it.
    double in[2 * (classicBlockFrames + 2)];
    loadSectionHistory(h, input, frames, in, bands);
    stereoSectionBands(lanes.pair, in + 4, out, frames);
    storeSectionHistory(h, in + 2 * frames, bands, frames);
}

void classicSectionsX87(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                        std::size_t frames)
{
    double block[4 * (classicBlockFrames + 2)];
    for (std::size_t done = 0; done < frames; done += classicBlockFrames) {
        std::size_t n = frames - done < classicBlockFrames ? frames - done : classicBlockFrames;
        classicSectionBands(lanes, history, input + 2 * done, block, n);
        // Drops the two scratch frames, so the caller's bands start at frame 0.
        std::memcpy(bands + 4 * done, block + 8, 4 * sizeof(double) * n);
    }
}
