#pragma once

// The one seam between the run driver and a remover.

#include <string>

#include "core/sample_stream.h"
#include "core/wave_container.h"

struct RunSettings {
    std::string inputName;
    std::string outputName;
    float lowpass = 200;
    float highpass = 8000;
    float invert = 0;
    float pan = 0;
    float gain = 0;
};

// A remover keeps its state in one private record of its own; the driver calls prepare once,
// consumeFrame once per input sample frame and finish once after a run no error stopped.
struct RemoverEngine {
    void (*prepare)(const WaveFormat& format, OutputStream& output, const RunSettings& settings);
    void (*consumeFrame)(double left, double right);
    void (*finish)();
};

// What differs between the two programs' front ends.
struct EditionProfile {
    const char* versionString;
    const char* optionsLine;           // usage line listing the options
    const char* const* extraUsageLines;  // lines after the highpass line, null-terminated
    int numericOptions;                // how many numeric arguments are read (2 or 5)
    bool patchOnProgress;              // rewrite the sizes at each rise of the meter
};
