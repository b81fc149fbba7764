#include "mask/fftw_planner.h"

#include <mutex>

namespace {

std::mutex plannerLock;
bool wisdomLoaded = false;

// The plans FFTW_PATIENT found for the engine's transforms on the machine the project is
// built on (tools/make_mask_wisdom.cpp). Where they do not apply, the planner says so and the
// engine estimates instead; either way no run times anything, so the plan of a given build on
// a given processor is always the same.
const char* const fixedWisdom =
#include "mask/fftw_wisdom.inc"
    ;

}  // namespace

fftwf_plan planTransform(std::size_t n, fftwf_complex* in, fftwf_complex* out, int sign)
{
    const std::lock_guard<std::mutex> hold(plannerLock);
    if (!wisdomLoaded) {
        fftwf_import_wisdom_from_string(fixedWisdom);
        wisdomLoaded = true;
    }
    fftwf_plan plan = fftwf_plan_dft_1d(int(n), in, out, sign, FFTW_PATIENT | FFTW_WISDOM_ONLY);
    if (!plan) plan = fftwf_plan_dft_1d(int(n), in, out, sign, FFTW_ESTIMATE);
    return plan;
}

void destroyPlan(fftwf_plan plan)
{
    if (!plan) return;
    const std::lock_guard<std::mutex> hold(plannerLock);
    fftwf_destroy_plan(plan);
}
