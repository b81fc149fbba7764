#pragma once

#include "core/remover_engine.h"

// The time-domain remover: each channel split into low, middle and high band by a low-pass
// and a high-pass section; the two middle bands remixed by a 2x2 matrix and a gain.
extern const RemoverEngine classicEngine;

// An engine of its own, for a front end that runs one per file: the same three operations on
// an instance (prepare before each run; finish hands over every frame consumed).
struct ClassicEngine;
ClassicEngine* createClassicEngine();  // null without memory
void destroyClassicEngine(ClassicEngine* engine);
void classicPrepare(ClassicEngine& engine, std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings);
void classicConsumeFrames(ClassicEngine& engine, const double* frames, std::size_t count);
void classicFinish(ClassicEngine& engine);
