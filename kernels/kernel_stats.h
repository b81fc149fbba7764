#pragma once

// What the fast paths did with the values they were given: counts that the differential tests
// read to show the rare cases really took the plain form. The plain forms count nothing.

#include <cstdint>

// The transforms: the rare steps a vector path hands back to the long double form because a
// double result could round differently to float (an exact float rounding midpoint, or below
// FLT_MIN).
struct FftStats {
    long long longDoubleButterflies = 0;
    long long longDoubleTwiddles = 0;
    long long zeroBuffers = 0;  // buffers of +0 only, left as they are (their own transform)
};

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

// The classic block: the values a vector path handed to the long double form (those it could
// not certify), and those among them that it settled as exact zeros instead.
struct ClassicStats {
    std::uint64_t middleValues = 0, middlePlain = 0, middleZero = 0;
    std::uint64_t outputValues = 0, outputPlain = 0, outputZero = 0;
    // Frames through the fused loop of the default mix, and their pairs it left to the above.
    std::uint64_t fusedFrames = 0, fusedPairsRedone = 0;
    // Frames of a block that repeats its first two (a steady state: see classicRepeatingBlock).
    std::uint64_t repeatedFrames = 0;
};

// The block conversions of the codec: groups of eight samples the vector lanes took in, and
// those among them encoded again by the one-sample form.
struct CodecStats {
    std::uint64_t vectorGroups = 0, plainGroups = 0;
};
