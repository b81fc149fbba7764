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
    double w0 = double((long double)cutoff * twoPi / sampleRate);
    const double q = 1;
    double alpha = double(std::sin(w0) / ((long double)q + q));
    return {std::cos(w0), alpha};
}

void finishDesign(BiquadCoeffs& c, const Angle& angle)
{
    c.a0 = double(1 + (long double)angle.alpha);
    c.a1 = double(-2 * (long double)angle.cosine);
    c.a2 = double(1 - (long double)angle.alpha);
    c.q0 = (long double)c.b0 / c.a0;
    c.q1 = (long double)c.b1 / c.a0;
    c.q2 = (long double)c.b2 / c.a0;
    c.q3 = (long double)c.a1 / c.a0;
    c.q4 = (long double)c.a2 / c.a0;
}

}  // namespace

BiquadCoeffs designLowPass(float sampleRate, float cutoff)
{
    Angle angle = designAngle(sampleRate, cutoff);
    BiquadCoeffs c;
    c.b0 = double((1 - (long double)angle.cosine) / 2);
    c.b1 = double(1 - (long double)angle.cosine);
    c.b2 = double((1 - (long double)angle.cosine) / 2);
    finishDesign(c, angle);
    return c;
}

BiquadCoeffs designHighPass(float sampleRate, float cutoff)
{
    Angle angle = designAngle(sampleRate, cutoff);
    BiquadCoeffs c;
    c.b0 = double((1 + (long double)angle.cosine) / 2);
    c.b1 = double(-(1 + (long double)angle.cosine));
    c.b2 = double((1 + (long double)angle.cosine) / 2);
    finishDesign(c, angle);
    return c;
}

double biquadOutputPlain(const BiquadCoeffs& c, double x, double x1, double x2, double y1, double y2)
{
    return biquadOutput(c, x, x1, x2, y1, y2);
}
