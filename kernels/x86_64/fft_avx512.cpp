// The AVX-512 path of fftInPlace, chosen at run time on processors with AVX-512 F, DQ and VL
// besides AVX2 and FMA. Same butterflies, same twiddles, same bits as the reference form; only
// the schedule differs. The bit reversal with stages 1 and 2 and stage 4 are the AVX2 path's
// (fft_avx2_lanes.inc), the recurrence chain its own (fft_chain_convert.inc); the stages from
// L = 8 up do eight butterflies per 512-bit step with the same operations lane by lane: the
// products and their sum or difference in double (one FMA where that changes no bit, as in
// the AVX2 path), the conversion to float, the float sums. The exactness argument is the SSE2
// path's (fft_sse2.cpp).
//
// The region's functions run only after kernels/dispatch.cpp has checked the processor
// (kernels/x86_64/avx512_region.h).

// GCC 12's 512-bit conversions and permutes start from a vector initialised with itself, which
// its -Wmaybe-uninitialized takes for a use of an uninitialised value once inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "kernels/x86_64/avx512_region.h"
#include "kernels/x86_64/fft_shared.h"

#include <cstddef>

ZOLT_AVX512_BEGIN

namespace fftpaths {
namespace {

#include "kernels/x86_64/fft_chain_convert.inc"
#include "kernels/x86_64/fft_avx2_lanes.inc"

// Twiddles t .. t+3, each part in both lanes of its point.
struct TwiddleQuad {
    __m512d wr;  // wr0, wr0, wr1, wr1, wr2, wr2, wr3, wr3
    __m512d wi;
};

inline TwiddleQuad twiddleQuad(const float* w)
{
    __m512d all = _mm512_cvtps_pd(_mm256_loadu_ps(w));
    return {_mm512_movedup_pd(all), _mm512_permute_pd(all, 0xFF)};
}

// [wr * v.re - wi * v.im, wr * v.im + wi * v.re] in double for four points.
inline __m512d rotate8(__m512d v, __m512d wr, __m512d wi)
{
    return _mm512_fmaddsub_pd(wr, v, _mm512_mul_pd(wi, _mm512_permute_pd(v, 0x55)));
}

// The quick screen of eight butterflies: a midpoint pattern in the low dword of a double, or a
// float result at or below FLT_MIN (exact zeros included).
inline bool screenClear8(__m512d r0, __m512d r1, __m512 t)
{
    const __m512i lowDwords = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    __m512i low = _mm512_permutex2var_epi32(_mm512_castpd_si512(r0), lowDwords, _mm512_castpd_si512(r1));
    __mmask16 mid = _mm512_cmpeq_epi32_mask(_mm512_and_si512(low, _mm512_set1_epi32(0x1FFFFFFF)),
                                            _mm512_set1_epi32(0x10000000));
    __mmask16 small = _mm512_cmp_ps_mask(_mm512_abs_ps(t), _mm512_set1_ps(0x1p-126f), _CMP_LE_OQ);
    return (mid | small) == 0;
}

// The lanes that are hard in the sense of hardDouble, as hardLanes does it for four.
inline __mmask8 hardLanes8(__m512d r)
{
    __m512i bits = _mm512_castpd_si512(r);
    __mmask8 midpoint = _mm512_cmpeq_epi64_mask(_mm512_and_si512(bits, _mm512_set1_epi64(0x1FFFFFFF)),
                                                _mm512_set1_epi64(0x10000000));
    __m512i magnitude = _mm512_and_si512(bits, _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFll));
    __m512d stepped = _mm512_castsi512_pd(_mm512_sub_epi64(magnitude, _mm512_set1_epi64(1)));
    return midpoint | _mm512_cmp_pd_mask(stepped, _mm512_set1_pd(0x1p-126), _CMP_LT_OQ);
}

// Eight butterflies t .. t+7 of one block; false (nothing stored) if a result was hard.
inline bool butterflies8(float* pu, float* pv, TwiddleQuad w0, TwiddleQuad w1)
{
    __m512d r0 = rotate8(_mm512_cvtps_pd(_mm256_loadu_ps(pv)), w0.wr, w0.wi);
    __m512d r1 = rotate8(_mm512_cvtps_pd(_mm256_loadu_ps(pv + 8)), w1.wr, w1.wi);
    __m512 t = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(r0)), _mm512_cvtpd_ps(r1), 1);
    if (!screenClear8(r0, r1, t) && (hardLanes8(r0) | hardLanes8(r1)) != 0) return false;
    __m512 u = _mm512_loadu_ps(pu);
    _mm512_storeu_ps(pu, _mm512_add_ps(u, t));
    _mm512_storeu_ps(pv, _mm512_sub_ps(u, t));
    return true;
}

inline void group8(float* pu, float* pv, TwiddleQuad w0, TwiddleQuad w1, const float* tw, FftStats* stats)
{
    if (!butterflies8(pu, pv, w0, w1)) butterfliesLong(pu, pv, tw, 8, stats);
}

