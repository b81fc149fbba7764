#include "mask/fftw_planner.h"

#include <mutex>

namespace {
std::mutex plannerLock;
}

fftwf_plan planForward(std::size_t n, int howmany, float* in, fftwf_complex* out)
{
    const std::lock_guard<std::mutex> hold(plannerLock);
    const int length = int(n);
    return fftwf_plan_many_dft_r2c(1, &length, howmany, in, nullptr, 1, length, out, nullptr, 1,
                                   length / 2 + 1, FFTW_ESTIMATE);
}

fftwf_plan planInverse(std::size_t n, int howmany, fftwf_complex* in, float* out)
{
    const std::lock_guard<std::mutex> hold(plannerLock);
    const int length = int(n);
    return fftwf_plan_many_dft_c2r(1, &length, howmany, in, nullptr, 1, length / 2 + 1, out,
                                   nullptr, 1, length, FFTW_ESTIMATE);
}

void destroyPlan(fftwf_plan plan)
{
    if (!plan) return;
    const std::lock_guard<std::mutex> hold(plannerLock);
    fftwf_destroy_plan(plan);
}
