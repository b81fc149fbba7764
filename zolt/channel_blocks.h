#pragma once

// Memory by channel count. Only the front pair is processed, but every buffer that carries
// whole frames (the input block, the frames waiting for the engine's delay, the output's
// pending block) grows with the channels; their blocks are counted in samples instead, so a
// wide file takes about what a stereo one does, and the widest file zolt takes is stated.

#include <cstddef>

// Wider files are refused with a message; 64 covers every surround and ambisonic layout in use.
constexpr int maxChannels = 64;

// The frames of a block that holds stereoFrames frames of a stereo file: as many samples, but
// never fewer than 256 frames.
constexpr std::size_t blockFrames(std::size_t stereoFrames, int channels)
{
    const std::size_t frames = channels > 2 ? stereoFrames * 2 / std::size_t(channels) : stereoFrames;
    return frames < 256 ? 256 : frames;
}
