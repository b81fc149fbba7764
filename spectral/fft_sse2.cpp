// The SSE2 path of fftInPlace (baseline x86-64). Same butterflies, same twiddles, same bits as
// the reference form; only the schedule differs.
//
// Each product tr, ti is formed in double from the two exact float products, so its double
// value is the exact sum rounded once to 53 bits; it rounds to the same float as the long
// double form except on the rare values hardDouble names, where the group of butterflies is
// done again in long double. The sums u + t and u - t are float adds: a float sum rounded
// once equals the long double sum rounded to float.

#include "spectral/fft_paths.h"

#include <emmintrin.h>

namespace fftpaths {
namespace {

// Four consecutive complex points.
struct Quad {
    __m128 lo;
    __m128 hi;
};

// A nonzero mask wherever a double lane is hard in the sense of hardDouble: a float
// rounding midpoint, or 0 < |d| <= FLT_MIN (|d| = FLT_MIN is sent along too, harmlessly).
inline __m128i hardLanes(__m128d r)
{
    __m128i bits = _mm_castpd_si128(r);
    // Only the low dword of each lane takes part; the high dword's pattern cannot match.
    __m128i low = _mm_and_si128(bits, _mm_set_epi32(0, 0x1FFFFFFF, 0, 0x1FFFFFFF));
    __m128i midpoint = _mm_cmpeq_epi32(low, _mm_set_epi32(-1, 0x10000000, -1, 0x10000000));
    // Subtracting 1 from the magnitude's bits turns an exact zero into a NaN pattern, which
    // fails the comparison; every other magnitude just steps down one double.
    __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128d stepped = _mm_castsi128_pd(_mm_sub_epi64(magnitude, _mm_set1_epi64x(1)));
    __m128d tiny = _mm_cmplt_pd(stepped, _mm_set1_pd(0x1p-126));
    return _mm_or_si128(midpoint, _mm_castpd_si128(tiny));
}

// The quick screen: midpoint patterns in the doubles, or a float result at or below FLT_MIN
// (exact zeros included, which is why a screened group gets the exact test next).
inline bool screenClear(__m128d r0, __m128d r1, __m128d r2, __m128d r3, __m128 t01, __m128 t23)
{
    __m128 lowDwords01 = _mm_shuffle_ps(_mm_castpd_ps(r0), _mm_castpd_ps(r1), 0x88);
    __m128 lowDwords23 = _mm_shuffle_ps(_mm_castpd_ps(r2), _mm_castpd_ps(r3), 0x88);
    const __m128i mask = _mm_set1_epi32(0x1FFFFFFF);
    const __m128i pattern = _mm_set1_epi32(0x10000000);
    __m128i mid01 = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(lowDwords01), mask), pattern);
    __m128i mid23 = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(lowDwords23), mask), pattern);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 floatMin = _mm_set1_ps(0x1p-126f);
    __m128 small01 = _mm_cmple_ps(_mm_and_ps(t01, absMask), floatMin);
    __m128 small23 = _mm_cmple_ps(_mm_and_ps(t23, absMask), floatMin);
    __m128i any = _mm_or_si128(_mm_or_si128(mid01, mid23),
                               _mm_castps_si128(_mm_or_ps(small01, small23)));
    return _mm_movemask_epi8(any) == 0;
}

inline bool exactClear(__m128d r0, __m128d r1, __m128d r2, __m128d r3)
{
    __m128i any = _mm_or_si128(_mm_or_si128(hardLanes(r0), hardLanes(r1)),
                               _mm_or_si128(hardLanes(r2), hardLanes(r3)));
    return _mm_movemask_epi8(any) == 0;
}

// [wr * v.re - wi * v.im, wr * v.im + wi * v.re] in double for one point; wiSigned holds
// (-wi, wi), and adding the negated product is the same operation as subtracting it.
inline __m128d rotate(__m128d v, __m128d wr, __m128d wiSigned)
{
    __m128d swapped = _mm_shuffle_pd(v, v, 1);
    return _mm_add_pd(_mm_mul_pd(wr, v), _mm_mul_pd(wiSigned, swapped));
}

struct TwiddleD {
    __m128d wr;
    __m128d wiSigned;
};

