#include "zolt/transform_planner.h"

#include <fftw3.h>

#include "zolt/code_pages.h"

void readyTransformPlanner()
{
    // Forgetting what the planner has not learnt yet only makes it register its solvers.
    fftwf_forget_wisdom();
    releaseCodePagesOf(reinterpret_cast<const void*>(&fftwf_execute));
}
