#pragma once

// The AVX2 set of the bin lanes (see bin_lanes_sse2.h), four bins per register, with FMA for
// the exact products. Included after the translation unit's AVX2 target pragma, so that every
// function here has that target; everything it needs was included before the pragma.

#include "kernels/x86_64/bin_lanes_sse2.h"

namespace {

struct BinAvx2 {
  using D = __m256d;
  static constexpr int kLanes = 4;
  // The in-lane unpacks of load and store put bins 0, 2, 1, 3 in lanes 0 to 3.
  static constexpr int kLaneBin[4] = {0, 2, 1, 3};

  ZOLT_BIN_OP D set(double x) { return _mm256_set1_pd(x); }
  ZOLT_BIN_OP D bits(uint64_t u) { return _mm256_castsi256_pd(_mm256_set1_epi64x((long long)u)); }
  ZOLT_BIN_OP D zero() { return _mm256_setzero_pd(); }
  ZOLT_BIN_OP D add(D x, D y) { return _mm256_add_pd(x, y); }
  ZOLT_BIN_OP D sub(D x, D y) { return _mm256_sub_pd(x, y); }
  ZOLT_BIN_OP D mul(D x, D y) { return _mm256_mul_pd(x, y); }
  ZOLT_BIN_OP D div(D x, D y) { return _mm256_div_pd(x, y); }
  ZOLT_BIN_OP D sqrt(D x) { return _mm256_sqrt_pd(x); }
  // x * y + z and x * y - z, each with one rounding.
  ZOLT_BIN_OP D mulAdd(D x, D y, D z) { return _mm256_fmadd_pd(x, y, z); }
  ZOLT_BIN_OP D mulSub(D x, D y, D z) { return _mm256_fmsub_pd(x, y, z); }
  ZOLT_BIN_OP D bitAnd(D x, D y) { return _mm256_and_pd(x, y); }
  ZOLT_BIN_OP D bitOr(D x, D y) { return _mm256_or_pd(x, y); }
  ZOLT_BIN_OP D bitXor(D x, D y) { return _mm256_xor_pd(x, y); }
  ZOLT_BIN_OP D andNot(D m, D x) { return _mm256_andnot_pd(m, x); }
  ZOLT_BIN_OP D eq(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_EQ_OQ); }
  ZOLT_BIN_OP D lt(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_LT_OQ); }
  ZOLT_BIN_OP D ge(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_GE_OQ); }
  ZOLT_BIN_OP D gt(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_GT_OQ); }
  ZOLT_BIN_OP D ne(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_NEQ_UQ); }
  ZOLT_BIN_OP D select(D m, D yes, D no) { return _mm256_blendv_pd(no, yes, m); }
  ZOLT_BIN_OP int mask(D m) { return _mm256_movemask_pd(m); }
  ZOLT_BIN_OP D abs(D x) {
    return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
  }

  // Four values as floats, in the register's lane order, and the lanes where two such agree
  // bit for bit.
  using F = __m128;
  ZOLT_BIN_OP F toFloat(D x) { return _mm256_cvtpd_ps(x); }
  ZOLT_BIN_OP int sameBits(F x, F y) {
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(y))));
  }

  // With FMA the product's error is one fused operation, exact without underflow.
  ZOLT_BIN_OP void twoProd(D x, D y, D& p, D& e) {
    p = _mm256_mul_pd(x, y);
    e = _mm256_fmsub_pd(x, y, p);
  }
  ZOLT_BIN_OP void twoSquare(D x, D& p, D& e) { twoProd(x, x, p, e); }

  // Each half of the block converted straight from memory.
  ZOLT_BIN_OP void load(const float* p, D& re, D& im) {
    D lo = _mm256_cvtps_pd(_mm_loadu_ps(p));
    D hi = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
    re = _mm256_unpacklo_pd(lo, hi);
    im = _mm256_unpackhi_pd(lo, hi);
  }
  ZOLT_BIN_OP void store(float* p, D re, D im) {
    __m128 lo = _mm256_cvtpd_ps(_mm256_unpacklo_pd(re, im));
    __m128 hi = _mm256_cvtpd_ps(_mm256_unpackhi_pd(re, im));
    _mm256_storeu_ps(p, _mm256_set_m128(hi, lo));
  }
  // store of values already rounded to float: the lanes' bins 0, 2, 1, 3 put back in order.
  ZOLT_BIN_OP void storeFloats(float* p, F re, F im) {
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    _mm256_storeu_ps(p, _mm256_permutevar8x32_ps(_mm256_set_m128(im, re), order));
  }
};

}  // namespace
