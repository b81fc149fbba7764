#pragma once

// Splits every bin 1..n-1 of the spectra a and b into the part common to both (written to
// common) and the two residuals (left in a and b). Bin 0 of common becomes (0, 0); bins 0 of
// a and b are not touched. Three distinct buffers of 2n floats each.
// Runs the fastest path the processor supports, or the long double form when the build
// defines ZOLT_PLAIN_PATHS; every path gives the same bits.
void separateCommon(float* a, float* b, float* common, int n);

// The readable reference form: every value a double, every formula in long double.
void separateCommonPlain(float* a, float* b, float* common, int n);

// One bin (a[0], a[1]), (b[0], b[1]) -> (common[0], common[1]) in the reference form.
void separateCommonBinPlain(float* a, float* b, float* common);

enum class EstimatorPath { plain, sse2, avx2 };

// What a vector path did with the bins it was given. Each bin it sends to the long double
// form is counted once, under the first check it failed.
struct EstimatorStats {
  long long vectorBins = 0;        // bins the vector loop took in (fallbacks included)
  long long plainBins = 0;         // bins done by the long double form: fallbacks and the tail
  long long inexactSum = 0;        // a component sum not exact in double, or not finite
  long long nearMidpointH = 0;     // h: the 64-bit rounding of P1 + P2 not certain
  long long nearMidpointD = 0;     // d: the 64-bit rounding of Q1 - Q2 not certain
  long long nearMidpointSqrt = 0;  // sqrt(d): its 64-bit rounding not certain
  long long nearMidpointU = 0;     // -g - sqrt(d): its 64-bit rounding not certain
  long long nearMidpointR = 0;     // r: the 64-bit rounding of the quotient not certain
  long long exactCancelD = 0;      // certified bins with d below 2^-9 h^2 (deep cancellation)
  long long exactCancelU = 0;      // certified bins with -g - sqrt(d) below 2^-9 h
};

bool estimatorPathAvailable(EstimatorPath path);

// Runs the given path (which must be available); stats, when not null, is added to.
void separateCommonWith(EstimatorPath path, float* a, float* b, float* common, int n,
                        EstimatorStats* stats);

// The vector paths themselves (common_estimator_fast.cpp); bins they cannot certify go to
// the long double form. separateCommonAvx2 needs a processor with AVX2 and FMA.
void separateCommonSse2(float* a, float* b, float* common, int n, EstimatorStats* stats);
void separateCommonAvx2(float* a, float* b, float* common, int n, EstimatorStats* stats);

// What separateCommonOnlyWith did with the bins it was given.
struct CommonScreenStats {
  long long screenedBins = 0;  // bins the vector screen took in
  long long intervalBins = 0;  // certified by their error bounds
  long long equalBins = 0;     // A == B: common part A, exactly
  long long zeroBins = 0;      // A + B == 0: common part (0, 0)
  long long exactBins = 0;     // bins sent to the exact estimator: rejections and the tail
  long long rejectSums = 0;    // a component sum not exact in double, or not finite
  long long rejectD = 0;       // the discriminant's bounds do not lie clear above 0
  long long rejectU = 0;       // the bounds of -g - sqrt(d) contain 0
  long long rejectFloat = 0;   // the bounds of the common part round to two floats
};

// Writes the same common spectrum as separateCommon, bit for bit, and nothing else of value:
// the contents left in a and b are unspecified (they may be the residuals, the inputs or
// anything else). For callers that never read the residuals; much cheaper, since most bins are
// settled by error bounds in plain double lanes instead of an exact replay of the long double
// arithmetic. Under ZOLT_PLAIN_PATHS it is separateCommonPlain.
void separateCommonOnly(float* a, float* b, float* common, int n);

// Runs the given path (which must be available); the plain path is separateCommonPlain.
// stats, when not null, is added to.
void separateCommonOnlyWith(EstimatorPath path, float* a, float* b, float* common, int n,
                            CommonScreenStats* stats);
