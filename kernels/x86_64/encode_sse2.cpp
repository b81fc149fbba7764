/*
 * Converts doubles to clipped 16-bit samples four at a time, leaving the last zero to three to the
 * scalar encoder.
 */
#include "kernels/x86_64/encode_sse2.h"

#include <emmintrin.h>

#include "core/sample_codec.h"

void encodePcm16Sse2(const double* values, std::size_t count, unsigned char* bytes)
{
    const __m128d upper = _mm_set1_pd(32767), lower = _mm_set1_pd(-32768);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128d a = _mm_max_pd(lower, _mm_min_pd(upper, _mm_loadu_pd(values + i)));
        __m128d b = _mm_max_pd(lower, _mm_min_pd(upper, _mm_loadu_pd(values + i + 2)));
        __m128i ints = _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
        // Packing ints with itself repeats the four samples, so only the low 8 bytes are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 2 * i), _mm_packs_epi32(ints, ints));
    }
    encodeSamples<SampleEncoding::pcm16>(values + i, count - i, bytes + 2 * i);
}
