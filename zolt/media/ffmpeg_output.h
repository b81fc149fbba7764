#pragma once

// Writing with FFmpeg's libraries, for the containers libsndfile cannot write: M4A (AAC or
// ALAC in MP4), and the karaoke video: every picture, subtitle and attachment stream of the
// input copied packet for packet with its own timestamps, and only the chosen audio stream
// replaced by zolt's, from the same start, so that picture and sound stay together.

#include <cstddef>
#include <string>

#include "zolt/audio_format.h"

struct MediaOutput;

// Starts the output on fd (which stays the caller's). For a video, inputDescriptor is the
// input file and audioStream its audio stream that zolt replaces.
MediaOutput* openMediaOutput(int fd, const OutputFormat& format, int channels, const InputTraits& traits,
                             int inputDescriptor, int audioStream, std::string& error);

// Encodes frames frames of interleaved samples: floats -1..1 (SampleKind::decoded), 16-bit
// integers (pcm16) or left-aligned 32-bit integers (pcm24). Returns false with a message.
bool writeMediaFrames(MediaOutput* output, const void* samples, std::size_t frames, std::string& error);

// Drains the encoder, copies what is left of the other streams and writes the trailer.
bool finishMediaOutput(MediaOutput* output, std::string& error);

void closeMediaOutput(MediaOutput* output);
