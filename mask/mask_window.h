#pragma once

// The mask engine's window: a periodic square-root Hann window of n points, applied before the
// forward transform and again after the inverse. Its square, sin^2(pi i / n) / 2, summed over the
// four frames a quarter of a frame apart that cover a sample, is 1: an unchanged spectrum
// gives the input back.

#include <cstddef>

// window[i] for i < n (n a multiple of 4).
void maskWindow(float* window, std::size_t n);
