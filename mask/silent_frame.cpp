/*
 * Scales the three smoothed arrays in place by the pole, so n silent frames in a row fade them by
 * pole^n; bins outside from .. to - 1 stay untouched.
 */
#include "mask/silent_frame.h"

void centreSilentFrame(const CentreTest& test, CentreMemory& memory)
{
    if (test.kind == MaskCentreTest::phase) return;  // no memory
    // keep * s + take * 0 is keep * s exactly.
    const float keep = test.pole;
    float* __restrict a = memory.smoothA;
    float* __restrict b = memory.smoothB;
    float* __restrict cross = memory.smoothCross;
    for (std::size_t k = memory.from; k < memory.to; ++k) {
        a[k] = keep * a[k];
        b[k] = keep * b[k];
        cross[k] = keep * cross[k];
    }
}
