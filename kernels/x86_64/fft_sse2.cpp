// The SSE2 path of fftInPlace (baseline x86-64). Same butterflies, same twiddles, same bits as
// the reference form; only the schedule differs.
//
// Each product tr, ti is formed in double from the two exact float products, so its double
// value is the exact sum rounded once to 53 bits; it rounds to the same float as the long
// double form except on the rare values hardDouble names, where the group of butterflies is
// done again in long double. The sums u + t and u - t are float adds: a float sum rounded
// once equals the long double sum rounded to float.
//
// Like the reference form, the vector paths take the processor's default floating-point
// control state as given (round to nearest, no flushing of subnormals); nothing in the
// programs changes it.

#include "kernels/x86_64/fft_shared.h"

#include <emmintrin.h>

#include <cstddef>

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
    // fails the comparison; any other magnitude just steps down one double.
    __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128d stepped = _mm_castsi128_pd(_mm_sub_epi64(magnitude, _mm_set1_epi64x(1)));
    __m128d tiny = _mm_cmplt_pd(stepped, _mm_set1_pd(0x1p-126));
    return _mm_or_si128(midpoint, _mm_castpd_si128(tiny));
}

// The low dwords of four doubles matching the midpoint pattern.
inline __m128i midpointDwords(__m128d a, __m128d b)
{
    __m128 lowDwords = _mm_shuffle_ps(_mm_castpd_ps(a), _mm_castpd_ps(b), 0x88);
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(lowDwords), _mm_set1_epi32(0x1FFFFFFF)),
                           _mm_set1_epi32(0x10000000));
}

inline __m128 atMostFloatMin(__m128 v)
{
    __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_cmple_ps(magnitude, _mm_set1_ps(0x1p-126f));
}

// The quick screen: midpoint patterns in the doubles, or a float result at or below FLT_MIN
// (exact zeros included, which is why a screened group gets the exact test next).
inline bool screenClear(__m128d r0, __m128d r1, __m128d r2, __m128d r3, __m128 t01, __m128 t23)
{
    __m128i any = _mm_or_si128(_mm_or_si128(midpointDwords(r0, r1), midpointDwords(r2, r3)),
                               _mm_castps_si128(_mm_or_ps(atMostFloatMin(t01), atMostFloatMin(t23))));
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
    __m128d wr;        // wr, wr
    __m128d wiSigned;  // -wi, wi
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

// The two recurrence lanes (see RecurrenceSchedule), one register each. The loops keep a local
// copy, so that it stays in registers; the schedule sees the lanes only at its events.
struct Chain {
    __m128d wA;        // wr, wi of lane A: float values held in double
    __m128d wB;
    __m128d rotA;      // cs, sn
    __m128d rotSwapA;  // -sn, cs
    __m128d rotB;
    __m128d rotSwapB;
    float* slotA;
    std::ptrdiff_t toB;
    float* end;
};

inline Chain toChain(const RecurrenceLanes& l)
{
    return {_mm_set_pd(l.w[1], l.w[0]), _mm_set_pd(l.w[3], l.w[2]),
            _mm_set_pd(l.rotA.sn, l.rotA.cs), _mm_set_pd(l.rotA.cs, -double(l.rotA.sn)),
            _mm_set_pd(l.rotB.sn, l.rotB.cs), _mm_set_pd(l.rotB.cs, -double(l.rotB.sn)),
            l.slotA, l.toB, l.end};
}

inline void fromChain(const Chain& c, RecurrenceLanes& l)
{
    _mm_storeu_ps(l.w, _mm_movelh_ps(_mm_cvtpd_ps(c.wA), _mm_cvtpd_ps(c.wB)));
    l.slotA = c.slotA;
    l.toB = c.toB;
    l.end = c.end;
}

#include "kernels/x86_64/fft_step_tail.inc"

// One step of both lanes; only while c.slotA != c.end. The conversion of the double result
// is the twiddle unless the result is hard (zero is sent along too, harmlessly).
inline void step(Chain& c, RecurrenceSchedule& r)
{
    __m128d nextA = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(c.wA, c.wA), c.rotA),
                               _mm_mul_pd(_mm_unpackhi_pd(c.wA, c.wA), c.rotSwapA));
    __m128d nextB = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(c.wB, c.wB), c.rotB),
                               _mm_mul_pd(_mm_unpackhi_pd(c.wB, c.wB), c.rotSwapB));
    __m128 values = toFloats(nextA, nextB);
    __m128i any = _mm_or_si128(midpointDwords(nextA, nextB), _mm_castps_si128(atMostFloatMin(values)));
    if (_mm_movemask_epi8(any) != 0) [[unlikely]] {
        return handOver(c, r, recurrenceHardStep);
    }
    c.wA = low(values);
    c.wB = high(values);
    storeStep(c, values, r);
}

