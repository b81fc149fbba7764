#pragma once

// The AVX-512 set of the bin lanes (see bin_lanes_sse2.h), eight bins per register, with FMA
// for the exact products as in the AVX2 set, so that each lane computes what an AVX2 lane
// computes. Comparisons give masks in vector form (all ones in a true lane), as the other sets
// do, so that the kernels written against the lanes stay one text. Included after the
// translation unit's AVX-512 target pragma (F, DQ and VL), so that every function here has that
// target; everything it needs was included before the pragma.

#include "kernels/x86_64/bin_lanes_sse2.h"

namespace {

struct BinAvx512 {
  using D = __m512d;
  static constexpr int kLanes = 8;
  // The in-lane unpacks of load and store put bins 0, 4, 1, 5, 2, 6, 3, 7 in lanes 0 to 7.
  static constexpr int kLaneBin[8] = {0, 4, 1, 5, 2, 6, 3, 7};

  ZOLT_BIN_OP D fromMask(__mmask8 m) { return _mm512_castsi512_pd(_mm512_movm_epi64(m)); }
  ZOLT_BIN_OP __mmask8 toMask(D m) { return _mm512_movepi64_mask(_mm512_castpd_si512(m)); }

  ZOLT_BIN_OP D set(double x) { return _mm512_set1_pd(x); }
  ZOLT_BIN_OP D bits(uint64_t u) { return _mm512_castsi512_pd(_mm512_set1_epi64((long long)u)); }
  ZOLT_BIN_OP D zero() { return _mm512_setzero_pd(); }
  ZOLT_BIN_OP D add(D x, D y) { return _mm512_add_pd(x, y); }
  ZOLT_BIN_OP D sub(D x, D y) { return _mm512_sub_pd(x, y); }
  ZOLT_BIN_OP D mul(D x, D y) { return _mm512_mul_pd(x, y); }
  ZOLT_BIN_OP D div(D x, D y) { return _mm512_div_pd(x, y); }
  ZOLT_BIN_OP D sqrt(D x) { return _mm512_sqrt_pd(x); }
  // x * y + z and x * y - z, each with one rounding.
  ZOLT_BIN_OP D mulAdd(D x, D y, D z) { return _mm512_fmadd_pd(x, y, z); }
  ZOLT_BIN_OP D mulSub(D x, D y, D z) { return _mm512_fmsub_pd(x, y, z); }
  ZOLT_BIN_OP D bitAnd(D x, D y) { return _mm512_and_pd(x, y); }
  ZOLT_BIN_OP D bitOr(D x, D y) { return _mm512_or_pd(x, y); }
  ZOLT_BIN_OP D bitXor(D x, D y) { return _mm512_xor_pd(x, y); }
  ZOLT_BIN_OP D andNot(D m, D x) { return _mm512_andnot_pd(m, x); }
  ZOLT_BIN_OP D eq(D x, D y) { return fromMask(_mm512_cmp_pd_mask(x, y, _CMP_EQ_OQ)); }
  ZOLT_BIN_OP D lt(D x, D y) { return fromMask(_mm512_cmp_pd_mask(x, y, _CMP_LT_OQ)); }
  ZOLT_BIN_OP D ge(D x, D y) { return fromMask(_mm512_cmp_pd_mask(x, y, _CMP_GE_OQ)); }
  ZOLT_BIN_OP D gt(D x, D y) { return fromMask(_mm512_cmp_pd_mask(x, y, _CMP_GT_OQ)); }
  ZOLT_BIN_OP D ne(D x, D y) { return fromMask(_mm512_cmp_pd_mask(x, y, _CMP_NEQ_UQ)); }
  ZOLT_BIN_OP D select(D m, D yes, D no) { return _mm512_mask_blend_pd(toMask(m), no, yes); }
  ZOLT_BIN_OP int mask(D m) { return toMask(m); }
  ZOLT_BIN_OP D abs(D x) {
    return _mm512_and_pd(x, _mm512_castsi512_pd(_mm512_set1_epi64(0x7fffffffffffffffLL)));
  }

  // Eight values as floats, in the register's lane order, and the lanes where two such agree
  // bit for bit.
  using F = __m256;
  ZOLT_BIN_OP F toFloat(D x) { return _mm512_cvtpd_ps(x); }
  ZOLT_BIN_OP int sameBits(F x, F y) {
    return _mm256_cmpeq_epi32_mask(_mm256_castps_si256(x), _mm256_castps_si256(y));
  }

  ZOLT_BIN_OP void twoProd(D x, D y, D& p, D& e) {
    p = _mm512_mul_pd(x, y);
    e = _mm512_fmsub_pd(x, y, p);
  }
  ZOLT_BIN_OP void twoSquare(D x, D& p, D& e) { twoProd(x, x, p, e); }

  // Each half of the block converted straight from memory.
  ZOLT_BIN_OP void load(const float* p, D& re, D& im) {
    D lo = _mm512_cvtps_pd(_mm256_loadu_ps(p));
    D hi = _mm512_cvtps_pd(_mm256_loadu_ps(p + 8));
    re = _mm512_unpacklo_pd(lo, hi);
    im = _mm512_unpackhi_pd(lo, hi);
  }
  ZOLT_BIN_OP void store(float* p, D re, D im) {
    __m256 lo = _mm512_cvtpd_ps(_mm512_unpacklo_pd(re, im));
    __m256 hi = _mm512_cvtpd_ps(_mm512_unpackhi_pd(re, im));
    _mm512_storeu_ps(p, _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1));
  }
  // store of values already rounded to float: the lanes' bins put back in order.
  ZOLT_BIN_OP void storeFloats(float* p, F re, F im) {
    const __m512i order = _mm512_setr_epi32(0, 8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15);
    _mm512_storeu_ps(p, _mm512_permutexvar_ps(order, _mm512_insertf32x8(_mm512_castps256_ps512(re), im, 1)));
  }
};

}  // namespace
