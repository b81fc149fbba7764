#pragma once

// Four double lanes and the error-free transformations that the fast paths are built from.
// Included only by the translation units of the vector paths. Everything here has internal
// linkage, so the copy compiled for AVX2 is never shared with code that runs without it.
//
// The exactness model and the acceptance test are in docs/exactness.md ("The classic block").

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>

namespace {

namespace lanes {

// The magnitudes of the bounds start from this constant, so that B never falls under 2^-1000:
// losses to underflow in the double-double arithmetic stay far below it, and results below
// 2^-947 always take the long double form.
constexpr double tinyMagnitude = 0x1p-936;
// The unit roundoff of the 64-bit significand, 2^-64, and a margin of 2^-30 of it that covers
// the roundings of the bound itself and the error of the double-double approximation.
constexpr double roundingScale = 0x1.00000004p-64;
constexpr double belowOne = 1.0 - 0x1p-53;
constexpr std::int64_t exponentMask = 0x7ff0000000000000;
constexpr std::int64_t significandShift = std::int64_t(53) << 52;
// Veltkamp's splitting constant 2^27 + 1.
constexpr double splitter = 134217729.0;

// ---------------------------------------------------------------------------------------
// SSE2: the baseline of x86-64. Four lanes as two pairs; products by Dekker's algorithm on
// Veltkamp splits, since there is no fused multiply-add.
struct Sse2 {
    struct V {
        __m128d a, b;
    };
    // The two halves of a value for Dekker's product.
    struct Split {
        V hi, lo;
    };
    static constexpr bool hasFma = false;

    static V set1(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    static V load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    static void store(double* p, V v)
    {
        _mm_storeu_pd(p, v.a);
        _mm_storeu_pd(p + 2, v.b);
    }
    // (p[0], p[1], p[0], p[1])
    static V loadPairTwice(const double* p)
    {
        __m128d x = _mm_loadu_pd(p);
        return {x, x};
    }
    static V add(V x, V y) { return {_mm_add_pd(x.a, y.a), _mm_add_pd(x.b, y.b)}; }
    static V sub(V x, V y) { return {_mm_sub_pd(x.a, y.a), _mm_sub_pd(x.b, y.b)}; }
    static V mul(V x, V y) { return {_mm_mul_pd(x.a, y.a), _mm_mul_pd(x.b, y.b)}; }
    // x * y + z, rounded twice here; used only where the bounds allow either.
    static V mulAdd(V x, V y, V z) { return add(mul(x, y), z); }
    static V abs(V x)
    {
        const __m128d m = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        return {_mm_and_pd(x.a, m), _mm_and_pd(x.b, m)};
    }
    // The smaller lane by lane; y when either is NaN.
    static V min(V x, V y) { return {_mm_min_pd(x.a, y.a), _mm_min_pd(x.b, y.b)}; }
    // Lanes (x0, y0, x2, y2) and (x1, y1, x3, y3): the low and the high pair of two vectors
    // whose lanes are (low, low, high, high), as the sections give them.
    static V lowPairs(V x, V y) { return {x.a, y.a}; }
    static V highPairs(V x, V y) { return {x.b, y.b}; }
    // (x0, x0, x2, x2) and (x1, x1, x3, x3).
    static V evenLanes(V x) { return {_mm_unpacklo_pd(x.a, x.a), _mm_unpacklo_pd(x.b, x.b)}; }
    static V oddLanes(V x) { return {_mm_unpackhi_pd(x.a, x.a), _mm_unpackhi_pd(x.b, x.b)}; }
    // Bit k set when lane k of x < y; false for NaN.
    static int lessMask(V x, V y)
    {
        return _mm_movemask_pd(_mm_cmplt_pd(x.a, y.a)) | _mm_movemask_pd(_mm_cmplt_pd(x.b, y.b)) << 2;
    }
    // 2^(e-53) for a positive x of exponent e (a negative or NaN pattern when e < -969).
    static V exponentMinus53(V x)
    {
        const __m128i mask = _mm_set1_epi64x(exponentMask);
        const __m128i shift = _mm_set1_epi64x(significandShift);
        __m128i a = _mm_sub_epi64(_mm_and_si128(_mm_castpd_si128(x.a), mask), shift);
        __m128i b = _mm_sub_epi64(_mm_and_si128(_mm_castpd_si128(x.b), mask), shift);
        return {_mm_castsi128_pd(a), _mm_castsi128_pd(b)};
    }
    static Split split(V x)
    {
        V c = mul(set1(splitter), x);
        V hi = sub(c, sub(c, x));
        return {hi, sub(x, hi)};
    }
    // The rounding error of p = x * y (exact unless the product overflows or underflows).
    static V productError(V, const Split& xs, V, const Split& ys, V p)
    {
        V e = sub(mul(xs.hi, ys.hi), p);
        e = add(e, mul(xs.hi, ys.lo));
        e = add(e, mul(xs.lo, ys.hi));
        return add(e, mul(xs.lo, ys.lo));
    }
};

#ifdef ZOLT_AVX2_TARGET
// AVX2 with FMA (inside an AVX2 region, kernels/x86_64/avx2_region.h): the four lanes in one register, products split exactly by a fused
// multiply-subtract.
struct Avx2 {
    using V = __m256d;
    struct Split {};
    static constexpr bool hasFma = true;

