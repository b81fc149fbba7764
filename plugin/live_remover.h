#pragma once

// The mask engine in a live stream: blocks of any size in, the same number out, the output a
// fixed delay behind the input (liveLatency), the karaoke output or the removed centre,
// settings that change while it runs. Everything is allocated and every FFT plan made by
// createLiveRemover; the other operations allocate nothing, take no lock and make no system
// call.

#include <cstddef>

struct LiveSettings {
    float lowHz = 200, highHz = 8000;
    float strength = 1, exponent = 1;
    int centreTest = 0;   // a MaskCentreTest
    bool vocals = false;  // the removed centre instead of the karaoke output
};

struct LiveRemover;

// An engine at rate with the default frames (about 0.37 s) or the low-latency ones (a quarter
// of them), or null when memory or a plan is lacking.
LiveRemover* createLiveRemover(double sampleRate, bool lowLatency);
void destroyLiveRemover(LiveRemover* remover);

// Back to silence, as after creation.
void liveReset(LiveRemover& remover);

// Frames between an input frame and its output frame.
std::size_t liveLatency(const LiveRemover& remover);

// Settings for the frames to come: the band, strength and exponent from the engine's next
// frame on (its overlapping frames fade from one to the next), a switch between the karaoke
// output and the centre in a short crossfade.
void liveChangeSettings(LiveRemover& remover, const LiveSettings& settings);

// frames frames of each channel; the outputs may be the inputs' buffers.
void liveRun(LiveRemover& remover, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::size_t frames);
