#pragma once

// Double lanes over bins of two spectra, for the common-part kernels (the exact replay,
// estimator_exact.cpp, and the screen, common_screen.cpp): the SSE2 set, two bins per register.
// The AVX2 set is bin_lanes_avx2.h; Wide (bin_wide.inc) runs several registers side by side.
// Included before any target pragma.

#include <immintrin.h>

#include <cstdint>

#define ZOLT_BIN_OP static inline __attribute__((always_inline))

namespace {

struct BinSse2 {
  using D = __m128d;
  static constexpr int kLanes = 2;
  static constexpr int kLaneBin[2] = {0, 1};

  ZOLT_BIN_OP D set(double x) { return _mm_set1_pd(x); }
  ZOLT_BIN_OP D bits(uint64_t u) { return _mm_castsi128_pd(_mm_set1_epi64x((long long)u)); }
  ZOLT_BIN_OP D zero() { return _mm_setzero_pd(); }
  ZOLT_BIN_OP D add(D x, D y) { return _mm_add_pd(x, y); }
  ZOLT_BIN_OP D sub(D x, D y) { return _mm_sub_pd(x, y); }
  ZOLT_BIN_OP D mul(D x, D y) { return _mm_mul_pd(x, y); }
  ZOLT_BIN_OP D div(D x, D y) { return _mm_div_pd(x, y); }
  ZOLT_BIN_OP D sqrt(D x) { return _mm_sqrt_pd(x); }
  // x * y + z and x * y - z, each rounded twice (the AVX2 set rounds once).
  ZOLT_BIN_OP D mulAdd(D x, D y, D z) { return _mm_add_pd(_mm_mul_pd(x, y), z); }
  ZOLT_BIN_OP D mulSub(D x, D y, D z) { return _mm_sub_pd(_mm_mul_pd(x, y), z); }
  ZOLT_BIN_OP D bitAnd(D x, D y) { return _mm_and_pd(x, y); }
  ZOLT_BIN_OP D bitOr(D x, D y) { return _mm_or_pd(x, y); }
  ZOLT_BIN_OP D bitXor(D x, D y) { return _mm_xor_pd(x, y); }
  ZOLT_BIN_OP D andNot(D m, D x) { return _mm_andnot_pd(m, x); }  // x where m is clear
  ZOLT_BIN_OP D eq(D x, D y) { return _mm_cmpeq_pd(x, y); }
  ZOLT_BIN_OP D lt(D x, D y) { return _mm_cmplt_pd(x, y); }
  ZOLT_BIN_OP D ge(D x, D y) { return _mm_cmpge_pd(x, y); }
  ZOLT_BIN_OP D gt(D x, D y) { return _mm_cmpgt_pd(x, y); }
  ZOLT_BIN_OP D ne(D x, D y) { return _mm_cmpneq_pd(x, y); }
  ZOLT_BIN_OP D select(D m, D yes, D no) { return _mm_or_pd(_mm_and_pd(m, yes), _mm_andnot_pd(m, no)); }
  ZOLT_BIN_OP int mask(D m) { return _mm_movemask_pd(m); }
  ZOLT_BIN_OP D abs(D x) {
    return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
  }

  // Two values as floats (in the low half), and the lanes where two such agree bit for bit.
  using F = __m128;
  ZOLT_BIN_OP F toFloat(D x) { return _mm_cvtpd_ps(x); }
  ZOLT_BIN_OP int sameBits(F x, F y) {
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(y)))) & 3;
  }

  // Veltkamp split into two halves of at most 26 significant bits each.
  ZOLT_BIN_OP void split(D x, D& hi, D& lo) {
    D t = _mm_mul_pd(x, _mm_set1_pd(134217729.0));  // 2^27 + 1
    hi = _mm_sub_pd(t, _mm_sub_pd(t, x));
    lo = _mm_sub_pd(x, hi);
  }
  // Dekker's product: x * y = p + e exactly.
  ZOLT_BIN_OP void twoProd(D x, D y, D& p, D& e) {
    p = _mm_mul_pd(x, y);
    D xh, xl, yh, yl;
    split(x, xh, xl);
    split(y, yh, yl);
    e = _mm_sub_pd(_mm_mul_pd(xl, yl),
                   _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(p, _mm_mul_pd(xh, yh)), _mm_mul_pd(xl, yh)),
                              _mm_mul_pd(xh, yl)));
  }
  ZOLT_BIN_OP void twoSquare(D x, D& p, D& e) {
    p = _mm_mul_pd(x, x);
    D xh, xl;
    split(x, xh, xl);
    D cross = _mm_mul_pd(xh, xl);
    e = _mm_sub_pd(_mm_mul_pd(xl, xl),
                   _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(p, _mm_mul_pd(xh, xh)), cross), cross));
  }

  // Two bins (re, im, re, im) as doubles: lane j holds bin kLaneBin[j].
  ZOLT_BIN_OP void load(const float* p, D& re, D& im) {
    __m128 x = _mm_loadu_ps(p);
    D lo = _mm_cvtps_pd(x);
    D hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    re = _mm_unpacklo_pd(lo, hi);
    im = _mm_unpackhi_pd(lo, hi);
  }
  ZOLT_BIN_OP void store(float* p, D re, D im) {
    __m128 lo = _mm_cvtpd_ps(_mm_unpacklo_pd(re, im));
    __m128 hi = _mm_cvtpd_ps(_mm_unpackhi_pd(re, im));
    _mm_storeu_ps(p, _mm_movelh_ps(lo, hi));
  }
  // store of values already rounded to float.
  ZOLT_BIN_OP void storeFloats(float* p, F re, F im) { _mm_storeu_ps(p, _mm_unpacklo_ps(re, im)); }
};

}  // namespace
