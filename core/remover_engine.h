#pragma once

// The one seam between the run driver and a remover.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/frame_sink.h"
#include "core/sample_codec.h"

struct RunSettings {
    std::string inputName;
    std::string outputName;
    float lowpass = 200;
    float highpass = 8000;
    float invert = 0;
    float pan = 0;
    float gain = 0;
};

// A remover keeps its state in one private record of its own (so a process runs one file at a
// time with it); the front end calls prepare once, consumeFrame once per input sample frame
// (or consumeFrames for a piece of them, where the remover has it) and finish once after a
// run no error stopped. The output frames go to the sink, in order: output frame n belongs to
// input frame n. drain hands the sink every frame the remover has consumed but still holds,
// for a front end that must show the file whole (a size patch, a close after an error).
struct RemoverEngine {
    void (*prepare)(std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings);
    void (*consumeFrame)(double left, double right);
    void (*drain)();
    void (*finish)();
    // count frames (left, right, ...) at once, as consumeFrame on each in turn would take
    // them; null for a remover that takes them one at a time.
    void (*consumeFrames)(const double* frames, std::size_t count) = nullptr;
};

// What differs between the two programs' front ends.
struct EditionProfile {
    const char* versionString;
    const char* optionsLine;           // usage line listing the options
    const char* const* extraUsageLines;  // lines after the highpass line, null-terminated
    int numericOptions;                // how many numeric arguments are read (2 or 5)
    bool patchOnProgress;              // rewrite the sizes at each rise of the meter
    void (*printSettings)(const RunSettings& settings);  // the remover's own parameter line, or null
    // The block conversions of the input's decoding and the sink's encoding (null members
    // take core/sample_codec.h's loops).
    BlockCodec codec;
};
