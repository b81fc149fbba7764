#pragma once

#include "core/remover_engine.h"

// The frequency-domain remover: analysis frames of 32768 sample frames advancing by 8192,
// the common part of both channels estimated per bin, overlap-added into one centre signal
// and taken out of both channels between the two cutoffs.
extern const RemoverEngine spectralEngine;

// An engine of its own, for a front end that runs one per file: the same three operations on
// an instance (prepare before each run; finish hands over every frame consumed).
struct SpectralEngine;
SpectralEngine* createSpectralEngine();  // null without memory
void destroySpectralEngine(SpectralEngine* engine);
void spectralPrepare(SpectralEngine& engine, std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings);
void spectralConsumeFrames(SpectralEngine& engine, const double* frames, std::size_t count);
void spectralFinish(SpectralEngine& engine);
