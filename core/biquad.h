#pragma once

// Second-order sections of quality factor 1 and their direct-form-I step.

#include "core/extended.h"

struct BiquadCoeffs {
    // As designed: a0 is 1 + alpha, not normalised.
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    // The five coefficients divided by a0, formed once in extended precision: the step gives
    // the same result as forming each quotient inside its expression.
    Extended q0 = 0, q1 = 0, q2 = 0, q3 = 0, q4 = 0;
};

struct BiquadHistory {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

BiquadCoeffs designLowPass(float sampleRate, float cutoff);
BiquadCoeffs designHighPass(float sampleRate, float cutoff);

// y = (b0/a0)x + (b1/a0)x1 + (b2/a0)x2 - (a1/a0)y1 - (a2/a0)y2, summed left to right in
// extended precision and rounded to double once.
inline double biquadOutput(const BiquadCoeffs& c, double x, double x1, double x2, double y1, double y2)
{
    return double(c.q0 * x + c.q1 * x1 + c.q2 * x2 - c.q3 * y1 - c.q4 * y2);
}

// One step of direct form I: the output, then the history moves on.
inline double biquadStep(const BiquadCoeffs& c, BiquadHistory& h, double x)
{
    double y = biquadOutput(c, x, h.x1, h.x2, h.y1, h.y2);
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}
