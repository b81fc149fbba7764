// The AVX2 path of fftInPlace, chosen at run time. Same butterflies, same twiddles, same bits
// as the reference form; only the schedule differs. The exactness argument is the SSE2
// path's (fft_sse2.cpp); this one does four butterflies per 256-bit step.
//
// It also uses FMA (looked for at run time together with AVX2; processors with AVX2 have it),
// where that changes no bit: in
// wr * v.re - wi * v.im the product wi * v.im of two floats is exact in double, so rounding
// wr * v.re - (that product) once is the same double as two exact products and a rounded
// difference.
//
// Compiled for AVX2 as kernels/x86_64/avx2_region.h says.

#include "kernels/x86_64/avx2_region.h"
#include "kernels/x86_64/fft_shared.h"

#include <immintrin.h>

#include <cstddef>

ZOLT_AVX2_BEGIN

namespace fftpaths {
namespace {

// A nonzero mask wherever a double lane is hard in the sense of hardDouble: a float
// rounding midpoint, or 0 < |d| <= FLT_MIN (|d| = FLT_MIN is sent along too, harmlessly).
inline __m256i hardLanes(__m256d r)
{
    __m256i bits = _mm256_castpd_si256(r);
    __m256i low = _mm256_and_si256(bits, _mm256_set1_epi64x(0x1FFFFFFF));
    __m256i midpoint = _mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x10000000));
    // Subtracting 1 from the magnitude's bits turns an exact zero into a NaN pattern, which
    // fails the comparison; any other magnitude just steps down one double.
    __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m256d stepped = _mm256_castsi256_pd(_mm256_sub_epi64(magnitude, _mm256_set1_epi64x(1)));
    __m256d tiny = _mm256_cmp_pd(stepped, _mm256_set1_pd(0x1p-126), _CMP_LT_OQ);
    return _mm256_or_si256(midpoint, _mm256_castpd_si256(tiny));
}

// The quick screen: midpoint patterns in the doubles, or a float result at or below FLT_MIN
// (exact zeros included, which is why a screened group gets the exact test next).
inline bool screenClear(__m256d r01, __m256d r23, __m256 t)
{
    __m256 lowDwords = _mm256_shuffle_ps(_mm256_castpd_ps(r01), _mm256_castpd_ps(r23), 0x88);
    __m256i mid = _mm256_cmpeq_epi32(
        _mm256_and_si256(_mm256_castps_si256(lowDwords), _mm256_set1_epi32(0x1FFFFFFF)),
        _mm256_set1_epi32(0x10000000));
    __m256 magnitude = _mm256_and_ps(t, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    __m256 small = _mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p-126f), _CMP_LE_OQ);
    // Every flagged dword is all ones, so its sign bit is enough.
    return _mm256_movemask_ps(_mm256_or_ps(_mm256_castsi256_ps(mid), small)) == 0;
}

inline bool exactClear(__m256d r01, __m256d r23)
{
    __m256i any = _mm256_or_si256(hardLanes(r01), hardLanes(r23));
    return _mm256_testz_si256(any, any);
}

// [wr * v.re - wi * v.im, wr * v.im + wi * v.re] in double for two points.
inline __m256d rotate(__m256d v, __m256d wr, __m256d wi)
{
    return _mm256_fmaddsub_pd(wr, v, _mm256_mul_pd(wi, _mm256_permute_pd(v, 0x5)));
}

struct TwiddlePair {
    __m256d wr;  // wr0, wr0, wr1, wr1
    __m256d wi;  // wi0, wi0, wi1, wi1
};

inline TwiddlePair twiddlePair(const float* w)
{
    __m256d both = _mm256_cvtps_pd(_mm_loadu_ps(w));
    return {_mm256_movedup_pd(both), _mm256_permute_pd(both, 0xF)};
}

// The two recurrence lanes in one register (see RecurrenceSchedule). The loops keep a local
// copy, so that it stays in registers; the schedule sees the lanes only at its events.
struct Chain {
    __m256d w;        // wrA, wiA, wrB, wiB: float values held in double
    __m256d rot;      // csA, snA, csB, snB
    __m256d rotSwap;  // -snA, csA, -snB, csB
    float* slotA;
    std::ptrdiff_t toB;
    float* end;
};

inline Chain toChain(const RecurrenceLanes& l)
{
    return {_mm256_cvtps_pd(_mm_loadu_ps(l.w)),
            _mm256_set_pd(l.rotB.sn, l.rotB.cs, l.rotA.sn, l.rotA.cs),
            _mm256_set_pd(l.rotB.cs, -double(l.rotB.sn), l.rotA.cs, -double(l.rotA.sn)),
            l.slotA, l.toB, l.end};
}

inline void fromChain(const Chain& c, RecurrenceLanes& l)
{
    _mm_storeu_ps(l.w, _mm256_cvtpd_ps(c.w));
    l.slotA = c.slotA;
    l.toB = c.toB;
    l.end = c.end;
}

