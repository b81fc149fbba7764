#pragma once

// What the estimator tests share: one bin of the two spectra, and bit-level float comparison.

#include <cmath>
#include <cstdint>
#include <cstring>

struct Bin {
  float ar, ai, br, bi;
};

inline uint32_t bitsOf(float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline float floatOfBits(uint32_t u) {
  float x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// NaNs compare as a class: x87 and SSE carry payloads differently.
inline bool sameFloat(float x, float y) {
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  return bitsOf(x) == bitsOf(y);
}
