#pragma once

// Where an engine's output frames go.

#include <cstddef>

struct FrameSink {
    void* context = nullptr;
    // count output frames: 2*count doubles, left then right, in the input's sample scale
    // (integer value of a PCM sample, stored value of a float sample), not yet clipped.
    void (*writeFrames)(void* context, const double* frames, std::size_t count) = nullptr;
    // The frames handed over so far end a block (the spectral engine's hop; it patched the
    // WAVE sizes there before).
    void (*blockComplete)(void* context) = nullptr;
};
