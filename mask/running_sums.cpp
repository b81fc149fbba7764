/*
 * Builds three running-sum arrays side by side, four elements at a time. Each block is summed on
 * its own, the total carried from earlier blocks is added to its four sums, and its last sum then
 * joins that total. GCC takes vector lanes, other compilers a scalar form; leftover elements
 * follow singly.
 */
#include "mask/running_sums.h"

#include "mask/frame_pass.h"

#if defined(__GNUC__) && !defined(__clang__)
namespace {
typedef double Lanes __attribute__((vector_size(32)));
typedef long long Picks __attribute__((vector_size(32)));

// The sums of one block of four on their own: v0, v0 + v1, (v1 + v2) + v0, (v2 + v3) + (v0 + v1).
// (By pointer: a vector passed by value would take an ABI the default build does not share.)
inline void blockSums(const float* x, Lanes* sums)
{
    const Lanes zero = {0, 0, 0, 0};
    Lanes v = {double(x[0]), double(x[1]), double(x[2]), double(x[3])};
    // For 1, 2, 3, 4 this step gives 1, 3, 5, 7; the next adds 0, 0, 1, 3, making 1, 3, 6, 10.
    v = v + __builtin_shuffle(zero, v, Picks{0, 4, 5, 6});
    *sums = v + __builtin_shuffle(zero, v, Picks{0, 1, 4, 5});
}
}  // namespace
#endif

BIN_PASS void runningSums(const float* const x[3], std::size_t count, double* const to[3])
{
    const float* __restrict xa = x[0];
    const float* __restrict xb = x[1];
    const float* __restrict xc = x[2];
    // Each output needs room for count + 1 doubles and, by __restrict, must overlap no other array
    // here.
    double* __restrict ta = to[0];
    double* __restrict tb = to[1];
    double* __restrict tc = to[2];
    ta[0] = tb[0] = tc[0] = 0;
    const std::size_t blocks = count / 4;
#if defined(__GNUC__) && !defined(__clang__)
    Lanes ca = {0, 0, 0, 0}, cb = ca, cc = ca;
    for (std::size_t i = 0; i < 4 * blocks; i += 4) {
        Lanes va, vb, vc;
        blockSums(xa + i, &va);
        blockSums(xb + i, &vb);
        blockSums(xc + i, &vc);
        const Lanes sa = ca + va, sb = cb + vb, sc = cc + vc;
        // Copied bytewise because ta + i + 1 need not lie on a 32-byte boundary.
        __builtin_memcpy(ta + i + 1, &sa, sizeof sa);
        __builtin_memcpy(tb + i + 1, &sb, sizeof sb);
        __builtin_memcpy(tc + i + 1, &sc, sizeof sc);
        // Lane 3 is the whole block's sum; spreading it keeps the carry equal in all lanes, so
        // lane 0 can start the tail.
        ca = ca + __builtin_shuffle(va, Picks{3, 3, 3, 3});
        cb = cb + __builtin_shuffle(vb, Picks{3, 3, 3, 3});
        cc = cc + __builtin_shuffle(vc, Picks{3, 3, 3, 3});
    }
    double sa = ca[0], sb = cb[0], sc = cc[0];
#else
    // The same additions in the same order, one at a time.
    double sa = 0, sb = 0, sc = 0;
    auto block = [](const float* v, double* t, double& total) {
        const double v0 = double(v[0]), v1 = double(v[1]), v2 = double(v[2]), v3 = double(v[3]);
        // Each + 0.0 mirrors a zero lane of the vector form.
        const double s0 = v0 + 0.0, s1 = v1 + v0, s2 = v2 + v1, s3 = v3 + v2;
        const double u0 = s0 + 0.0, u1 = s1 + 0.0, u2 = s2 + s0, u3 = s3 + s1;
        t[1] = total + u0;
        t[2] = total + u1;
        t[3] = total + u2;
        t[4] = total + u3;
        total = total + u3;
    };
    for (std::size_t i = 0; i < 4 * blocks; i += 4) {
        block(xa + i, ta + i, sa);
        block(xb + i, tb + i, sb);
        block(xc + i, tc + i, sc);
    }
#endif
    for (std::size_t i = 4 * blocks; i < count; ++i) {
        sa += double(xa[i]);
        sb += double(xb[i]);
        sc += double(xc[i]);
        ta[i + 1] = sa;
        tb[i + 1] = sb;
        tc[i + 1] = sc;
    }
}
