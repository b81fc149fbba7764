#ifndef ZOLT_ESTIMATOR_KERNEL_PASS
// Vector paths of separateCommon that give exactly the bits of the long double form.
//
// How the replay reproduces the double roundings, and when it hands a bin to the plain form,
// is in docs/exactness.md ("The exact replay of the common part").
//
// The file includes itself twice, once per instruction set, so that the one kernel below is
// compiled for SSE2 (no FMA: Veltkamp/Dekker products) and for AVX2 with FMA, the latter
// called only after a CPU check.

#include "kernels/x86_64/estimator_paths.h"
#include "spectral/common_estimator.h"

#include <immintrin.h>

#include <cstdint>

// The kernel is one straight run of operations; every helper must melt into it.
#define ZOLT_LANE_OP static inline __attribute__((always_inline))
#define ZOLT_KERNEL_OP inline __attribute__((always_inline))

namespace {

struct Sse2 {
  using D = __m128d;
  static constexpr int kLanes = 2;
  static constexpr int kLaneBin[2] = {0, 1};

  ZOLT_LANE_OP D set(double x) { return _mm_set1_pd(x); }
  ZOLT_LANE_OP D bits(uint64_t u) { return _mm_castsi128_pd(_mm_set1_epi64x((long long)u)); }
  ZOLT_LANE_OP D zero() { return _mm_setzero_pd(); }
  ZOLT_LANE_OP D add(D x, D y) { return _mm_add_pd(x, y); }
  ZOLT_LANE_OP D sub(D x, D y) { return _mm_sub_pd(x, y); }
  ZOLT_LANE_OP D mul(D x, D y) { return _mm_mul_pd(x, y); }
  ZOLT_LANE_OP D div(D x, D y) { return _mm_div_pd(x, y); }
  ZOLT_LANE_OP D sqrt(D x) { return _mm_sqrt_pd(x); }
  ZOLT_LANE_OP D bitAnd(D x, D y) { return _mm_and_pd(x, y); }
  ZOLT_LANE_OP D bitOr(D x, D y) { return _mm_or_pd(x, y); }
  ZOLT_LANE_OP D bitXor(D x, D y) { return _mm_xor_pd(x, y); }
  ZOLT_LANE_OP D andNot(D m, D x) { return _mm_andnot_pd(m, x); }  // x where m is clear
  ZOLT_LANE_OP D eq(D x, D y) { return _mm_cmpeq_pd(x, y); }
  ZOLT_LANE_OP D lt(D x, D y) { return _mm_cmplt_pd(x, y); }
  ZOLT_LANE_OP D ge(D x, D y) { return _mm_cmpge_pd(x, y); }
  ZOLT_LANE_OP D gt(D x, D y) { return _mm_cmpgt_pd(x, y); }
  ZOLT_LANE_OP D ne(D x, D y) { return _mm_cmpneq_pd(x, y); }
  ZOLT_LANE_OP D select(D m, D yes, D no) { return _mm_or_pd(_mm_and_pd(m, yes), _mm_andnot_pd(m, no)); }
  ZOLT_LANE_OP int mask(D m) { return _mm_movemask_pd(m); }

