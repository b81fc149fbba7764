#ifndef ZOLT_ESTIMATOR_KERNEL_PASS
// Vector paths of separateCommon that give exactly the bits of the long double form.
//
// How the replay reproduces the double roundings, and when it hands a bin to the plain form,
// is in docs/exactness.md ("The exact replay of the common part").
//
// The file includes itself twice, once per instruction set, so that the one kernel below is
// compiled for SSE2 (no FMA: Veltkamp/Dekker products) and for AVX2 with FMA, the latter
// called only after a CPU check.

#include "kernels/x86_64/avx2_region.h"
#include "kernels/x86_64/estimator_paths.h"
#include "spectral/common_estimator.h"

#include <cstdint>

#include "kernels/x86_64/bin_lanes_sse2.h"

// The kernel is one straight run of operations; every helper must melt into it.
#define ZOLT_KERNEL_OP inline __attribute__((always_inline))

namespace {

namespace sse2_kernel {
using Lane = BinSse2;
constexpr int kInterleave = 2;  // measured best; more spills the 16 registers
#define ZOLT_ESTIMATOR_KERNEL_PASS
#include "estimator_exact.cpp"
#undef ZOLT_ESTIMATOR_KERNEL_PASS
}  // namespace sse2_kernel

}  // namespace

ZOLT_AVX2_BEGIN

#include "kernels/x86_64/bin_lanes_avx2.h"

namespace {

namespace avx2_kernel {
using Lane = BinAvx2;
constexpr int kInterleave = 3;  // measured best, a little ahead of 2
#define ZOLT_ESTIMATOR_KERNEL_PASS
#include "estimator_exact.cpp"
#undef ZOLT_ESTIMATOR_KERNEL_PASS
}  // namespace avx2_kernel

}  // namespace

ZOLT_AVX2_END

void separateCommonSse2(float* a, float* b, float* common, int n, EstimatorStats* stats) {
  sse2_kernel::run(a, b, common, n, stats);
}

void separateCommonAvx2(float* a, float* b, float* common, int n, EstimatorStats* stats) {
  avx2_kernel::run(a, b, common, n, stats);
}

#else  // ZOLT_ESTIMATOR_KERNEL_PASS: the kernel, written once against the lane type V

#include "kernels/x86_64/bin_wide.inc"

using V = Wide<Lane, kInterleave>;
using D = V::D;
constexpr int kLanes = V::kLanes;

ZOLT_KERNEL_OP D cst(double x) { return V::set(x); }
ZOLT_KERNEL_OP D absOf(D x) { return V::bitAnd(x, V::bits(0x7fffffffffffffffULL)); }
// 2^e for |x| in [2^e, 2^(e+1)); 0 for zero (subnormal doubles do not occur here).
ZOLT_KERNEL_OP D binadeOf(D x) { return V::bitAnd(x, V::bits(0x7ff0000000000000ULL)); }

#include "kernels/x86_64/error_free.inc"

// a + b = s + e and a - b = s + e exactly.
ZOLT_KERNEL_OP void twoSum(D a, D b, D& s, D& e) { s = twoSum<V>(a, b, e); }
ZOLT_KERNEL_OP void twoDiff(D a, D b, D& s, D& e) { s = twoDiff<V>(a, b, e); }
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
