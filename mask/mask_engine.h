#pragma once

// The per-bin centre-mask engine of zolt, on FFTW; instance-based.
//
// Overlapping frames (about 0.37 s, a quarter of a frame apart) are transformed whole; in
// each bin of the band the two channels' values A and B give a centre estimate c in 0..1
// (1 for a pure centre, 0 for a lone hard-panned source; MaskCentreTest says how), and the
// removed part of each channel's own bin is s * c^beta of it. Outside the band nothing is
// removed. The karaoke output is the input minus the removed part, so that where nothing is
// removed (silence, strength 0) the output is the input exactly, and outside the band it is
// the input to within the transforms' rounding (single precision). The vocal stem is the
// removed part of the bins whose c is at least that of a lone source panned widthDegrees off
// centre. docs/mask_engine.md has the design and its figures.

#include <cstddef>
#include <cstdint>

#include "core/frame_sink.h"

// The stem's centre width that gave the best stem on the quality bench (bench/quality).
constexpr float maskDefaultWidthDegrees = 25;

// How a bin is judged to be centre.
//   likeness: the channels' levels alike now (whatever their phase), or alike on average over
//             the last frames and the neighbouring bins; catches a voice with a stereo reverb
//             and a double-tracked voice, beta 6.
//   gentle:   the same with a stricter average and beta 8: keeps more of the sides and of a
//             slightly off-centre part, takes less of the reverb.
//   phase:    the channels in phase in the bin, psi = 2 Re(A conj B) / (|A|^2 + |B|^2), beta 1
//             (the engine's first test; a dry voice only).
enum class MaskCentreTest : int { likeness = 0, gentle = 1, phase = 2 };

struct MaskSettings {
    float lowHz = 200, highHz = 8000;  // the band; checked by the front end against rate/2
    float strength = 1;     // s, 0..1
    float exponent = 1;     // > 0: a factor on the centre test's own beta (1: the test's own)
    MaskCentreTest centreTest = MaskCentreTest::likeness;
    // The stem's centre width in degrees off centre, up to 45 (45: the stem is exactly the
    // input minus the karaoke output); 0 stands for maskDefaultWidthDegrees.
    float widthDegrees = 0;
    // The frame length, a power of two from 256 to 262144 (the hop is a quarter of it); 0: the
    // rate's default, maskFrameLength (about 0.37 s). Shorter frames lower the delay of a live
    // host (maskLowLatencyFrameLength: about 93 ms) with coarser bins.
    std::size_t frameLength = 0;
};

struct MaskEngine;  // opaque; made once per file run, nothing allocated per frame

// Either sink may be null: karaoke gets the input with the centre removed, vocals the
// removed centre (the stem). Output frame n belongs to input frame n, and finish hands out
// exactly as many frames as were consumed. Returns null when memory or a plan is lacking,
// or for a sample rate of 0.
MaskEngine* createMaskEngine(std::uint32_t sampleRate, const MaskSettings& settings,
                             FrameSink* karaoke, FrameSink* vocals);
void maskConsume(MaskEngine& engine, const double* frames, std::size_t count);  // 2*count doubles, L R
// The same for 16-bit samples (2*count, L R): the same output as their values as doubles.
void maskConsumeShorts(MaskEngine& engine, const short* frames, std::size_t count);
// And for floats (2*count, L R).
void maskConsumeFloats(MaskEngine& engine, const float* frames, std::size_t count);
void maskFinish(MaskEngine& engine);
void destroyMaskEngine(MaskEngine* engine);

// The frame length the engine uses at a sample rate (a power of two near 0.37 s; the hop is
// a quarter of it).
std::size_t maskFrameLength(std::uint32_t sampleRate);
// The low-latency setting's: a quarter of the default (4096 at 44.1 and 48 kHz).
std::size_t maskLowLatencyFrameLength(std::uint32_t sampleRate);

// For a live host, which hands over output as input arrives. The engine's frame length:
std::size_t maskEngineFrameLength(const MaskEngine& engine);
// The output of input frame i has been handed to the sinks once frame i + delay is consumed:
// a host that delays the engine's output by this many frames always has it (frame length - 1).
std::size_t maskStreamDelay(const MaskEngine& engine);
// Back to the state of a new engine (no frame consumed), without allocating.
void maskReset(MaskEngine& engine);
// New band, strength, exponent and stem width for the frames still to come (the frame length
// and the sinks stay), without allocating; each frame sees one setting, and the overlap of the
// frames fades from the old to the new one. False (nothing changed) for a setting the engine
// cannot take.
bool maskChangeSettings(MaskEngine& engine, std::uint32_t sampleRate, const MaskSettings& settings);