  // Veltkamp split into two halves of at most 26 significant bits each.
  ZOLT_LANE_OP void split(D x, D& hi, D& lo) {
    D t = _mm_mul_pd(x, _mm_set1_pd(134217729.0));  // 2^27 + 1
    hi = _mm_sub_pd(t, _mm_sub_pd(t, x));
    lo = _mm_sub_pd(x, hi);
  }
  // Dekker's product: x * y = p + e exactly.
  ZOLT_LANE_OP void twoProd(D x, D y, D& p, D& e) {
    p = _mm_mul_pd(x, y);
    D xh, xl, yh, yl;
    split(x, xh, xl);
    split(y, yh, yl);
    e = _mm_sub_pd(_mm_mul_pd(xl, yl),
                   _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(p, _mm_mul_pd(xh, yh)), _mm_mul_pd(xl, yh)),
                              _mm_mul_pd(xh, yl)));
  }
  ZOLT_LANE_OP void twoSquare(D x, D& p, D& e) {
    p = _mm_mul_pd(x, x);
    D xh, xl;
    split(x, xh, xl);
    D cross = _mm_mul_pd(xh, xl);
    e = _mm_sub_pd(_mm_mul_pd(xl, xl),
                   _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(p, _mm_mul_pd(xh, xh)), cross), cross));
  }

  // Two bins (re, im, re, im) as doubles: lane j holds bin kLaneBin[j].
  ZOLT_LANE_OP void load(const float* p, D& re, D& im) {
    __m128 x = _mm_loadu_ps(p);
    D lo = _mm_cvtps_pd(x);
    D hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    re = _mm_unpacklo_pd(lo, hi);
    im = _mm_unpackhi_pd(lo, hi);
  }
  ZOLT_LANE_OP void store(float* p, D re, D im) {
    __m128 lo = _mm_cvtpd_ps(_mm_unpacklo_pd(re, im));
    __m128 hi = _mm_cvtpd_ps(_mm_unpackhi_pd(re, im));
    _mm_storeu_ps(p, _mm_movelh_ps(lo, hi));
  }
};

namespace sse2_kernel {
using Lane = Sse2;
constexpr int kInterleave = 2;  // measured best; more spills the 16 registers
#define ZOLT_ESTIMATOR_KERNEL_PASS
#include "estimator_exact.cpp"
#undef ZOLT_ESTIMATOR_KERNEL_PASS
}  // namespace sse2_kernel

}  // namespace

// clang has no target pragma; its attribute pragma gives the same functions the same target.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

struct Avx2 {
  using D = __m256d;
  static constexpr int kLanes = 4;
  // The in-lane unpacks of load and store put bins 0, 2, 1, 3 in lanes 0 to 3.
  static constexpr int kLaneBin[4] = {0, 2, 1, 3};

  ZOLT_LANE_OP D set(double x) { return _mm256_set1_pd(x); }
  ZOLT_LANE_OP D bits(uint64_t u) { return _mm256_castsi256_pd(_mm256_set1_epi64x((long long)u)); }
  ZOLT_LANE_OP D zero() { return _mm256_setzero_pd(); }
  ZOLT_LANE_OP D add(D x, D y) { return _mm256_add_pd(x, y); }
  ZOLT_LANE_OP D sub(D x, D y) { return _mm256_sub_pd(x, y); }
  ZOLT_LANE_OP D mul(D x, D y) { return _mm256_mul_pd(x, y); }
  ZOLT_LANE_OP D div(D x, D y) { return _mm256_div_pd(x, y); }
  ZOLT_LANE_OP D sqrt(D x) { return _mm256_sqrt_pd(x); }
  ZOLT_LANE_OP D bitAnd(D x, D y) { return _mm256_and_pd(x, y); }
  ZOLT_LANE_OP D bitOr(D x, D y) { return _mm256_or_pd(x, y); }
  ZOLT_LANE_OP D bitXor(D x, D y) { return _mm256_xor_pd(x, y); }
  ZOLT_LANE_OP D andNot(D m, D x) { return _mm256_andnot_pd(m, x); }
  ZOLT_LANE_OP D eq(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_EQ_OQ); }
  ZOLT_LANE_OP D lt(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_LT_OQ); }
  ZOLT_LANE_OP D ge(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_GE_OQ); }
  ZOLT_LANE_OP D gt(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_GT_OQ); }
  ZOLT_LANE_OP D ne(D x, D y) { return _mm256_cmp_pd(x, y, _CMP_NEQ_UQ); }
  ZOLT_LANE_OP D select(D m, D yes, D no) { return _mm256_blendv_pd(no, yes, m); }
  ZOLT_LANE_OP int mask(D m) { return _mm256_movemask_pd(m); }

  // With FMA the product's error is one fused operation, exact without underflow.
  ZOLT_LANE_OP void twoProd(D x, D y, D& p, D& e) {
    p = _mm256_mul_pd(x, y);
    e = _mm256_fmsub_pd(x, y, p);
  }
  ZOLT_LANE_OP void twoSquare(D x, D& p, D& e) { twoProd(x, x, p, e); }

  ZOLT_LANE_OP void load(const float* p, D& re, D& im) {
    __m256 x = _mm256_loadu_ps(p);
    D lo = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
    D hi = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
    re = _mm256_unpacklo_pd(lo, hi);
    im = _mm256_unpackhi_pd(lo, hi);
  }
  ZOLT_LANE_OP void store(float* p, D re, D im) {
    __m128 lo = _mm256_cvtpd_ps(_mm256_unpacklo_pd(re, im));
    __m128 hi = _mm256_cvtpd_ps(_mm256_unpackhi_pd(re, im));
    _mm256_storeu_ps(p, _mm256_set_m128(hi, lo));
  }
};

