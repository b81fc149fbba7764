#pragma once

// The evaluation type of every expression between two stores: long double where it carries a
// 64-bit significand (the x87 of x86-64 and i686), double everywhere else. Where long double is
// a 128-bit software type (aarch64 Linux) it is neither form and far too slow, so double it is;
// results there may differ from the extended form in their last bits.

#include <cfloat>
#include <cmath>

#if LDBL_MANT_DIG == 64
using Extended = long double;
#else
using Extended = double;
#endif

// The square root in the evaluation type.
inline Extended extendedSqrt(Extended x) { return std::sqrt(x); }
