// The AVX2 clip counts, compiled for AVX2 as kernels/x86_64/avx2_region.h says.

#include <immintrin.h>

#include "kernels/clip_count.h"
#include "kernels/x86_64/avx2_region.h"
#include "kernels/x86_64/clip_count_paths.h"

ZOLT_AVX2_BEGIN

namespace {

std::uint64_t laneSum(__m256i counts)
{
    std::uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), counts);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Lanes strictly above upper or below lower become all ones; a value equal to a bound, or a NaN,
// gives zero because the comparisons are ordered.
__m256i beyondMask(__m256d x, __m256d lower, __m256d upper)
{
    return _mm256_castpd_si256(_mm256_or_pd(_mm256_cmp_pd(x, upper, _CMP_GT_OQ), _mm256_cmp_pd(x, lower, _CMP_LT_OQ)));
}

}  // namespace

std::uint64_t countBeyondAvx2(const double* v, std::size_t n, double bottom, double top)
{
    const __m256d upper = _mm256_set1_pd(top), lower = _mm256_set1_pd(bottom);
    __m256i beyond = _mm256_setzero_si256();
    std::size_t i = 0;
    // A true mask lane is -1 as a 64-bit integer, so subtracting it adds one to that lane's count.
    for (; i + 4 <= n; i += 4)
        beyond = _mm256_sub_epi64(beyond, beyondMask(_mm256_loadu_pd(v + i), lower, upper));
    // The plain form takes the zero to three values left over.
    return laneSum(beyond) + countBeyondPlain(v + i, n - i, bottom, top);
}

std::uint64_t roundCountBeyondAvx2(const double* v, double* rounded, std::size_t n, double bottom, double top)
{
    const __m256d upper = _mm256_set1_pd(top), lower = _mm256_set1_pd(bottom);
    // The shift is 1.5 * 2^52 and the limit 2^51: within it the sum lies between 2^52 and 2^53,
    // where doubles are whole numbers, so the addition itself rounds (2.5 gives 2 under the
    // default ties-to-even mode).
    const __m256d shift = _mm256_set1_pd(6755399441055744.0), limit = _mm256_set1_pd(2251799813685248.0);
    const __m256d negativeLimit = _mm256_set1_pd(-2251799813685248.0);
    __m256i beyond = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(v + i);
        const __m256d inside =
            _mm256_and_pd(_mm256_cmp_pd(x, limit, _CMP_LT_OQ), _mm256_cmp_pd(x, negativeLimit, _CMP_GT_OQ));
        // Lanes at or past the limits, and NaNs, keep x unchanged.
        const __m256d r = _mm256_blendv_pd(x, _mm256_sub_pd(_mm256_add_pd(x, shift), shift), inside);
        _mm256_storeu_pd(rounded + i, r);
        // The count tests the rounded value: with a top of 10, 10.4 becomes 10 and is not counted.
        beyond = _mm256_sub_epi64(beyond, beyondMask(r, lower, upper));
    }
    return laneSum(beyond) + roundCountBeyondPlain(v + i, rounded + i, n - i, bottom, top);
}

ZOLT_AVX2_END