// The recurrences as the loops see them: nullptr schedule when there are none to run.
struct Background {
    RecurrenceSchedule* schedule;
    Chain chain;
};

inline void stepIfPending(Chain& c, RecurrenceSchedule* r)
{
    if (c.slotA != c.end) step(c, *r);
}

// (1, 0) * v for two points: [1 * re - 0 * im, 1 * im + 0 * re]. Every product and the
// difference or sum are exact in float, so float arithmetic gives the reference's values
// (signed zeros, infinities and NaNs included); 1 * re is re itself, and subtracting is
// adding the negation.
inline __m128 timesOne(__m128 v)
{
    const __m128 signOfReal = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
    __m128 zeroTimesSwapped = _mm_mul_ps(_mm_setzero_ps(), _mm_shuffle_ps(v, v, 0xB1));
    return _mm_add_ps(v, _mm_xor_ps(zeroTimesSwapped, signOfReal));
}

inline Quad timesOne(Quad q)
{
    return {timesOne(q.lo), timesOne(q.hi)};
}

inline Quad add(Quad a, Quad b)
{
    return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)};
}

inline Quad sub(Quad a, Quad b)
{
    return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)};
}

// Rows i = 0..3 of a block hold points i * n/4 + 4M + j, j = 0..3. The bit reversal sends
// point (i, j) of block M to position rev2(i) of row rev2(j) of block rev(M); stages 1 and 2
// then work inside those destination rows. Position pairs (0, 1) and (2, 3) of stage 1 are
// rows (0, 2) and (1, 3) here, and stage 2's pairs (0, 2), twiddle (1, 0), and (1, 3), twiddle
// (cs2, sn2), are what stage 1 left in rows (0, 1) and (2, 3), column by column. So both
// stages run on whole rows before the transpose. Returns false if a double result was hard.
inline bool firstStages(const Quad rows[4], TwiddleD second, Quad out[4])
{
    Quad t2 = timesOne(rows[2]);
    Quad t3 = timesOne(rows[3]);
    Quad p0 = add(rows[0], t2);
    Quad p1 = sub(rows[0], t2);
    Quad p2 = add(rows[1], t3);
    Quad p3 = sub(rows[1], t3);
    Quad s2 = timesOne(p2);
    __m128d r0 = rotate(low(p3.lo), second.wr, second.wiSigned);
    __m128d r1 = rotate(high(p3.lo), second.wr, second.wiSigned);
    __m128d r2 = rotate(low(p3.hi), second.wr, second.wiSigned);
    __m128d r3 = rotate(high(p3.hi), second.wr, second.wiSigned);
    Quad s3 = {toFloats(r0, r1), toFloats(r2, r3)};
    if (!screenClear(r0, r1, r2, r3, s3.lo, s3.hi) && !exactClear(r0, r1, r2, r3)) return false;
    out[0] = add(p0, s2);
    out[2] = sub(p0, s2);
    out[1] = add(p1, s3);
    out[3] = sub(p1, s3);
    return true;
}