namespace avx2_kernel {
using Lane = Avx2;
constexpr int kInterleave = 3;  // measured best, a little ahead of 2
#define ZOLT_ESTIMATOR_KERNEL_PASS
#include "estimator_exact.cpp"
#undef ZOLT_ESTIMATOR_KERNEL_PASS
}  // namespace avx2_kernel

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void separateCommonSse2(float* a, float* b, float* common, int n, EstimatorStats* stats) {
  sse2_kernel::run(a, b, common, n, stats);
}

void separateCommonAvx2(float* a, float* b, float* common, int n, EstimatorStats* stats) {
  avx2_kernel::run(a, b, common, n, stats);
}

#else  // ZOLT_ESTIMATOR_KERNEL_PASS: the kernel, written once against the lane type V

// Each value is kInterleave registers of Lane, so that as many independent blocks of bins
// advance side by side: one block alone is a dependency chain of hundreds of operations,
// longer than the processor's reordering window.
template <class B, int K>
struct Wide {
  struct D {
    typename B::D v[K];
  };
  static constexpr int kLanes = B::kLanes * K;

  ZOLT_LANE_OP D set(double x) {
    D r;
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) r.v[i] = B::set(x);
    return r;
  }
  ZOLT_LANE_OP D bits(uint64_t u) {
    D r;
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) r.v[i] = B::bits(u);
    return r;
  }
  ZOLT_LANE_OP D zero() { return set(0.0); }
#define ZOLT_WIDE_UNARY(name)                              \
  ZOLT_LANE_OP D name(D x) {                                     \
    D r;                                                   \
    _Pragma("GCC unroll 8") for (int i = 0; i < K; ++i) r.v[i] = B::name(x.v[i]); \
    return r;                                              \
  }
#define ZOLT_WIDE_BINARY(name)                             \
  ZOLT_LANE_OP D name(D x, D y) {                                \
    D r;                                                   \
    _Pragma("GCC unroll 8") for (int i = 0; i < K; ++i) r.v[i] = B::name(x.v[i], y.v[i]); \
    return r;                                              \
  }
  ZOLT_WIDE_UNARY(sqrt)
  ZOLT_WIDE_BINARY(add)
  ZOLT_WIDE_BINARY(sub)
  ZOLT_WIDE_BINARY(mul)
  ZOLT_WIDE_BINARY(div)
  ZOLT_WIDE_BINARY(bitAnd)
  ZOLT_WIDE_BINARY(bitOr)
  ZOLT_WIDE_BINARY(bitXor)
  ZOLT_WIDE_BINARY(andNot)
  ZOLT_WIDE_BINARY(eq)
  ZOLT_WIDE_BINARY(lt)
  ZOLT_WIDE_BINARY(ge)
  ZOLT_WIDE_BINARY(gt)
  ZOLT_WIDE_BINARY(ne)
