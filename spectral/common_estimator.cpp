#include "spectral/common_estimator.h"

#include <cmath>

namespace {

// Every named value below is a double. Each formula is evaluated in long double (x87, 64-bit
// significand), operation by operation in the order written, and rounded once to double where
// it is stored. The explicit casts are what force that evaluation width on x86-64, where plain
// double arithmetic would run in SSE double precision.
inline void separateBin(float* a, float* b, float* common) {
  double ar = a[0];
  double ai = a[1];
  double br = b[0];
  double bi = b[1];

  double sr = (double)((long double)ar + br);
  double si = (double)((long double)ai + bi);
  double h = (double)((long double)sr * sr + (long double)si * si);
  // The sums are formed again here instead of reusing sr and si: their long double values
  // can differ from the stored doubles.
  double g = (double)(-(long double)sr * ((long double)ar + br) - ((long double)ai + bi) * si);
  double p = (double)((long double)ar * br + (long double)ai * bi);
  double d = (double)((long double)g * g - (4.0L * h) * p);

  double cr = 0.0;
  double ci = 0.0;
  // A NaN discriminant fails the comparison and leaves the common part zero.
  if (d >= 0.0 && h != 0.0) {
    double r = (double)((-(long double)g - sqrtl((long double)d)) / ((long double)h + h));
    cr = (double)((long double)sr * r);
    ci = (double)((long double)si * r);
  }

  // Residuals come from the double common part, not from its float store.
  ar = (double)((long double)ar - cr);
  ai = (double)((long double)ai - ci);
  br = (double)((long double)br - cr);
  bi = (double)((long double)bi - ci);

  a[0] = (float)ar;
  a[1] = (float)ai;
  b[0] = (float)br;
  b[1] = (float)bi;
  common[0] = (float)cr;
  common[1] = (float)ci;
}

}  // namespace

void separateCommonBinPlain(float* a, float* b, float* common) { separateBin(a, b, common); }

void separateCommonPlain(float* a, float* b, float* common, int n) {
  common[0] = 0.0f;
  common[1] = 0.0f;
  for (int k = 1; k < n; ++k) separateBin(a + 2 * k, b + 2 * k, common + 2 * k);
}

bool estimatorPathAvailable(EstimatorPath path) {
  switch (path) {
    case EstimatorPath::plain:
    case EstimatorPath::sse2:
      return true;  // SSE2 is part of x86-64
    case EstimatorPath::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }
  return false;
}

void separateCommonWith(EstimatorPath path, float* a, float* b, float* common, int n,
                        EstimatorStats* stats) {
  switch (path) {
    case EstimatorPath::plain:
      separateCommonPlain(a, b, common, n);
      if (stats && n > 1) stats->plainBins += n - 1;
      return;
    case EstimatorPath::sse2:
      separateCommonSse2(a, b, common, n, stats);
      return;
    case EstimatorPath::avx2:
      separateCommonAvx2(a, b, common, n, stats);
      return;
  }
}

void separateCommon(float* a, float* b, float* common, int n) {
#ifdef ZOLT_PLAIN_PATHS
  separateCommonPlain(a, b, common, n);
#else
  if (estimatorPathAvailable(EstimatorPath::avx2))
    separateCommonAvx2(a, b, common, n, nullptr);
  else
    separateCommonSse2(a, b, common, n, nullptr);
#endif
}
