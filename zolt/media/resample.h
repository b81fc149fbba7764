#pragma once

// Sample rate conversion with libsoxr (its high quality: 20 bits of precision, linear phase),
// for the outputs whose format cannot hold the input's rate, or on --rate. The frames are
// zolt's doubles, every channel interleaved.

#include <cstddef>
#include <string>

struct Resampler;

Resampler* startResampler(int channels, int fromRate, int toRate, std::string& error);

// Converts count input frames (null at the end: what the filter still holds). Writes at most
// capacity frames to out; returns how many, and sets consumed to the input frames taken. Call
// again with the rest until every input frame is consumed (and, at the end, until 0 comes back).
std::size_t resampleFrames(Resampler* resampler, const double* in, std::size_t count, double* out,
                           std::size_t capacity, std::size_t& consumed);

void endResampler(Resampler* resampler);