#undef ZOLT_WIDE_UNARY
#undef ZOLT_WIDE_BINARY
  ZOLT_LANE_OP D select(D m, D yes, D no) {
    D r;
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) r.v[i] = B::select(m.v[i], yes.v[i], no.v[i]);
    return r;
  }
  ZOLT_LANE_OP int mask(D m) {
    int bits = 0;
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) bits |= B::mask(m.v[i]) << (B::kLanes * i);
    return bits;
  }
  ZOLT_LANE_OP void twoProd(D x, D y, D& p, D& e) {
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) B::twoProd(x.v[i], y.v[i], p.v[i], e.v[i]);
  }
  ZOLT_LANE_OP void twoSquare(D x, D& p, D& e) {
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) B::twoSquare(x.v[i], p.v[i], e.v[i]);
  }
  ZOLT_LANE_OP void load(const float* p, D& re, D& im) {
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) B::load(p + 2 * B::kLanes * i, re.v[i], im.v[i]);
  }
  ZOLT_LANE_OP void store(float* p, D re, D im) {
#pragma GCC unroll 8
    for (int i = 0; i < K; ++i) B::store(p + 2 * B::kLanes * i, re.v[i], im.v[i]);
  }
  ZOLT_LANE_OP int laneBin(int lane) { return B::kLanes * (lane / B::kLanes) + B::kLaneBin[lane % B::kLanes]; }
};

using V = Wide<Lane, kInterleave>;
using D = V::D;
constexpr int kLanes = V::kLanes;

ZOLT_KERNEL_OP D cst(double x) { return V::set(x); }
ZOLT_KERNEL_OP D absOf(D x) { return V::bitAnd(x, V::bits(0x7fffffffffffffffULL)); }
// 2^e for |x| in [2^e, 2^(e+1)); 0 for zero (subnormal doubles do not occur here).
ZOLT_KERNEL_OP D binadeOf(D x) { return V::bitAnd(x, V::bits(0x7ff0000000000000ULL)); }

// Knuth: a + b = s + e exactly.
ZOLT_KERNEL_OP void twoSum(D a, D b, D& s, D& e) {
  s = V::add(a, b);
  D bb = V::sub(s, a);
  e = V::add(V::sub(a, V::sub(s, bb)), V::sub(b, bb));
}
// a - b = s + e exactly.
ZOLT_KERNEL_OP void twoDiff(D a, D b, D& s, D& e) {
  s = V::sub(a, b);
  D bb = V::sub(s, a);
  e = V::sub(V::sub(a, V::sub(s, bb)), V::add(b, bb));
}
// a + b = s + e exactly, for |a| >= |b|.
ZOLT_KERNEL_OP void fastTwoSum(D a, D b, D& s, D& e) {
  s = V::add(a, b);
  e = V::sub(b, V::sub(s, a));
}

// For a pair with hi = RN53(hi + lo): the low part of hi + lo rounded to the 64-bit quantum
// of hi's binade, so that fl64(hi + lo) = hi + result exactly unless hi is a power of two and
// lo points to zero (the value then lies below hi, where the quantum is half as large).
// lo + shift lies in [2^52, 2^53) quanta, so the addition rounds lo to the quantum, ties to
// even (hi is an even multiple of the quantum, so the parity is lo's).
ZOLT_KERNEL_OP D signedBinadeOf(D hi) { return V::bitAnd(hi, V::bits(0xfff0000000000000ULL)); }
ZOLT_KERNEL_OP D quantumLow(D hi, D lo) {
  D shift = V::mul(signedBinadeOf(hi), cst(0x1.8p-11));  // +-1.5 * 2^52 * quantum
  return V::sub(V::add(lo, shift), shift);
}

// The same where the 64-bit value feeds a further operation, so it must be exact: clears ok
// where hi is a power of two and lo is not zero. Products and sums of generic doubles
// practically never land there, so such a bin is simply left to the long double form.
ZOLT_KERNEL_OP D extendedLow(D hi, D lo, D& ok) {
  ok = V::bitOr(V::eq(lo, V::zero()), V::ne(hi, signedBinadeOf(hi)));
  return quantumLow(hi, lo);
}

