#pragma once

// Running sums of floats in double over blocks of four, for three arrays at once (the slow
// likeness's three): for each, to[0] = 0 and to[i + 1] the sum of x[0 .. i]. Within a block
// the sums are formed in two steps of pairs (a four-lane scan) and each is the running total
// before the block plus the block's own, so that the only chain of additions is one a block;
// the order is fixed, so the bits are too. Past the last whole block they are added one at a
// time. docs/mask_engine.md gives why this order is as good as one addition after another.
#include <cstddef>

void runningSums(const float* const x[3], std::size_t count, double* const to[3]);
