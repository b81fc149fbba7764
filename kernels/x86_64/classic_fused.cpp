// The constants of the fused default-mix loop (kernels/x86_64/classic_fused.S), from the
// lanes and the acceptance test's constants in kernels/x86_64/lanes.h.

#include "kernels/x86_64/classic_fused.h"

#include "kernels/x86_64/lanes.h"

void setFusedConstants(FusedConstants& c, const ClassicLanes& lanes)
{
    for (int i = 0; i < 6; ++i) c.q[i] = lanes.pair.q[i];
    for (int k = 0; k < 4; ++k) {
        c.absMask[k] = 0x7fffffffffffffff;
        c.tiny[k] = lanes::tinyMagnitude;
        c.roundingScale[k] = lanes::roundingScale;
        c.times1024[k] = 1024.0;
        c.belowOne[k] = lanes::belowOne;
        c.exponentMask[k] = lanes::exponentMask;
        c.significandShift[k] = lanes::significandShift;
        c.weightLeft[k] = lanes.weightLeft[k];
        c.weightRight[k] = lanes.weightRight[k];
    }
}