// The same for a pair known only to within err of the value x it stands for: ok also needs
// the 64-bit rounding to be certain, i.e. err is zero (ties are then rounded exactly) or lo
// lies farther than 2 err from every midpoint of the 64-bit grid.
ZOLT_KERNEL_OP D extendedLow(D hi, D lo, D err, D& ok) {
  D c = extendedLow(hi, lo, ok);
  D halfQuantum = V::mul(binadeOf(hi), cst(0x1p-64));
  // |lo - c| is exact; a rounded sum below the power of two halfQuantum means the exact one is.
  D reach = V::add(V::add(absOf(V::sub(lo, c)), err), err);
  ok = V::bitAnd(ok, V::bitOr(V::eq(err, V::zero()), V::lt(reach, halfQuantum)));
  return c;
}

// fl53(fl64(hi + lo)) for an exact pair: the 64-bit value rounded again by the double
// addition. Below a power of two hi the quantum used is twice too coarse, but every 64-bit
// value there, and every value this gives, rounds back to hi (on the midpoint, to even hi).
// A zero hi keeps its sign.
ZOLT_KERNEL_OP D roundTwice(D hi, D lo) {
  return V::select(V::eq(hi, V::zero()), hi, V::add(hi, quantumLow(hi, lo)));
}

// The same for a value x known only to lie within err of hi + lo. The double rounding gives
// something else than hi only where |lo| reaches 2^e (2^-53 - 2^-64), the point from which the
// 64-bit rounding puts it on half the gap (the tie there goes to the even half gap). So x
// gives the result of hi + lo where |lo| is farther than 2 err from that threshold (the
// factor 2 covers x falling below a power of two hi, where the result is hi on both sides).
ZOLT_KERNEL_OP D roundTwice(D hi, D lo, D err, D& ok) {
  // Exact where |lo| is near the threshold; elsewhere far larger than 2 err anyway.
  D margin = absOf(V::sub(absOf(lo), V::mul(binadeOf(hi), cst(0x1p-53 - 0x1p-64))));
  ok = V::bitOr(V::eq(err, V::zero()), V::lt(V::add(err, err), margin));
  return roundTwice(hi, lo);
}

// s + e + c = hi + lo + rest for a normalised pair s + e, with hi + lo normalised and the
// exact rest left out: its magnitude is returned as the error of hi + lo.
ZOLT_KERNEL_OP void addToPair(D s, D e, D c, D& hi, D& lo, D& err) {
  D u, ue;
  twoSum(e, c, u, ue);
  twoSum(s, u, hi, lo);
  err = absOf(ue);
}

struct BlockResult {
  D ar, ai, br, bi, cr, ci;
  D certified;
  // For the counters only.
  D sumsExact, okH, okD, okT, okU, okR, estimate, tinyD, tinyU;
};

