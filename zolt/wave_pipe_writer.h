#pragma once

// WAVE on standard output, which libsndfile cannot write to a pipe: the header goes first, so
// its sizes are those of the frame count known in advance, or else the streaming sizes
// (0xFFFFFFFF) that sox and ffmpeg read as "up to the end of the stream".

#include <cstdint>

#include "zolt/audio_format.h"

// The bytes of the header (at most 80) for frames frames (negative: unknown) of channels
// channels of kind at rate; returns their count.
std::size_t waveStreamHeader(unsigned char* header, SampleKind kind, int channels, int rate, long long frames);
