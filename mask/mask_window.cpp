/*
 * Evaluates in double and rounds to float last: 0 at i = 0, about 0.7071 at n / 2.
 */
#include "mask/mask_window.h"

#include <cmath>

void maskWindow(float* window, std::size_t n)
{
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < n; ++i)
        window[i] = float(std::sqrt(0.5 * (1 - std::cos(2 * pi * double(i) / double(n))) / 2));
}
