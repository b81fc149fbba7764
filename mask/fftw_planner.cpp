#include "mask/fftw_planner.h"

#include <cmath>
#include <mutex>

namespace {

std::mutex plannerLock;
bool wisdomLoaded = false;

// The plans FFTW_PATIENT found for the engine's transforms on the machine the project is
// built on (tools/make_mask_wisdom.cpp). Where they do not apply, the planner says so and the
// engine estimates instead; either way no run times anything, so the plan of a given build on
// a given processor is always the same.
// A build with ZOLT_NO_MASK_WISDOM ships none: every plan is estimated, as on a processor or an
// FFTW the wisdom does not fit (what the option is for: to measure and test that case here).
#ifdef ZOLT_NO_MASK_WISDOM
const char* const fixedWisdom = "";
#else
const char* const fixedWisdom =
#include "mask/fftw_wisdom.inc"
    ;
#endif

// In AVX2's wider lanes where the processor has them: the same products, the same bits.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void applyTwiddles(float* __restrict v, const float* __restrict w, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float re = v[2 * i] * w[2 * i] - v[2 * i + 1] * w[2 * i + 1];
        const float im = v[2 * i] * w[2 * i + 1] + v[2 * i + 1] * w[2 * i];
        v[2 * i] = re;
        v[2 * i + 1] = im;
    }
}

void destroyPlans(MaskTransform& t)
{
    if (t.whole) fftwf_destroy_plan(t.whole);
    if (t.rows) fftwf_destroy_plan(t.rows);
    if (t.across) fftwf_destroy_plan(t.across);
    fftwf_free(t.twiddle);
    t = MaskTransform{};
}

// out[k + m q] = sum_j w_n^(j k) Y_j[k] w_r^(j q), Y_j the m-point transform of in[j + r i]
// over i: the rows stage writes Y_j to out[j m ..], the twiddle pass scales it in place, and
// the stage across transforms the r values k, m + k, ... of each column k in place.
bool planSplit(MaskTransform& t, std::size_t n, fftwf_complex* in, fftwf_complex* out, int sign)
{
    const int m = int(maskSplitLength), r = int(n / maskSplitLength);
    t.m = std::size_t(m);
    t.r = std::size_t(r);
    t.twiddle = fftwf_alloc_complex(n);
    if (!t.twiddle) return false;
    const double angle = double(sign) * 2 * 3.14159265358979323846 / double(n);
    for (std::size_t j = 0; j < t.r; ++j)
        for (std::size_t k = 0; k < t.m; ++k) {
            const double a = angle * double((j * k) % n);
            t.twiddle[j * t.m + k][0] = float(std::cos(a));
            t.twiddle[j * t.m + k][1] = float(std::sin(a));
        }
    fftw_iodim rowLength{m, r, 1}, rowCount{r, 1, m};
    t.rows = fftwf_plan_guru_dft(1, &rowLength, 1, &rowCount, in, out, sign, FFTW_ESTIMATE);
    fftw_iodim acrossLength{r, m, m}, acrossCount{m, 1, 1};
    t.across = fftwf_plan_guru_dft(1, &acrossLength, 1, &acrossCount, out, out, sign, FFTW_ESTIMATE);
    return t.rows && t.across;
}

}  // namespace

bool planTransform(MaskTransform& t, std::size_t n, fftwf_complex* in, fftwf_complex* out, int sign)
{
    const std::lock_guard<std::mutex> hold(plannerLock);
    if (!wisdomLoaded) {
        if (*fixedWisdom) fftwf_import_wisdom_from_string(fixedWisdom);
        wisdomLoaded = true;
    }
    t = MaskTransform{};
    t.n = n;
    t.out = out;
    t.whole = fftwf_plan_dft_1d(int(n), in, out, sign, FFTW_PATIENT | FFTW_WISDOM_ONLY);
    if (!t.whole && n <= maskSplitLength) t.whole = fftwf_plan_dft_1d(int(n), in, out, sign, FFTW_ESTIMATE);
    if (t.whole || planSplit(t, n, in, out, sign)) return true;
    destroyPlans(t);
    return false;
}

bool transformIsEstimated(const MaskTransform& t) { return t.rows != nullptr; }

void runTransform(const MaskTransform& t)
{
    if (t.whole) {
        fftwf_execute(t.whole);
        return;
    }
    fftwf_execute(t.rows);
    // Row 0's factors are 1.
    applyTwiddles(&t.out[t.m][0], &t.twiddle[t.m][0], t.n - t.m);
    fftwf_execute(t.across);
}

void destroyTransform(MaskTransform& t)
{
    const std::lock_guard<std::mutex> hold(plannerLock);
    destroyPlans(t);
}
