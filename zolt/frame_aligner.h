#pragma once

// Keeps each input frame (every channel) until the engine hands over the output frame that
// belongs to it, then forms the frames of zolt's outputs: the karaoke file is the input with
// the processed front pair in place of its own (the other channels copied unchanged), the
// vocals file the removed part of the pair (silence in the other channels). An output frame
// beyond the last input frame (the spectral engine's filter tail) is dropped, so every output
// has exactly the input's frames.

#include <cstddef>
#include <vector>

#include "core/frame_sink.h"
#include "zolt/output_file.h"

struct FrameAligner {
    int channels = 2;
    int left = 0, right = 1;
    OutputFile* karaoke = nullptr;  // either may be null
    OutputFile* vocals = nullptr;
    // The engine gives only its output; the vocals are formed as input minus output.
    bool stemByDifference = true;
    // Whether output frames need their input frame: for other channels to copy or a stem to
    // form. A stereo karaoke run (or an engine's own stem) writes the engine's frames as they are.
    bool keepsInput = true;
    // A surround file's centre channel: scaled by centreKeep in the karaoke output, the rest
    // of it in the vocals (centre < 0: copied like the other channels).
    int centre = -1;
    double centreKeep = 1;
    bool active[2] = {true, false};  // the streams the engine hands frames to
    // The channels beyond the pair can come from a second reader of the same input, trailing
    // the first by the engine's delay: then the ring holds only the pair, and memory does not
    // grow with the channels. readCopied reads the next count frames (every channel) and
    // returns how many it read.
    long (*readCopied)(void* context, double* frames, std::size_t count) = nullptr;
    void* copiedContext = nullptr;
    bool copiedShort = false;       // the second reader ended before the first
    std::vector<double> copied;     // one staged block of its frames
    int ringChannels = 2;           // values a ring frame holds: every channel, or the pair
    std::vector<double> ring;       // capacity frames of ringChannels values (a power of two)
    std::size_t capacity = 0;
    unsigned long long pushed = 0;  // input frames stored so far
    unsigned long long taken[2] = {0, 0};  // output frames received per stream
    std::vector<double> staged[2];
    std::size_t stageFrames = 0;    // frames of a staged block
};

void setUpAligner(FrameAligner& aligner, int channels, int left, int right, OutputFile* karaoke,
                  OutputFile* vocals, bool stemByDifference);

// The centre channel loses strength (0 to 1) of itself in the karaoke output.
void setAlignerCentre(FrameAligner& aligner, int centre, double strength);
// Takes the channels beyond the pair from a second reader (see readCopied); before any frame.
void copyFromSecondReader(FrameAligner& aligner, long (*readCopied)(void*, double*, std::size_t), void* context);

// Stores count input frames (channels values each).
void pushInputFrames(FrameAligner& aligner, const double* frames, std::size_t count);

// Stream 0: the engine's output with the centre removed; stream 1: an engine's own stem.
FrameSink alignerSink(FrameAligner& aligner, int stream);