ZOLT_KERNEL_OP void estimateBlock(D ar, D ai, D br, D bi, BlockResult& out) {
  const D zero = V::zero();

  // sr, si. Exact sums make the long double sums equal the doubles, so g = -h exactly.
  D sr = V::add(ar, br);
  D si = V::add(ai, bi);
  D sumsExact = V::bitAnd(V::bitAnd(V::eq(V::sub(sr, ar), br), V::eq(V::sub(sr, br), ar)),
                          V::bitAnd(V::eq(V::sub(si, ai), bi), V::eq(V::sub(si, bi), ai)));

  // p = fl53(fl64(ar*br + ai*bi)): products of floats are exact in double.
  D ps, pe;
  twoSum(V::mul(ar, br), V::mul(ai, bi), ps, pe);
  D p = roundTwice(ps, pe);

  // h = fl53(fl64(P1 + P2)), P1 = fl64(sr*sr) = a1 + c1, P2 = fl64(si*si) = a2 + c2.
  D a1, b1, a2, b2;
  V::twoSquare(sr, a1, b1);
  V::twoSquare(si, a2, b2);
  D okC1, okC2;
  D c1 = extendedLow(a1, b1, okC1);
  D c2 = extendedLow(a2, b2, okC2);
  D hs, he, hu, hue;
  twoSum(a1, a2, hs, he);
  twoSum(c1, c2, hu, hue);
  D wh, wl, werr;
  addToPair(hs, he, hu, wh, wl, werr);
  werr = V::add(werr, absOf(hue));  // both error terms are tiny; the bound is rounded up below
  werr = V::mul(werr, cst(1.0 + 0x1p-50));
  D okH;
  D h = roundTwice(wh, wl, werr, okH);
  okH = V::bitAnd(okH, V::bitAnd(okC1, okC2));
  D hZero = V::eq(h, zero);

  // d = fl53(fl64(Q1 - Q2)), Q1 = fl64(g*g) = fl64(h*h), Q2 = fl64(4h*p): both 64-bit products
  // replayed, their difference summed from the parts (exactly where it cancels: the parts of
  // Q1 and Q2 then share nearly one quantum), then rounded twice.
  D h2 = V::add(h, h);
  D h4 = V::add(h2, h2);
  D q1, q1l, q2, q2l;
  V::twoSquare(h, q1, q1l);
  V::twoProd(h4, p, q2, q2l);
  D okE1, okE2;
  D e1 = extendedLow(q1, q1l, okE1);
  D e2 = extendedLow(q2, q2l, okE2);
  D ds, de, du, due;
  twoDiff(q1, q2, ds, de);
  twoDiff(e1, e2, du, due);
  D xh, xl, xerr;
  addToPair(ds, de, du, xh, xl, xerr);
  xerr = V::mul(V::add(xerr, absOf(due)), cst(1.0 + 0x1p-50));
  D okD;
  D d = roundTwice(xh, xl, xerr, okD);
  okD = V::bitAnd(okD, V::bitAnd(okE1, okE2));
  D estimate = V::andNot(hZero, V::ge(d, zero));

  // T = fl64(sqrt(d)) from s0 = RN53(sqrt(d)) and the exact residual d - s0^2:
  // sqrt(d) = s0 + t within 2^-105 s0 (the bound passed on allows 2^-102).
  D dZero = V::eq(d, zero);
  D s0 = V::sqrt(d);
  D m, ml;
  V::twoSquare(s0, m, ml);
  D t = V::andNot(dZero, V::div(V::sub(V::sub(d, m), ml), V::add(s0, s0)));
  D okT;
  D tLow = extendedLow(s0, t, V::mul(s0, cst(0x1p-102)), okT);

  // U = fl64(-g - T) = fl64(h - T), h - T = w + v + ve exactly. Where it cancels (T within
  // [h/2, 2h]) the x87 difference is exact and so is this replay (ve = 0).
  D w, we, v, ve;
  twoDiff(h, s0, w, we);
  twoDiff(we, tLow, v, ve);
  D u0, u1;
  twoSum(w, v, u0, u1);
  D okU;
  D uLow = extendedLow(u0, u1, absOf(ve), okU);  // U = u0 + uLow exactly

  // r = fl53(fl64(U / (h + h))): the quotient of u0 with its exact remainder, plus uLow.
  // The exact quotient is never a 64-bit midpoint (U has 64 bits), so only the error of the
  // low part (a few 2^-53 of it) can make the 64-bit rounding uncertain.
  D qh = V::div(u0, h2);
  D qp, qpl;
  V::twoProd(qh, h2, qp, qpl);
  D ql = V::div(V::add(V::sub(V::sub(u0, qp), qpl), uLow), h2);
  D q, qlo;
  fastTwoSum(qh, ql, q, qlo);
  D okR;
  D r = roundTwice(q, qlo, V::mul(absOf(ql), cst(0x1p-51)), okR);

  // cr, ci = fl53(fl64(s * r)); +0 where there is no estimate.
  D crh, crl, cih, cil;
  V::twoProd(sr, r, crh, crl);
  V::twoProd(si, r, cih, cil);
  D cr = V::bitAnd(estimate, roundTwice(crh, crl));
  D ci = V::bitAnd(estimate, roundTwice(cih, cil));

  // Residuals fl53(fl64(x - c)) from the double common part; their float stores follow.
  D rh, rlo;
  twoDiff(ar, cr, rh, rlo);
  out.ar = roundTwice(rh, rlo);
  twoDiff(ai, ci, rh, rlo);
  out.ai = roundTwice(rh, rlo);
  twoDiff(br, cr, rh, rlo);
  out.br = roundTwice(rh, rlo);
  twoDiff(bi, ci, rh, rlo);
  out.bi = roundTwice(rh, rlo);
  out.cr = cr;
  out.ci = ci;

  // Lanes without an estimate never use T, U and r.
  D okEstimate =
      V::bitOr(V::andNot(estimate, V::eq(zero, zero)), V::bitAnd(V::bitAnd(okT, okU), okR));
  out.certified = V::bitAnd(V::bitAnd(sumsExact, okH), V::bitAnd(okD, okEstimate));

  out.sumsExact = sumsExact;
  out.okH = okH;
  out.okD = okD;
  out.okT = okT;
  out.okU = okU;
  out.okR = okR;
  out.estimate = estimate;
  // Cancellations deep enough that the x87's own rounding error (2^-64 of the operands)
  // exceeds half an ulp of the result: no error bound could have certified these.
  out.tinyD = V::lt(absOf(d), V::mul(q1, cst(0x1p-9)));
  out.tinyU = V::lt(absOf(u0), V::mul(h, cst(0x1p-9)));
}

