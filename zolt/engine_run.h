#pragma once

// One file's engine for zolt's file run: the instance of the engine the options choose
// (zolt/engine_table.h), its frames going to the aligner's streams.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zolt/engine_table.h"
#include "zolt/frame_aligner.h"
#include "zolt/options.h"

struct EngineRun {
    const EngineEntry* entry = nullptr;
    FrameSink sinks[2];
    void* instance = nullptr;
};

// Makes the engine's instance for one run at rate.
bool startEngine(EngineRun& run, const ZoltOptions& options, std::uint32_t rate, FrameAligner& aligner,
                 std::string& error);

// count frames of the front pair: 2*count doubles, left then right.
void engineConsume(EngineRun& run, const double* pairs, std::size_t count);

// Whether the engine takes 16-bit samples as they stand, or floats; then the same from those.
bool engineTakesShorts(const EngineRun& run);
bool engineTakesFloats(const EngineRun& run);
void engineConsumeShorts(EngineRun& run, const short* pairs, std::size_t count);
void engineConsumeFloats(EngineRun& run, const float* pairs, std::size_t count);

// After the last frame: the engine hands over all it holds.
void engineFinish(EngineRun& run);

void stopEngine(EngineRun& run);