inline TwiddleD twiddleD(const float* w)
{
    __m128d pair = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))));
    return {_mm_unpacklo_pd(pair, pair),
            _mm_xor_pd(_mm_unpackhi_pd(pair, pair), _mm_set_pd(0.0, -0.0))};
}

inline __m128d low(__m128 v)
{
    return _mm_cvtps_pd(v);
}

inline __m128d high(__m128 v)
{
    return _mm_cvtps_pd(_mm_movehl_ps(v, v));
}

inline __m128 toFloats(__m128d a, __m128d b)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));
}

// Stages 1 and 2 on four consecutive points in bit-reversed order. Stage 1's twiddle is
// (1, 0): its products and the difference 1 * re - 0 * im are exact in float, so it runs in
// float. Returns false (and leaves q as it was) if a double result was hard.
inline bool firstStages(Quad& q, TwiddleD one, TwiddleD second)
{
    __m128 u1 = _mm_movelh_ps(q.lo, q.hi);
    __m128 v1 = _mm_movehl_ps(q.hi, q.lo);
    __m128 swapped = _mm_shuffle_ps(v1, v1, 0xB1);
    const __m128 signOfReal = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
    __m128 t1 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f), v1),
                           _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(0.0f), swapped), signOfReal));
    __m128 sum = _mm_add_ps(u1, t1);
    __m128 diff = _mm_sub_ps(u1, t1);
    __m128 u2 = _mm_movelh_ps(sum, diff);
    __m128 v2 = _mm_movehl_ps(diff, sum);
    __m128d r0 = rotate(low(v2), one.wr, one.wiSigned);
    __m128d r1 = rotate(high(v2), second.wr, second.wiSigned);
    __m128 t2 = toFloats(r0, r1);
    if (!screenClear(r0, r1, r0, r1, t2, t2) && !exactClear(r0, r1, r0, r1)) return false;
    q.lo = _mm_add_ps(u2, t2);
    q.hi = _mm_sub_ps(u2, t2);
    return true;
}

inline Quad loadQuad(const float* p)
{
    return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)};
}

inline void storeQuad(float* p, Quad q)
{
    _mm_storeu_ps(p, q.lo);
    _mm_storeu_ps(p + 4, q.hi);
}

// Rows i = 0..3 of a block hold points i * quarter + 4M + j, j = 0..3; the bit reversal sends
// point (i, j) of block M to point (rev2 j, rev2 i) of block rev(M). Taking the rows in the
// order 0, 2, 1, 3 and transposing gives the destination rows in the order 0, 2, 1, 3.
inline void transposeReversed(const Quad in[4], Quad out[4])
{
    auto pd = [](__m128 v) { return _mm_castps_pd(v); };
    auto ps = [](__m128d v) { return _mm_castpd_ps(v); };
    // Destination row 0 is column 0, row 2 is column 1, row 1 is column 2, row 3 column 3.
    out[0] = {ps(_mm_unpacklo_pd(pd(in[0].lo), pd(in[2].lo))), ps(_mm_unpacklo_pd(pd(in[1].lo), pd(in[3].lo)))};
    out[2] = {ps(_mm_unpackhi_pd(pd(in[0].lo), pd(in[2].lo))), ps(_mm_unpackhi_pd(pd(in[1].lo), pd(in[3].lo)))};
    out[1] = {ps(_mm_unpacklo_pd(pd(in[0].hi), pd(in[2].hi))), ps(_mm_unpacklo_pd(pd(in[1].hi), pd(in[3].hi)))};
    out[3] = {ps(_mm_unpackhi_pd(pd(in[0].hi), pd(in[2].hi))), ps(_mm_unpackhi_pd(pd(in[1].hi), pd(in[3].hi)))};
}

inline void finishRow(float* p, Quad q, TwiddleD one, TwiddleD second, float cs2, float sn2,
                      FftStats* stats)
{
    if (firstStages(q, one, second)) {
        storeQuad(p, q);
        return;
    }
    storeQuad(p, q);
    firstStagesLong(p, cs2, sn2, stats);
}

