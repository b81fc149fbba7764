#include "spectral/common_estimator.h"

#include "core/extended.h"

namespace {

// Every named value below is a double. Each formula is evaluated in the extended type (see
// core/extended.h), operation by operation in the order written, and rounded once to double
// where it is stored. The explicit casts are what force that evaluation width on x86-64, where plain
// double arithmetic would run in SSE double precision.
inline void separateBin(float* a, float* b, float* common) {
  double ar = a[0];
  double ai = a[1];
  double br = b[0];
  double bi = b[1];

  double sr = (double)((Extended)ar + br);
  double si = (double)((Extended)ai + bi);
  double h = (double)((Extended)sr * sr + (Extended)si * si);
  // The sums are formed again here instead of reusing sr and si: their extended values
  // can differ from the stored doubles.
  double g = (double)(-(Extended)sr * ((Extended)ar + br) - ((Extended)ai + bi) * si);
  double p = (double)((Extended)ar * br + (Extended)ai * bi);
  double d = (double)((Extended)g * g - ((Extended)4.0 * h) * p);

  double cr = 0.0;
  double ci = 0.0;
  // A NaN discriminant fails the comparison and leaves the common part zero.
  if (d >= 0.0 && h != 0.0) {
    double r = (double)((-(Extended)g - extendedSqrt((Extended)d)) / ((Extended)h + h));
    cr = (double)((Extended)sr * r);
    ci = (double)((Extended)si * r);
  }

  // Residuals come from the double common part, not from its float store.
  ar = (double)((Extended)ar - cr);
  ai = (double)((Extended)ai - ci);
  br = (double)((Extended)br - cr);
  bi = (double)((Extended)bi - ci);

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
