#pragma once

// The engines behind one interface for zolt's file run: the two specified removers (one state
// per process, frame by frame, the stem formed by the aligner) and the mask engine (an
// instance per run, both signals of its own).

#include <cstddef>
#include <cstdint>
#include <string>

#include "zolt/frame_aligner.h"
#include "zolt/options.h"

struct EngineRun {
    EngineKind kind = EngineKind::spectral;
    FrameSink sinks[2];
    void* instance = nullptr;  // the mask engine's
};

// Whether the engine hands over its own stem (else the aligner forms it by difference).
bool engineFormsStem(EngineKind kind);

// Prepares the engine for one run at rate, its frames going to the aligner's streams.
bool startEngine(EngineRun& run, const ZoltOptions& options, std::uint32_t rate, FrameAligner& aligner,
                 std::string& error);

// count frames of the front pair: 2*count doubles, left then right.
void engineConsume(EngineRun& run, const double* pairs, std::size_t count);

// After the last frame: the engine hands over all it holds.
void engineFinish(EngineRun& run);

void stopEngine(EngineRun& run);
