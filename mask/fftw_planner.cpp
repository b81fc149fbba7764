#include "mask/fftw_planner.h"

#include <mutex>

namespace {
std::mutex plannerLock;
}

fftwf_plan planTransform(std::size_t n, fftwf_complex* in, fftwf_complex* out, int sign)
{
    const std::lock_guard<std::mutex> hold(plannerLock);
    return fftwf_plan_dft_1d(int(n), in, out, sign, FFTW_ESTIMATE);
}

void destroyPlan(fftwf_plan plan)
{
    if (!plan) return;
    const std::lock_guard<std::mutex> hold(plannerLock);
    fftwf_destroy_plan(plan);
}
