#pragma once

// Unscaled in-place radix-2 decimation-in-time transform over n complex points held as
// interleaved single-precision pairs (point k at buffer[2k], buffer[2k+1]).
// sign -1 is the forward transform, +1 the inverse; neither divides by n.
// n must be a power of two of at least 1.
// Runs the fastest path this processor offers (the plain form when built with
// ZOLT_PLAIN_PATHS); every path gives the same bits.
void fftInPlace(float* buffer, int n, int sign);

// Two transforms of the same size and direction, first and second distinct buffers: the same
// bits as fftInPlace on each, the twiddle recurrences run once for both.
void fftPairInPlace(float* first, float* second, int n, int sign);

// The readable reference form: every rounding point written out in long double.
void fftInPlacePlain(float* buffer, int n, int sign);

enum class FftPath {
    plain,
    sse2,
    avx2,
};

// Counts of the rare steps a vector path hands back to the long double form because a double
// result could round differently to float (an exact float rounding midpoint, or below FLT_MIN).
struct FftStats {
    long long longDoubleButterflies = 0;
    long long longDoubleTwiddles = 0;
};

// Whether this processor (and its operating system) can run the path.
bool fftPathAvailable(FftPath path);

// The transform by the given path; a path that is not available runs the plain form. Sizes
// below 16 points always run the plain form. stats, when given, is added to.
void fftInPlaceWith(FftPath path, float* buffer, int n, int sign, FftStats* stats = nullptr);

// The pair transform by the given path, as fftInPlaceWith.
void fftPairInPlaceWith(FftPath path, float* first, float* second, int n, int sign,
                        FftStats* stats = nullptr);
