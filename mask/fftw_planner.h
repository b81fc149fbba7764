#pragma once

// FFTW's planner keeps global state and is not thread-safe: every plan of the process is made
// and destroyed through these, under one lock. Executing a plan needs no lock.

#include <fftw3.h>

#include <cstddef>

// An out-of-place complex transform of length n (sign FFTW_FORWARD or FFTW_BACKWARD) between
// two arrays of the engine's alignment: from the project's fixed wisdom where it applies,
// else FFTW_ESTIMATE. The plan depends only on the build and the processor, never on
// timings, so that the same input gives the same bytes.
fftwf_plan planTransform(std::size_t n, fftwf_complex* in, fftwf_complex* out, int sign);
void destroyPlan(fftwf_plan plan);