#include "kernels/x86_64/fft_step_tail.inc"

// One step of both lanes; only while c.slotA != c.end. The conversion of the double result
// is the twiddle unless the result is hard (zero is sent along too, harmlessly).
[[gnu::always_inline]] inline void step(Chain& c, RecurrenceSchedule& r)
{
    __m256d next = _mm256_fmadd_pd(_mm256_movedup_pd(c.w), c.rot,
                                   _mm256_mul_pd(_mm256_permute_pd(c.w, 0xF), c.rotSwap));
    __m128 values = _mm256_cvtpd_ps(next);
    __m256i midpoint = _mm256_cmpeq_epi64(
        _mm256_and_si256(_mm256_castpd_si256(next), _mm256_set1_epi64x(0x1FFFFFFF)),
        _mm256_set1_epi64x(0x10000000));
    __m128 small = _mm_cmple_ps(_mm_and_ps(values, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))),
                                _mm_set1_ps(0x1p-126f));
    // Any flagged lane makes the step hard; which one does not matter here.
    int hard = _mm256_movemask_pd(_mm256_castsi256_pd(midpoint)) | _mm_movemask_ps(small);
    if (hard != 0) [[unlikely]] {
        return handOver(c, r, recurrenceHardStep);
    }
    c.w = _mm256_cvtps_pd(values);
    storeStep(c, values, r);
}

// The recurrences as the loops see them: nullptr schedule when there are none to run.
struct Background {
    RecurrenceSchedule* schedule;
    Chain chain;
};

[[gnu::always_inline]] inline void stepIfPending(Chain& c, RecurrenceSchedule* r)
{
    if (c.slotA != c.end) step(c, *r);
}

// (1, 0) * v for four points: [1 * re - 0 * im, 1 * im + 0 * re]. Every product and the
// difference or sum are exact in float, so float arithmetic gives the reference's values
// (signed zeros, infinities and NaNs included); 1 * re is re itself.
inline __m256 timesOne(__m256 v)
{
    return _mm256_addsub_ps(v, _mm256_mul_ps(_mm256_setzero_ps(), _mm256_permute_ps(v, 0xB1)));
}

// Rows i = 0..3 of a block hold points i * n/4 + 4M + j, j = 0..3. The bit reversal sends
// point (i, j) of block M to position rev2(i) of row rev2(j) of block rev(M); stages 1 and 2
// then work inside those destination rows. Position pairs (0, 1) and (2, 3) of stage 1 are
// rows (0, 2) and (1, 3) here, and stage 2's pairs (0, 2), twiddle (1, 0), and (1, 3), twiddle
// (cs2, sn2), are what stage 1 left in rows (0, 1) and (2, 3), column by column. So both
// stages run on whole rows before the transpose. Returns false if a double result was hard.
inline bool firstStages(const __m256 rows[4], __m256d cs2, __m256d sn2, __m256 out[4])
{
    __m256 t2 = timesOne(rows[2]);
    __m256 t3 = timesOne(rows[3]);
    __m256 p0 = _mm256_add_ps(rows[0], t2);
    __m256 p1 = _mm256_sub_ps(rows[0], t2);
    __m256 p2 = _mm256_add_ps(rows[1], t3);
    __m256 p3 = _mm256_sub_ps(rows[1], t3);
    __m256 s2 = timesOne(p2);
    __m256d r01 = rotate(_mm256_cvtps_pd(_mm256_castps256_ps128(p3)), cs2, sn2);
    __m256d r23 = rotate(_mm256_cvtps_pd(_mm256_extractf128_ps(p3, 1)), cs2, sn2);
    __m256 s3 = _mm256_set_m128(_mm256_cvtpd_ps(r23), _mm256_cvtpd_ps(r01));
    if (!screenClear(r01, r23, s3) && !exactClear(r01, r23)) return false;
    out[0] = _mm256_add_ps(p0, s2);
    out[2] = _mm256_sub_ps(p0, s2);
    out[1] = _mm256_add_ps(p1, s3);
    out[3] = _mm256_sub_ps(p1, s3);
    return true;
}

// Destination row rev2(j) is column j of the rows taken in the order 0, 2, 1, 3 (for the
// points as they come) or 0, 1, 2, 3 (for rows already in position order, as firstStages
// leaves them).
inline void transposeInto(__m256 q0, __m256 q1, __m256 q2, __m256 q3, __m256 dest[4])
{
    __m256d t0 = _mm256_unpacklo_pd(_mm256_castps_pd(q0), _mm256_castps_pd(q1));
    __m256d t1 = _mm256_unpackhi_pd(_mm256_castps_pd(q0), _mm256_castps_pd(q1));
    __m256d t2 = _mm256_unpacklo_pd(_mm256_castps_pd(q2), _mm256_castps_pd(q3));
    __m256d t3 = _mm256_unpackhi_pd(_mm256_castps_pd(q2), _mm256_castps_pd(q3));
    dest[0] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
    dest[2] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
    dest[1] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
    dest[3] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
}

