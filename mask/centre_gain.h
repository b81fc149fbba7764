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

// The square of the level likeness of two powers, (2 |A| |B| / (|A|^2 + |B|^2))^2, in 0..1,
// whatever the phase; for a lone in-phase source the likeness equals psi. 0 for a silent bin.
// Without a square root, and without a product of two powers that could overflow.
inline float levelLikenessSquared(float powerA, float powerB)
{
    const float q = 2 / (powerA + powerB + FLT_MIN);
    return (powerA * q) * (powerB * q);
}

// c^beta of a centre estimate c in 0..1, the engine's exponents done without pow.
inline float centrePower(float c, float exponent)
{
    if (exponent == 1) return c;
    if (exponent == 2) return c * c;
    if (exponent == 3) return c * c * c;
    if (exponent == 4) {
        const float c2 = c * c;
        return c2 * c2;
    }
    return c > 0 ? std::pow(c, exponent) : 0.0f;
}

// max(0, psi)^beta.
inline float centreGain(float psi, float exponent) { return centrePower(std::max(psi, 0.0f), exponent); }

// psi of a lone source panned widthDegrees off centre (a constant-power pan: left cos(p),
// right sin(p), p = 45 - widthDegrees): cos(2 * widthDegrees).
inline float panLikeness(float widthDegrees)
{
    return float(std::cos(2.0 * double(widthDegrees) * 3.14159265358979323846 / 180.0));
}
