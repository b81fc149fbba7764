/*
 * Counts the values of a block beyond a clip range, optionally rounding them first, with no branch
 * on the comparisons.
 */
#include "kernels/clip_count.h"

std::uint64_t countBeyondPlain(const double* v, std::size_t n, double bottom, double top)
{
    std::uint64_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += (v[i] > top) | (v[i] < bottom);
    return c;
}

std::uint64_t roundCountBeyondPlain(const double* v, double* rounded, std::size_t n, double bottom, double top)
{
    std::uint64_t c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = nearestWhole(v[i]);
        rounded[i] = r;
        // The rounded value is compared: 32767.4 becomes 32767 and is not above a top of 32767.
        c += (r > top) | (r < bottom);
    }
    return c;
}