inline int popcount(int bits) { return __builtin_popcount((unsigned)bits); }

void countBlock(const BlockResult& res, EstimatorStats& stats) {
  const int all = (1 << kLanes) - 1;
  const int est = V::mask(res.estimate);
  const int certified = V::mask(res.certified);
  stats.vectorBins += kLanes;
  int left = V::mask(res.sumsExact);
  stats.inexactSum += popcount(all & ~left);
  const int checks[5] = {V::mask(res.okH), V::mask(res.okD), V::mask(res.okT) | ~est,
                         V::mask(res.okU) | ~est, V::mask(res.okR) | ~est};
  long long* counters[5] = {&stats.nearMidpointH, &stats.nearMidpointD, &stats.nearMidpointSqrt,
                            &stats.nearMidpointU, &stats.nearMidpointR};
  for (int i = 0; i < 5; ++i) {
    *counters[i] += popcount(left & ~checks[i]);
    left &= checks[i];
  }
  stats.exactCancelD += popcount(certified & V::mask(res.tinyD));
  stats.exactCancelU += popcount(certified & est & V::mask(res.tinyU));
  stats.plainBins += popcount(all & ~certified);
}

void run(float* a, float* b, float* common, int n, EstimatorStats* stats) {
  common[0] = 0.0f;
  common[1] = 0.0f;
  int k = 1;
  for (; k + kLanes <= n; k += kLanes) {
    float* pa = a + 2 * k;
    float* pb = b + 2 * k;
    float* pc = common + 2 * k;
    D ar, ai, br, bi;
    V::load(pa, ar, ai);
    V::load(pb, br, bi);
    BlockResult res;
    estimateBlock(ar, ai, br, bi, res);
    const int plainLanes = ~V::mask(res.certified) & ((1 << kLanes) - 1);
    if (plainLanes == 0) {
      V::store(pa, res.ar, res.ai);
      V::store(pb, res.br, res.bi);
      V::store(pc, res.cr, res.ci);
    } else {
      float keepA[2 * kLanes], keepB[2 * kLanes];
      for (int i = 0; i < 2 * kLanes; ++i) {
        keepA[i] = pa[i];
        keepB[i] = pb[i];
      }
      V::store(pa, res.ar, res.ai);
      V::store(pb, res.br, res.bi);
      V::store(pc, res.cr, res.ci);
      for (int lane = 0; lane < kLanes; ++lane) {
        if (!(plainLanes & (1 << lane))) continue;
        const int j = 2 * V::laneBin(lane);
        pa[j] = keepA[j];
        pa[j + 1] = keepA[j + 1];
        pb[j] = keepB[j];
        pb[j + 1] = keepB[j + 1];
        separateCommonBinPlain(pa + j, pb + j, pc + j);
      }
    }
    if (stats) countBlock(res, *stats);
  }
  for (; k < n; ++k) {
    separateCommonBinPlain(a + 2 * k, b + 2 * k, common + 2 * k);
    if (stats) ++stats->plainBins;
  }
}

#endif  // ZOLT_ESTIMATOR_KERNEL_PASS
