/*
 * Counts the doubles outside a range two at a time, one function on the values as given and the
 * other on rounded values it also stores, each passing an odd last value to the plain form.
 */
#include <emmintrin.h>

#include "kernels/clip_count.h"
#include "kernels/x86_64/clip_count_paths.h"

namespace {

std::uint64_t laneSum(__m128i counts)
{
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), counts);
    return lanes[0] + lanes[1];
}

}  // namespace

std::uint64_t countBeyondSse2(const double* v, std::size_t n, double bottom, double top)
{
    const __m128d upper = _mm_set1_pd(top), lower = _mm_set1_pd(bottom);
    __m128i beyond = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(v + i);
        // A NaN fails both ordered comparisons and is not counted; a value equal to a bound is not
        // either.
        beyond = _mm_sub_epi64(beyond, _mm_castpd_si128(_mm_or_pd(_mm_cmpgt_pd(x, upper), _mm_cmplt_pd(x, lower))));
    }
    // With n = 5 the loop stops at i = 4, leaving one value.
    return laneSum(beyond) + countBeyondPlain(v + i, n - i, bottom, top);
}

std::uint64_t roundCountBeyondSse2(const double* v, double* rounded, std::size_t n, double bottom, double top)
{
    const __m128d upper = _mm_set1_pd(top), lower = _mm_set1_pd(bottom);
    const __m128d shift = _mm_set1_pd(6755399441055744.0), limit = _mm_set1_pd(2251799813685248.0);
    const __m128d negativeLimit = _mm_set1_pd(-2251799813685248.0);
    __m128i beyond = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(v + i);
        const __m128d inside = _mm_and_pd(_mm_cmplt_pd(x, limit), _mm_cmpgt_pd(x, negativeLimit));
        // Adding 1.5 * 2^52 lands where doubles are 1 apart, so the sum rounds to a whole number:
        // 2.5 gives 2 and 3.5 gives 4 in the default rounding mode.
        const __m128d whole = _mm_sub_pd(_mm_add_pd(x, shift), shift);
        // Lanes at or past +-2^51, and NaNs, keep x unchanged.
        const __m128d r = _mm_or_pd(_mm_and_pd(inside, whole), _mm_andnot_pd(inside, x));
        _mm_storeu_pd(rounded + i, r);
        // The test is on r: with top 32767, 32767.4 is not counted here, though countBeyondSse2
        // counts it.
        beyond = _mm_sub_epi64(beyond, _mm_castpd_si128(_mm_or_pd(_mm_cmpgt_pd(r, upper), _mm_cmplt_pd(r, lower))));
    }
    return laneSum(beyond) + roundCountBeyondPlain(v + i, rounded + i, n - i, bottom, top);
}
