/*
 * Computes second-order low-pass and high-pass coefficients from a sample rate and a cutoff. Each
 * design derives the angle's cosine and alpha, sets its own b terms, then lets finishDesign add
 * the a terms and the quotients by a0. The b and a terms are rounded to double before they are
 * divided.
 */
#include "core/biquad.h"

#include <cmath>

namespace {

// Twice the system's value of pi (3.141592653589), not the full-precision constant.
constexpr double twoPi = 6.283185307178;

struct Angle {
    double cosine;
    double alpha;
};

Angle designAngle(float sampleRate, float cutoff)
{
    // The product is not rounded before the quotient: one expression, one rounding.
    double w0 = double((Extended)cutoff * twoPi / sampleRate);
    const double q = 1;
    // The divisor is 2: a cutoff at a quarter of the sample rate gives a sine near 1, alpha 0.5
    // and a0 1.5.
    double alpha = double(std::sin(w0) / ((Extended)q + q));
    return {std::cos(w0), alpha};
}

// The b terms must be set before this call, since the quotients read them.
void finishDesign(BiquadCoeffs& c, const Angle& angle)
{
    c.a0 = double(1 + (Extended)angle.alpha);
    c.a1 = double(-2 * (Extended)angle.cosine);
    c.a2 = double(1 - (Extended)angle.alpha);
    c.q0 = (Extended)c.b0 / c.a0;
    c.q1 = (Extended)c.b1 / c.a0;
    c.q2 = (Extended)c.b2 / c.a0;
    c.q3 = (Extended)c.a1 / c.a0;
    c.q4 = (Extended)c.a2 / c.a0;
}

}  // namespace

BiquadCoeffs designLowPass(float sampleRate, float cutoff)
{
    Angle angle = designAngle(sampleRate, cutoff);
    BiquadCoeffs c;
    c.b0 = double((1 - (Extended)angle.cosine) / 2);
    c.b1 = double(1 - (Extended)angle.cosine);
    c.b2 = double((1 - (Extended)angle.cosine) / 2);
    finishDesign(c, angle);
    return c;
}

BiquadCoeffs designHighPass(float sampleRate, float cutoff)
{
    Angle angle = designAngle(sampleRate, cutoff);
    BiquadCoeffs c;
    c.b0 = double((1 + (Extended)angle.cosine) / 2);
    // Minus twice b0, so the three b terms cancel for a constant input.
    c.b1 = double(-(1 + (Extended)angle.cosine));
    c.b2 = double((1 + (Extended)angle.cosine) / 2);
    finishDesign(c, angle);
    return c;
}
