#pragma once

// Unscaled in-place radix-2 decimation-in-time transform over n complex points held as
// interleaved single-precision pairs (point k at buffer[2k], buffer[2k+1]).
// sign -1 is the forward transform, +1 the inverse; neither divides by n.
// n must be a power of two of at least 1.
// The readable reference form: every rounding point written out in the extended type. The
// engines run it through kernels/dispatch.h, which may take a faster path with the same bits.
void fftInPlacePlain(float* buffer, int n, int sign);
