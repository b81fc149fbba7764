/*
 * Passes the pair's q to the assembly loop; extern "C" keeps that symbol unmangled so the linker
 * finds it.
 */
#include "kernels/x86_64/sections_x87.h"

// The loop itself is in kernels/x86_64/sections_x87.S.
extern "C" {
void zoltStereoSectionBands(const long double* q, const double* input, double* bands, std::size_t frames);
}

void stereoSectionBands(const SectionPair& pair, const double* input, double* bands, std::size_t frames)
{
    zoltStereoSectionBands(pair.q, input, bands, frames);
}
