#pragma once

// The per-frame formulas of the classic remover after its four sections, in the plain
// form that defines their results: each expression in extended precision, in
// the order written, rounded once to double.

#include "core/extended.h"

// The middle band of a channel: what is left of the input when both outer bands are taken
// away.
inline double middleBand(double input, double low, double high)
{
    return double(((Extended)input - low) - high);
}

// One output sample: the two middle bands weighted by one row of the mix, scaled by the
// gain, and the channel's own outer bands added back.
inline double remixedSample(float weightLeft, float weightRight, float linearGain, double midLeft,
                            double midRight, double low, double high)
{
    return double((((Extended)weightLeft * midLeft + (Extended)weightRight * midRight) * linearGain +
                   low) + high);
}