// Destination row rev2(j) is column j of the rows taken in the order 0, 2, 1, 3 (for the
// points as they come) or 0, 1, 2, 3 (for rows already in position order, as firstStages
// leaves them).
inline void transposeInto(Quad q0, Quad q1, Quad q2, Quad q3, Quad dest[4])
{
    auto pd = [](__m128 v) { return _mm_castps_pd(v); };
    auto ps = [](__m128d v) { return _mm_castpd_ps(v); };
    dest[0] = {ps(_mm_unpacklo_pd(pd(q0.lo), pd(q1.lo))), ps(_mm_unpacklo_pd(pd(q2.lo), pd(q3.lo)))};
    dest[2] = {ps(_mm_unpackhi_pd(pd(q0.lo), pd(q1.lo))), ps(_mm_unpackhi_pd(pd(q2.lo), pd(q3.lo)))};
    dest[1] = {ps(_mm_unpacklo_pd(pd(q0.hi), pd(q1.hi))), ps(_mm_unpacklo_pd(pd(q2.hi), pd(q3.hi)))};
    dest[3] = {ps(_mm_unpackhi_pd(pd(q0.hi), pd(q1.hi))), ps(_mm_unpackhi_pd(pd(q2.hi), pd(q3.hi)))};
}

// The destination rows of one block: transformed when it can be, else the points merely
// moved (and done afterwards in long double, once stored).
inline bool blockRows(const Quad rows[4], TwiddleD second, Quad dest[4])
{
    Quad f[4];
    if (firstStages(rows, second, f)) {
        transposeInto(f[0], f[1], f[2], f[3], dest);
        return true;
    }
    transposeInto(rows[0], rows[2], rows[1], rows[3], dest);
    return false;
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

// Stage L for the twiddles t0 .. t0+count-1 (count a multiple of 4) in every block; tw holds
// those twiddles. A recurrence step goes in after every second group of butterflies.
void stageRange(float* x, int n, int L, int t0, int count, const float* tw, FftStats* stats,
                Background& bg)
{
    Chain chain = bg.chain;
    bool pace = false;
    if (L < blocksOuterFrom) {
        for (int g = 0; g < count; g += 4) {
            const float* w = tw + 2 * g;
            TwiddleD ws[4] = {twiddleD(w), twiddleD(w + 2), twiddleD(w + 4), twiddleD(w + 6)};
            for (int b = 0; b < n; b += 2 * L) {
                float* pu = x + 2 * (b + t0 + g);
                float* pv = pu + 2 * L;
                if (!butterflies4(pu, pv, ws)) butterfliesLong(pu, pv, w, 4, stats);
                pace = !pace;
                if (pace) stepIfPending(chain, bg.schedule);
            }
        }
    } else {
        for (int b = 0; b < n; b += 2 * L) {
            for (int g = 0; g < count; g += 4) {
                float* pu = x + 2 * (b + t0 + g);
                float* pv = pu + 2 * L;
                const float* w = tw + 2 * g;
                TwiddleD ws[4] = {twiddleD(w), twiddleD(w + 2), twiddleD(w + 4), twiddleD(w + 6)};
                if (!butterflies4(pu, pv, ws)) butterfliesLong(pu, pv, w, 4, stats);
                pace = !pace;
                if (pace) stepIfPending(chain, bg.schedule);
            }
        }
    }
    bg.chain = chain;
}

// The instruction set of the shared driver (fft_driver.h).
struct Sse2Fft {
    using Rows = Quad;
    static constexpr int twiddleAlign = 16;
    static Rows load(const float* p) { return loadQuad(p); }
    static void store(float* p, Rows q) { storeQuad(p, q); }
    static TwiddleD second(float cs2, float sn2)
    {
        const float pair[2] = {cs2, sn2};
        return twiddleD(pair);
    }
};

#include "kernels/x86_64/fft_driver.h"

}  // namespace

void fftInPlaceSse2(float* x, float* y, int n, int sign, FftStats* stats)
{
    fftdriver::transform<Sse2Fft>(x, y, n, sign, stats);
}

}  // namespace fftpaths
