// The AVX2 16 and 24-bit conversions, compiled for AVX2 as kernels/x86_64/avx2_region.h says.

#include "kernels/x86_64/codec_avx2.h"

#include <immintrin.h>

#include "core/sample_codec.h"
#include "kernels/x86_64/avx2_region.h"

ZOLT_AVX2_BEGIN

void decodePcm16Avx2(const unsigned char* bytes, std::size_t count, double* values)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        _mm256_storeu_pd(values + i, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v)));
        _mm256_storeu_pd(values + i + 4, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8))));
    }
    decodeSamples<SampleEncoding::pcm16>(bytes + 2 * i, count - i, values + i);
}

void encodePcm16Avx2(const double* values, std::size_t count, unsigned char* bytes)
{
    const __m256d upper = _mm256_set1_pd(32767), lower = _mm256_set1_pd(-32768);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256d a = _mm256_max_pd(lower, _mm256_min_pd(upper, _mm256_loadu_pd(values + i)));
        __m256d b = _mm256_max_pd(lower, _mm256_min_pd(upper, _mm256_loadu_pd(values + i + 4)));
        __m128i packed = _mm_packs_epi32(_mm256_cvttpd_epi32(a), _mm256_cvttpd_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 2 * i), packed);
    }
    encodeSamples<SampleEncoding::pcm16>(values + i, count - i, bytes + 2 * i);
}

namespace {

// Samples 0 to 3 of a group of eight from its bytes 0 to 11 into a, samples 4 to 7 from bytes 12
// to 23 into b, read as bytes 4 to 15 of the load at byte 8 (no load reaches past the group).
inline void unpackPcm24Group(const unsigned char* bytes, __m128i& a, __m128i& b)
{
    const __m128i first = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i second = _mm_setr_epi8(-1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
    a = _mm_srai_epi32(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), first), 8);
    b = _mm_srai_epi32(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8)), second), 8);
}

}  // namespace

void decodePcm24Avx2(const unsigned char* bytes, std::size_t count, double* values)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8, bytes += 24) {
        __m128i a, b;
        unpackPcm24Group(bytes, a, b);
        _mm256_storeu_pd(values + i, _mm256_cvtepi32_pd(a));
        _mm256_storeu_pd(values + i + 4, _mm256_cvtepi32_pd(b));
    }
    decodeSamples<SampleEncoding::pcm24>(bytes, count - i, values + i);
}

void decodePcm24FloatsAvx2(const unsigned char* bytes, std::size_t count, float* values)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8, bytes += 24) {
        __m128i a, b;
        unpackPcm24Group(bytes, a, b);
        _mm256_storeu_ps(values + i, _mm256_cvtepi32_ps(_mm256_setr_m128i(a, b)));
    }
    for (; i < count; ++i, bytes += 3) values[i] = float(decodeSample<SampleEncoding::pcm24>(bytes));
}

namespace {

// Four values clipped and truncated as the lanes form them (see the header), and in hard the
// lanes where that truncation may differ from the extended type's.
__m128i encodeLanes(__m256d v, __m256d& hard)
{
    const __m256d upper = _mm256_set1_pd(8388607), lower = _mm256_set1_pd(-8388608);
    const __m256d offset = _mm256_set1_pd(16777216), belowWhole = _mm256_set1_pd(1 - 0x1p-29);
    // min and max return their second operand when either is a NaN: a NaN stays one, is
    // neither at or below zero, and truncates to the integer indefinite value, whose low 24
    // bits are 0 as the one-sample form writes them.
    v = _mm256_max_pd(lower, _mm256_min_pd(upper, v));
    __m256d negative = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LE_OQ);
    __m256d s = _mm256_add_pd(v, offset);
    // s - 2^24 and s - floor(s) are exact (both pairs within a factor of two).
    __m256d inexact = _mm256_cmp_pd(_mm256_sub_pd(s, offset), v, _CMP_NEQ_UQ);
    __m256d fraction = _mm256_sub_pd(s, _mm256_floor_pd(s));
    __m256d edge = _mm256_or_pd(_mm256_cmp_pd(fraction, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                _mm256_cmp_pd(fraction, belowWhole, _CMP_EQ_OQ));
    hard = _mm256_and_pd(negative, _mm256_and_pd(inexact, edge));
    return _mm256_cvttpd_epi32(_mm256_blendv_pd(v, s, negative));
}

}  // namespace

void encodePcm24Avx2(const double* values, std::size_t count, unsigned char* bytes, CodecStats* stats)
{
    // The low three bytes of each 32-bit lane, packed.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t i = 0, redone = 0;
    for (; i + 8 <= count; i += 8, bytes += 24) {
        __m256d hardA, hardB;
        __m128i a = _mm_shuffle_epi8(encodeLanes(_mm256_loadu_pd(values + i), hardA), pack);
        __m128i b = _mm_shuffle_epi8(encodeLanes(_mm256_loadu_pd(values + i + 4), hardB), pack);
        if (_mm256_movemask_pd(_mm256_or_pd(hardA, hardB)) != 0) {
            encodeSamples<SampleEncoding::pcm24>(values + i, 8, bytes);
            ++redone;
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 16), _mm_srli_si128(b, 4));
    }
    encodeSamples<SampleEncoding::pcm24>(values + i, count - i, bytes);
    if (stats) {
        stats->vectorGroups += i / 8;
        stats->plainGroups += redone;
    }
}

ZOLT_AVX2_END
