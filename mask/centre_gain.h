#pragma once

// The per-bin centre estimate of the mask engine and the gains drawn from it.

#include <algorithm>
#include <cfloat>
#include <cmath>

// psi of a bin from the two channels' values (ar + i ai, br + i bi):
// (|A+B|^2 - |A-B|^2) / (|A+B|^2 + |A-B|^2) = 2 Re(A conj B) / (|A|^2 + |B|^2), in -1..1;
// 0 for a silent bin. Without branches: the sign of psi is as good as random from bin to
// bin, and FLT_MIN only matters to a bin that is silent.
inline float centreLikeness(float ar, float ai, float br, float bi)
{
    const float power = ar * ar + ai * ai + br * br + bi * bi;
    return 2 * (ar * br + ai * bi) / (power + FLT_MIN);
}

// max(0, psi)^beta, with the exponents 1 and 2 done without pow.
inline float centreGain(float psi, float exponent)
{
    const float g = std::max(psi, 0.0f);
    if (exponent == 1) return g;
    if (exponent == 2) return g * g;
    return g > 0 ? std::pow(g, exponent) : 0.0f;
}

// psi of a lone source panned widthDegrees off centre (a constant-power pan: left cos(p),
// right sin(p), p = 45 - widthDegrees): cos(2 * widthDegrees).
inline float panLikeness(float widthDegrees)
{
    return float(std::cos(2.0 * double(widthDegrees) * 3.14159265358979323846 / 180.0));
}
