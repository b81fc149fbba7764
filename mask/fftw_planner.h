#pragma once

// FFTW's planner keeps global state and is not thread-safe: every plan of the process is made
// and destroyed through these, under one lock. Executing a plan needs no lock.

#include <fftw3.h>

#include <cstddef>

// An out-of-place complex transform of n points (a power of two; sign FFTW_FORWARD or
// FFTW_BACKWARD) between two arrays of the engine's alignment; the input is left as it was.
// From the project's fixed wisdom where it applies. Where it does not (another processor or
// FFTW build), FFTW_ESTIMATE plans the engine's lengths up to maskSplitLength well but longer
// ones three to four times slower than the wisdom: those are done as rows transforms of
// maskSplitLength points over the input taken every r-th point, a twiddle pass, and
// transforms of r points across (n = r * maskSplitLength), all estimated. The plan depends only
// on the build and the processor, never on timings, so that the same input gives the same bytes.
struct MaskTransform {
    fftwf_plan whole = nullptr;  // the transform in one plan
    fftwf_plan rows = nullptr, across = nullptr;  // the split form's two stages
    fftwf_complex* twiddle = nullptr;  // n factors of the split form, row j's k-th at j m + k
    fftwf_complex* out = nullptr;
    std::size_t n = 0, m = 0, r = 0;  // n = r m
};

constexpr std::size_t maskSplitLength = 4096;

// False when memory or a plan is lacking (t then holds nothing to destroy).
bool planTransform(MaskTransform& t, std::size_t n, fftwf_complex* in, fftwf_complex* out, int sign);
// Whether FFTW_ESTIMATE gives the plan instead of the wisdom.
bool transformIsEstimated(const MaskTransform& t);
void runTransform(const MaskTransform& t);
void destroyTransform(MaskTransform& t);
