#pragma once

// FFTW's planner keeps global state and is not thread-safe: every plan of the process is made
// and destroyed through these, under one lock. Executing a plan needs no lock.

#include <fftw3.h>

#include <cstddef>

// howmany real transforms of length n, each array holding them one after another
// (n reals, n/2 + 1 complex values apart). FFTW_ESTIMATE: the plan depends only on the build
// and the processor, never on timings, so that the same input gives the same bytes.
fftwf_plan planForward(std::size_t n, int howmany, float* in, fftwf_complex* out);
fftwf_plan planInverse(std::size_t n, int howmany, fftwf_complex* in, float* out);
void destroyPlan(fftwf_plan plan);