// The destination rows of one block: transformed when it can be, else the points merely
// moved (and done afterwards in long double, once stored).
// Stage 2's twiddle: cs2 and sn2 in every lane.
struct SecondLanes {
    __m256d cs2, sn2;
};

inline bool blockRows(const __m256 rows[4], SecondLanes second, __m256 dest[4])
{
    __m256 f[4];
    if (firstStages(rows, second.cs2, second.sn2, f)) {
        transposeInto(f[0], f[1], f[2], f[3], dest);
        return true;
    }
    transposeInto(rows[0], rows[2], rows[1], rows[3], dest);
    return false;
}

// Four butterflies t .. t+3 of one block; false (nothing stored) if a result was hard.
inline bool butterflies4(float* pu, float* pv, TwiddlePair w01, TwiddlePair w23)
{
    __m256d r01 = rotate(_mm256_cvtps_pd(_mm_loadu_ps(pv)), w01.wr, w01.wi);
    __m256d r23 = rotate(_mm256_cvtps_pd(_mm_loadu_ps(pv + 4)), w23.wr, w23.wi);
    __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(r23), _mm256_cvtpd_ps(r01));
    if (!screenClear(r01, r23, t) && !exactClear(r01, r23)) return false;
    __m256 u = _mm256_loadu_ps(pu);
    _mm256_storeu_ps(pu, _mm256_add_ps(u, t));
    _mm256_storeu_ps(pv, _mm256_sub_ps(u, t));
    return true;
}

inline void group(float* pu, float* pv, TwiddlePair w01, TwiddlePair w23, const float* tw,
                  FftStats* stats)
{
    if (!butterflies4(pu, pv, w01, w23)) butterfliesLong(pu, pv, tw, 4, stats);
}

// Stage L for the twiddles t0 .. t0+count-1 in every block; tw holds those twiddles. count is
// a multiple of 4, and of 8 in the last stage. A recurrence step goes in after every second
// group of butterflies.
void stageRange(float* x, int n, int L, int t0, int count, const float* tw, FftStats* stats,
                Background& bg)
{
    Chain chain = bg.chain;
    if (L < blocksOuterFrom && 2 * L < n) {
        // Two blocks at a time: there are n / 2L >= 2 of them.
        for (int g = 0; g < count; g += 4) {
            const float* w = tw + 2 * g;
            TwiddlePair w01 = twiddlePair(w);
            TwiddlePair w23 = twiddlePair(w + 4);
            for (int b = 0; b < n; b += 4 * L) {
                float* pu = x + 2 * (b + t0 + g);
                group(pu, pu + 2 * L, w01, w23, w, stats);
                group(pu + 4 * L, pu + 6 * L, w01, w23, w, stats);
                stepIfPending(chain, bg.schedule);
            }
        }
    } else if (2 * L < n) {
        // Two blocks at a time again, each twiddle group taken once for both.
        for (int b = 0; b < n; b += 4 * L) {
            for (int g = 0; g < count; g += 4) {
                float* pu = x + 2 * (b + t0 + g);
                const float* w = tw + 2 * g;
                TwiddlePair w01 = twiddlePair(w);
                TwiddlePair w23 = twiddlePair(w + 4);
                group(pu, pu + 2 * L, w01, w23, w, stats);
                group(pu + 4 * L, pu + 6 * L, w01, w23, w, stats);
                stepIfPending(chain, bg.schedule);
            }
        }
    } else {
        // The last stage, one block: two twiddle groups at a time (count is a multiple of 8).
        for (int b = 0; b < n; b += 2 * L) {
            for (int g = 0; g < count; g += 8) {
                float* pu = x + 2 * (b + t0 + g);
                const float* w = tw + 2 * g;
                group(pu, pu + 2 * L, twiddlePair(w), twiddlePair(w + 4), w, stats);
                group(pu + 8, pu + 2 * L + 8, twiddlePair(w + 8), twiddlePair(w + 12), w + 8, stats);
                stepIfPending(chain, bg.schedule);
            }
        }
    }
    bg.chain = chain;
}

// The instruction set of the shared driver (fft_driver.h).
struct Avx2Fft {
    using Rows = __m256;
    static constexpr int twiddleAlign = 32;
    static Rows load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Rows q) { _mm256_storeu_ps(p, q); }
    static SecondLanes second(float cs2, float sn2) { return {_mm256_set1_pd(cs2), _mm256_set1_pd(sn2)}; }
};

#include "kernels/x86_64/fft_driver.h"

}  // namespace

void fftInPlaceAvx2(float* x, float* y, int n, int sign, FftStats* stats)
{
    fftdriver::transform<Avx2Fft>(x, y, n, sign, stats);
}

}  // namespace fftpaths

ZOLT_AVX2_END
