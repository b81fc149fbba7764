#pragma once

// zolt's clip count over a block of output values (in the output's integer or float scale),
// and the mask engine's rounding before it: the plain forms, which define the results.

#include <cstddef>
#include <cstdint>

// How many of v[0..n) lie above top or below bottom (a NaN is neither).
std::uint64_t countBeyondPlain(const double* v, std::size_t n, double bottom, double top);

// v rounded to the nearest whole number, ties to even, by adding and taking away 2^52 + 2^51:
// exact below 2^51 in magnitude, which holds every value an integer clip keeps; others pass as
// they are.
inline double nearestWhole(double v)
{
    const double shift = 6755399441055744.0;
    return (v < 2251799813685248.0 && v > -2251799813685248.0) ? (v + shift) - shift : v;
}

// rounded[i] = nearestWhole(v[i]); returns the count of the rounded values beyond the range.
std::uint64_t roundCountBeyondPlain(const double* v, double* rounded, std::size_t n, double bottom, double top);