    static V set1(double x) { return _mm256_set1_pd(x); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V loadPairTwice(const double* p) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)); }
    static V add(V x, V y) { return _mm256_add_pd(x, y); }
    static V sub(V x, V y) { return _mm256_sub_pd(x, y); }
    static V mul(V x, V y) { return _mm256_mul_pd(x, y); }
    static V mulAdd(V x, V y, V z) { return _mm256_fmadd_pd(x, y, z); }
    static V abs(V x) { return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff))); }
    static V min(V x, V y) { return _mm256_min_pd(x, y); }
    static V lowPairs(V x, V y) { return _mm256_permute2f128_pd(x, y, 0x20); }
    static V highPairs(V x, V y) { return _mm256_permute2f128_pd(x, y, 0x31); }
    static V evenLanes(V x) { return _mm256_unpacklo_pd(x, x); }
    static V oddLanes(V x) { return _mm256_unpackhi_pd(x, x); }
    static int lessMask(V x, V y) { return _mm256_movemask_pd(_mm256_cmp_pd(x, y, _CMP_LT_OQ)); }
    static V exponentMinus53(V x)
    {
        __m256i bits = _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(exponentMask));
        return _mm256_castsi256_pd(_mm256_sub_epi64(bits, _mm256_set1_epi64x(significandShift)));
    }
    static Split split(V) { return {}; }
    static V productError(V x, const Split&, V y, const Split&, V p) { return _mm256_fmsub_pd(x, y, p); }
};
#endif

// ---------------------------------------------------------------------------------------
// Error-free transformations and the acceptance test, for either instruction set.

#include "kernels/x86_64/error_free.inc"

template <class I>
struct Exact {
    using V = typename I::V;
    using Split = typename I::Split;

    // A double with its split (empty where the product needs none).
    struct Num {
        V v;
        Split s;
    };
    static Num num(V v) { return {v, I::split(v)}; }


    static V twoSum(V x, V y, V& err) { return lanes::twoSum<I>(x, y, err); }
    static V twoDiff(V x, V y, V& err) { return lanes::twoDiff<I>(x, y, err); }
    // hi + lo == x * y exactly.
    static V twoProduct(const Num& x, const Num& y, V& lo)
    {
        V hi = I::mul(x.v, y.v);
        lo = I::productError(x.v, x.s, y.v, y.s, hi);
        return hi;
    }

    // Half the smaller gap between the double h and its neighbours, for |h| = absH: the
    // product by 1 - 2^-53 moves a power of two into the binade below and leaves every other
    // value in its own. Zero, subnormal and tiny values give a negative or NaN pattern, which
    // no comparison accepts.
    static V halfGap(V absH) { return I::exponentMinus53(I::mul(absH, I::set1(belowOne))); }

    // Lanes whose results h + l (Fast2Sum of the double-double approximation) certainly
    // round to h, given magnitude, a bound (>= 2^-64 times the sum of the magnitudes of every
    // rounded x87 intermediate, weighted by what multiplies them later, plus tinyMagnitude):
    // roundingScale * magnitude then covers the x87 roundings, and its margin the error of
    // the double-double approximation (below 2^-96 of the same sum). The sum |l| + B is
    // rounded, but rounding is monotone and halfGap is a power of two, so a rounded sum
    // below it means an exact sum below it. Infinities and NaN never pass.
    static int certified(V l, V absH, V magnitude)
    {
        V reach = I::mulAdd(magnitude, I::set1(roundingScale), I::abs(l));
        return I::lessMask(reach, halfGap(absH));
    }

    // Lanes where every x87 rounding of a sum of doubles is exact. Every input is at least
    // smallest in magnitude (or zero, which takes no part), so all of them and every partial
    // sum are multiples of 2^(e-52), e the exponent of smallest; bound, at least every partial
    // sum in magnitude, below 1024 * smallest keeps them under 2^(e+11), within the 64 bits of
    // the x87 significand. The result is then the correctly rounded exact sum, which
    // round(hi + lo) is when the double-double carries it exactly (its low parts span a dozen
    // bits here). A NaN or an infinity in bound fails the comparison.
    static int exactSums(V bound, V smallest) { return I::lessMask(bound, I::mul(smallest, I::set1(1024.0))); }


    // h = round(hi + lo) and the exact remainder l = hi + lo - h (valid when |hi| >= |lo|,
    // which holds whenever the lane can pass the test above).
    static V roundPair(V hi, V lo, V& l)
    {
        V h = I::add(hi, lo);
        l = I::sub(lo, I::sub(h, hi));
        return h;
    }
};

}  // namespace lanes

}  // namespace