// Stage 4 eight butterflies to a group: its four twiddles for two blocks of eight points at
// once, block p (points u at p, v at p + 8) and block p + 16; false (nothing stored) if a result
// was hard.
inline bool butterfliesTwoBlocks(float* p, TwiddleQuad w)
{
    __m512d r0 = rotate8(_mm512_cvtps_pd(_mm256_loadu_ps(p + 8)), w.wr, w.wi);
    __m512d r1 = rotate8(_mm512_cvtps_pd(_mm256_loadu_ps(p + 24)), w.wr, w.wi);
    __m512 t = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(r0)), _mm512_cvtpd_ps(r1), 1);
    if (!screenClear8(r0, r1, t) && (hardLanes8(r0) | hardLanes8(r1)) != 0) return false;
    __m512 u = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(p)), _mm256_loadu_ps(p + 16), 1);
    __m512 sum = _mm512_add_ps(u, t);
    __m512 difference = _mm512_sub_ps(u, t);
    _mm256_storeu_ps(p, _mm512_castps512_ps256(sum));
    _mm256_storeu_ps(p + 16, _mm512_extractf32x8_ps(sum, 1));
    _mm256_storeu_ps(p + 8, _mm512_castps512_ps256(difference));
    _mm256_storeu_ps(p + 24, _mm512_extractf32x8_ps(difference, 1));
    return true;
}

inline void groupTwoBlocks(float* p, TwiddleQuad w, const float* tw, FftStats* stats)
{
    if (butterfliesTwoBlocks(p, w)) return;
    butterfliesLong(p, p + 8, tw, 4, stats);
    butterfliesLong(p + 16, p + 24, tw, 4, stats);
}

// Stage 4 of n >= 32 points, two groups at a time, the steps paced as in stageRange below.
void stageFour(float* x, int n, const float* tw, FftStats* stats, Background& bg)
{
    Chain chain = bg.chain;
    const TwiddleQuad w = twiddleQuad(tw);
    bool pace = false;
    for (int b = 0; b < n; b += 32) {
        float* p = x + 2 * b;
        groupTwoBlocks(p, w, tw, stats);
        if ((pace = !pace)) stepIfPending(chain, bg.schedule);
        groupTwoBlocks(p + 32, w, tw, stats);
        stepIfPending(chain, bg.schedule);
    }
    bg.chain = chain;
}

// Stage L as stageRangeYmm runs it, eight butterflies to a group from L = 8 on (from L = 16 at
// 16 points, whose last stage, L = 8, has fewer twiddles than that loop takes at once). Three
// recurrence steps go in for every four groups of the block loops. One after every group, a
// step comes sooner than the serial chain can take it and the loop waits on the chain; one
// after every second group, the last stage's n/2 - 1 steps would not all be done when that
// stage starts.
void stageRange(float* x, int n, int L, int t0, int count, const float* tw, FftStats* stats, Background& bg)
{
    if (L == 4 && t0 == 0 && count == 4 && n >= 32) return stageFour(x, n, tw, stats, bg);
    if (L < 8 || count % 8 != 0 || (2 * L == n && count % 16 != 0))
        return stageRangeYmm(x, n, L, t0, count, tw, stats, bg);
    Chain chain = bg.chain;
    bool pace = false;  // flips at every pair of groups; the first group's step is taken when true
    if (L < blocksOuterFrom && 2 * L < n) {
        for (int g = 0; g < count; g += 8) {
            const float* w = tw + 2 * g;
            TwiddleQuad w0 = twiddleQuad(w);
            TwiddleQuad w1 = twiddleQuad(w + 8);
            for (int b = 0; b < n; b += 4 * L) {
                float* pu = x + 2 * (b + t0 + g);
                group8(pu, pu + 2 * L, w0, w1, w, stats);
                if ((pace = !pace)) stepIfPending(chain, bg.schedule);
                group8(pu + 4 * L, pu + 6 * L, w0, w1, w, stats);
                stepIfPending(chain, bg.schedule);
            }
        }
    } else if (2 * L < n) {
        for (int b = 0; b < n; b += 4 * L) {
            for (int g = 0; g < count; g += 8) {
                float* pu = x + 2 * (b + t0 + g);
                const float* w = tw + 2 * g;
                TwiddleQuad w0 = twiddleQuad(w);
                TwiddleQuad w1 = twiddleQuad(w + 8);
                group8(pu, pu + 2 * L, w0, w1, w, stats);
                if ((pace = !pace)) stepIfPending(chain, bg.schedule);
                group8(pu + 4 * L, pu + 6 * L, w0, w1, w, stats);
                stepIfPending(chain, bg.schedule);
            }
        }
    } else {
        for (int b = 0; b < n; b += 2 * L) {
            for (int g = 0; g < count; g += 16) {
                float* pu = x + 2 * (b + t0 + g);
                const float* w = tw + 2 * g;
                group8(pu, pu + 2 * L, twiddleQuad(w), twiddleQuad(w + 8), w, stats);
                stepIfPending(chain, bg.schedule);
                group8(pu + 16, pu + 2 * L + 16, twiddleQuad(w + 16), twiddleQuad(w + 24), w + 16, stats);
                stepIfPending(chain, bg.schedule);
            }
        }
    }
    bg.chain = chain;
}

#include "kernels/x86_64/fft_driver.h"

}  // namespace

void fftInPlaceAvx512(float* x, float* y, int n, int sign, FftStats* stats)
{
    fftdriver::transform<Avx2Fft>(x, y, n, sign, stats);
}

}  // namespace fftpaths

ZOLT_AVX512_END