// The bit reversal fused with stages 1 and 2, block pair by block pair (n >= 16).
void reverseAndFirstStages(float* x, int m, float cs2, float sn2, FftStats* stats)
{
    const float oneZero[2] = {1.0f, 0.0f};
    const float second[2] = {cs2, sn2};
    TwiddleD w0 = twiddleD(oneZero);
    TwiddleD w1 = twiddleD(second);
    int quarter = 2 << (m - 2);  // floats between rows
    int allBits = (1 << (m - 4)) - 1;
    int reversed = 0;
    for (int block = 0; block <= allBits; ++block) {
        if (block <= reversed) {
            float* a = x + 8 * block;
            float* b = x + 8 * reversed;
            Quad rowsA[4], rowsB[4], outA[4], outB[4];
            for (int i = 0; i < 4; ++i) rowsA[i] = loadQuad(a + i * quarter);
            for (int i = 0; i < 4; ++i) rowsB[i] = loadQuad(b + i * quarter);
            transposeReversed(rowsA, outB);
            transposeReversed(rowsB, outA);
            for (int i = 0; i < 4; ++i) finishRow(b + i * quarter, outB[i], w0, w1, cs2, sn2, stats);
            if (block != reversed) {
                for (int i = 0; i < 4; ++i)
                    finishRow(a + i * quarter, outA[i], w0, w1, cs2, sn2, stats);
            }
        }
        if (block < allBits) reversed = nextReversed(reversed, block, allBits);
    }
}

// Four butterflies t .. t+3 of one block; false (nothing stored) if a result was hard.
inline bool butterflies4(float* pu, float* pv, const TwiddleD w[4])
{
    __m128 v01 = _mm_loadu_ps(pv);
    __m128 v23 = _mm_loadu_ps(pv + 4);
    __m128d r0 = rotate(low(v01), w[0].wr, w[0].wiSigned);
    __m128d r1 = rotate(high(v01), w[1].wr, w[1].wiSigned);
    __m128d r2 = rotate(low(v23), w[2].wr, w[2].wiSigned);
    __m128d r3 = rotate(high(v23), w[3].wr, w[3].wiSigned);
    __m128 t01 = toFloats(r0, r1);
    __m128 t23 = toFloats(r2, r3);
    if (!screenClear(r0, r1, r2, r3, t01, t23) && !exactClear(r0, r1, r2, r3)) return false;
    __m128 u01 = _mm_loadu_ps(pu);
    __m128 u23 = _mm_loadu_ps(pu + 4);
    _mm_storeu_ps(pu, _mm_add_ps(u01, t01));
    _mm_storeu_ps(pu + 4, _mm_add_ps(u23, t23));
    _mm_storeu_ps(pv, _mm_sub_ps(u01, t01));
    _mm_storeu_ps(pv + 4, _mm_sub_ps(u23, t23));
    return true;
}

void stage(float* x, int n, int L, int sign, FftStats* stats)
{
    Rotation r = stageRotation(L, sign);
    float wr = 1;
    float wi = 0;
    alignas(16) float tw[2 * twiddleChunk];
    for (int t0 = 0; t0 < L; t0 += twiddleChunk) {
        int count = L - t0 < twiddleChunk ? L - t0 : twiddleChunk;
        fillTwiddles(tw, count, wr, wi, r, t0 > 0, stats);
        for (int g = 0; g < count; g += 4) {
            TwiddleD w[4] = {twiddleD(tw + 2 * g), twiddleD(tw + 2 * g + 2),
                             twiddleD(tw + 2 * g + 4), twiddleD(tw + 2 * g + 6)};
            for (int b = 0; b < n; b += 2 * L) {
                float* pu = x + 2 * (b + t0 + g);
                float* pv = pu + 2 * L;
                if (butterflies4(pu, pv, w)) continue;
                butterfliesLong(pu, pv, tw + 2 * g, 4, stats);
            }
        }
    }
}

}  // namespace

void fftInPlaceSse2(float* x, int n, int sign, FftStats* stats)
{
    int m = stageCount(n);
    Rotation second = stageRotation(2, sign);
    float cs2 = 1;
    float sn2 = 0;
    advanceTwiddle(cs2, sn2, second, stats);
    reverseAndFirstStages(x, m, cs2, sn2, stats);
    for (int L = 4; L < n; L *= 2) stage(x, n, L, sign, stats);
}

}  // namespace fftpaths
