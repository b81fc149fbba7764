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

#include "kernels/x86_64/fft_chain_split.inc"
#include "kernels/x86_64/fft_avx2_lanes.inc"

inline void stageRange(float* x, int n, int L, int t0, int count, const float* tw, FftStats* stats,
                       Background& bg)
{
    stageRangeYmm(x, n, L, t0, count, tw, stats, bg);
}

#include "kernels/x86_64/fft_driver.h"

}  // namespace

void fftInPlaceAvx2(float* x, float* y, int n, int sign, FftStats* stats)
{
    fftdriver::transform<Avx2Fft>(x, y, n, sign, stats);
}

}  // namespace fftpaths

ZOLT_AVX2_END
