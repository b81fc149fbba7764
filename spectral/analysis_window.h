#pragma once

// The analysis window of the spectral engine: a Hann window displaced by half a sample and
// scaled so that its four copies a hop apart sum to 1/16384, which cancels the factor 16384 of
// an unscaled forward and inverse transform pair. window must hold 32768 floats.
void computeAnalysisWindow(float* window);
