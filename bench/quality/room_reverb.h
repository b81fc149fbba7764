#pragma once

// A decorrelated stereo reverb: the input convolved with a decaying noise of its own in each
// channel (independent seeds), so that the tail is as loud in both channels on average but
// out of step between them, as a hall's or a plate's is.

#include <cstdint>
#include <vector>

struct StereoSignal {
    std::vector<double> left, right;
};

// The tail only (no dry part): reverberation time rt60Seconds (to -60 dB), the first
// reflection after preDelaySeconds, the highs decaying faster than the lows. Each channel's
// tail has the input's energy times energyRatio (on a steady input). As long as the input.
StereoSignal reverbTail(const std::vector<double>& input, double rate, double rt60Seconds, double preDelaySeconds,
                        double energyRatio, std::uint32_t seed);
