#pragma once

// The fast paths of the classic block (kernels/classic_block.h): the sections through the x87
// loop, the middle bands and outputs in SSE2 or AVX2 lanes. The Avx2 ones need AVX2 and FMA.

#include <cstddef>

#include "kernels/classic_block.h"
#include "kernels/kernel_stats.h"

// The four sections of at most classicBlockFrames frames, as the fast paths run them: the
// values of frame n go to bands + 4 (n + 2); the first two frames of bands are scratch.
void classicSectionBands(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                         std::size_t frames);

// What classicSectionBands does around its loop: in receives the input history and the
// frames (2 (frames + 2) values), bands the two frames of band history; and afterwards the
// histories move on to the last two frames, whose inputs are the four values at lastInputs.
void loadSectionHistory(const ClassicHistory& h, const double* input, std::size_t frames, double* in, double* bands);
void storeSectionHistory(ClassicHistory& h, const double* lastInputs, const double* bands, std::size_t frames);

// The four sections of any number of frames through classicSectionBands, a block at a time.
void classicSectionsX87(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                        std::size_t frames);

// A block whose every input value has the bits of the input history, from a state to which
// two steps of the plain form return (with zeros in: the sections' decay ends at a fixed point
// or a cycle of two): its frames repeat the first two, and are written so, with the history
// moved on as the plain form moves it. False, with nothing done, for any other block.
bool classicRepeatingBlock(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                           std::size_t frames, ClassicStats* stats);

void classicFramesSse2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicFramesAvx2(const ClassicLanes&, ClassicHistory&, const double*, double*, std::size_t, ClassicStats*);
void classicRemixSse2(const ClassicLanes&, const double*, const double*, double*, double*, std::size_t, ClassicStats*);
void classicRemixAvx2(const ClassicLanes&, const double*, const double*, double*, double*, std::size_t, ClassicStats*);
