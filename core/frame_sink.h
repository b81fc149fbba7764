#pragma once

#include <cstddef>

// Where a remover's output frames go, in order. An engine knows nothing of the file they end
// up in: the two programs hand it a WAVE sink, another front end a sink of its own.
struct FrameSink {
    void* context = nullptr;
    // count output frames: 2*count doubles, left then right, in the input's sample scale
    // (integer value of a PCM sample, stored value of a float sample), not yet clipped.
    void (*writeFrames)(void* context, const double* frames, std::size_t count) = nullptr;
    // The frames handed over so far end a block (the spectral engine's hop).
    void (*blockComplete)(void* context) = nullptr;
};
