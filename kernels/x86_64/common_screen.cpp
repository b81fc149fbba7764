#ifndef ZOLT_SCREEN_KERNEL_PASS
// separateCommonOnly: the common spectrum of separateCommon, settled in most bins by error
// bounds instead of an exact replay of the long double arithmetic.
//
// The error bounds, and why a bin they settle has the plain form's bits, are in
// docs/exactness.md ("The common-part screen").
//
// The file includes itself three times, once per instruction set, so that the one kernel below
// is compiled for SSE2, AVX2 and AVX-512, the latter two called only after a CPU check. The
// AVX-512 lanes compute what the AVX2 lanes compute, eight bins at a time.

// GCC 12's 512-bit conversions start from a vector initialised with itself, which its
// uninitialised-value warnings take for a use of an undefined value once inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "kernels/x86_64/avx2_region.h"
#include "kernels/x86_64/avx512_region.h"
#include "kernels/x86_64/estimator_paths.h"

#include <algorithm>
#include <cstdint>

#include "kernels/x86_64/bin_lanes_sse2.h"


namespace {

// Bins the screen rejects are gathered here and sent to the exact estimator together.
constexpr int kBatch = 64;

struct ExactBatch {
  float a[2 * (kBatch + 1)];  // bin 0 is left out by the estimator
  float b[2 * (kBatch + 1)];
  float common[2 * (kBatch + 1)];
  int bin[kBatch];
  int count;
};

using ExactKernel = void (*)(float*, float*, float*, int, EstimatorStats*);

void flushBatch(ExactBatch& batch, ExactKernel exact, float* common) {
  if (batch.count == 0) return;
  exact(batch.a, batch.b, batch.common, batch.count + 1, nullptr);
  for (int j = 0; j < batch.count; ++j) {
    common[2 * batch.bin[j]] = batch.common[2 * j + 2];
    common[2 * batch.bin[j] + 1] = batch.common[2 * j + 3];
  }
  batch.count = 0;
}

namespace sse2_screen {
using V = BinSse2;
constexpr int kInterleave = 2;
#define ZOLT_SCREEN_KERNEL_PASS
#include "common_screen.cpp"
#undef ZOLT_SCREEN_KERNEL_PASS
}  // namespace sse2_screen

}  // namespace

ZOLT_AVX2_BEGIN

#include "kernels/x86_64/bin_lanes_avx2.h"

namespace {

namespace avx2_screen {
using V = BinAvx2;
constexpr int kInterleave = 2;
#define ZOLT_SCREEN_KERNEL_PASS
#include "common_screen.cpp"
#undef ZOLT_SCREEN_KERNEL_PASS
}  // namespace avx2_screen

}  // namespace

ZOLT_AVX2_END

ZOLT_AVX512_BEGIN

#include "kernels/x86_64/bin_lanes_avx512.h"

namespace {

// One register of eight lanes: the rejected lanes of a block fit the byte kept for them.
namespace avx512_screen {
using V = BinAvx512;
constexpr int kInterleave = 1;
#define ZOLT_SCREEN_KERNEL_PASS
#include "common_screen.cpp"
#undef ZOLT_SCREEN_KERNEL_PASS
}  // namespace avx512_screen

}  // namespace

ZOLT_AVX512_END

void separateCommonOnlySse2(float* a, float* b, float* common, int n, CommonScreenStats* stats) {
  sse2_screen::run(a, b, common, n, separateCommonSse2, stats);
}

void separateCommonOnlyAvx2(float* a, float* b, float* common, int n, CommonScreenStats* stats) {
  avx2_screen::run(a, b, common, n, separateCommonAvx2, stats);
}

void separateCommonOnlyAvx512(float* a, float* b, float* common, int n, CommonScreenStats* stats) {
  avx512_screen::run(a, b, common, n, separateCommonAvx2, stats);
}

#else  // ZOLT_SCREEN_KERNEL_PASS: the kernel, written once against the lane type V

#include "kernels/x86_64/bin_wide.inc"

using W = Wide<V, kInterleave>;
using D = W::D;
constexpr int kLanes = W::kLanes;

void addToBatch(ExactBatch& batch, const float* a, const float* b, int k,
                ExactKernel exact, float* common);

// Lane masks of one block and the mask of the bins it settled.
struct ScreenResult {
  int sumsExact, zero, equal, dClear, uClear;
  int floatsAgree;
  int taken;
};

// A block runs in two halves, each over a run of blocks: the front up to the square root and
// the division, the back from there to the stored common part. Run whole, one block is a
// chain of about a hundred cycles of latency whose waiting operations fill the scheduler
// before the next block can start; split, the long operations of many blocks are in flight
// together. The values are the same either way.
struct Front {
  D sr, si, h, rd, t, x;
  int sumsExact, dClear;
};

ZOLT_BIN_OP void screenFront(const float* pa, const float* pb, Front& f) {
  D ar, ai, br, bi;
  W::load(pa, ar, ai);
  W::load(pb, br, bi);

  D sr = W::add(ar, br);
  D si = W::add(ai, bi);
  // Exact iff sr - (the larger term) gives the smaller term back; both orders are tested.
  D sumsExact = W::bitAnd(W::bitAnd(W::eq(W::sub(sr, ar), br), W::eq(W::sub(sr, br), ar)),
                          W::bitAnd(W::eq(W::sub(si, ai), bi), W::eq(W::sub(si, bi), ai)));

  // mulAdd rounds once on AVX2, twice on SSE2; the bounds allow for every rounding of the
  // latter, so they hold for both.
  D h = W::mulAdd(sr, sr, W::mul(si, si));
  D p = W::mulAdd(ar, br, W::mul(ai, bi));
  D h2 = W::add(h, h);
  D hp4 = W::mul(W::add(h2, h2), p);
  D d = W::mulSub(h, h, hp4);
  // rd carries the factor 1.125 that rT needs for the roundings of rdT.
  D s = W::mulAdd(h, h, W::abs(hp4));
  D rd = W::mulAdd(s, W::set(0x1.2p-48), W::mul(d, W::set(0x1.2p-51)));

  D t = W::sqrt(d);
  f.sr = sr;
  f.si = si;
  f.h = h;
  f.rd = rd;
  f.t = t;
  f.x = W::div(W::set(1.0), W::mul(t, h2));
  f.sumsExact = W::mask(sumsExact);
  f.dClear = W::mask(W::gt(d, rd));
}

// The two exact cases (sr = si = 0, and A == B) have d = 0 in these lanes, so the bounds never
// take them; they are looked for only in a block with a lane the bounds left.
template <bool kCount>
ZOLT_BIN_OP void screenBack(const Front& f, const float* pa, const float* pb, float* pc,
                            ScreenResult& res) {
  const D sr = f.sr, si = f.si, h = f.h, t = f.t, x = f.x;
  D h2 = W::add(h, h);
  D inv2h = W::mul(t, x);
  D rT = W::mulAdd(W::mul(f.rd, h2), x, W::mul(t, W::set(0x1p-51)));
  D u = W::sub(h, t);
  D au = W::abs(u);
  // rU carries the factor 1.11 that the bound of r needs for the roundings of rU * inv2h.
  D rU = W::mulAdd(W::mulAdd(h, W::set(0x1p-50), rT), W::set(1.25), W::mul(au, W::set(0x1p-50)));
  D uClear = W::gt(au, rU);

  // The ends r -+ rho bracket the reference's r with the roundings of both products by sr
  // (and si) folded in, so sr * (r -+ rho) bracket the stored cr in either order.
  D r = W::mul(u, inv2h);
  D rho = W::mulAdd(rU, inv2h, W::mul(W::abs(r), W::set(0x1p-48)));
  D rA = W::sub(r, rho);
  D rB = W::add(r, rho);
  D crA = W::mul(sr, rA);
  D ciA = W::mul(si, rA);
  const W::F crFloat = W::toFloat(crA), ciFloat = W::toFloat(ciA);
  res.floatsAgree = W::sameBits(crFloat, W::toFloat(W::mul(sr, rB))) &
                    W::sameBits(ciFloat, W::toFloat(W::mul(si, rB)));

  res.sumsExact = f.sumsExact;
  res.dClear = f.dClear;
  res.uClear = W::mask(uClear);
  res.taken = res.sumsExact & res.dClear & res.uClear & res.floatsAgree;
  W::storeFloats(pc, crFloat, ciFloat);
  res.zero = 0;
  res.equal = 0;
  if (kCount || res.taken != (1 << kLanes) - 1) {
    D ar, ai, br, bi;
    W::load(pa, ar, ai);
    W::load(pb, br, bi);
    const D zeroD = W::set(0.0);
    const D zero = W::bitAnd(W::eq(sr, zeroD), W::eq(si, zeroD));
    const D equal = W::bitAnd(W::eq(ar, br), W::eq(ai, bi));
    res.zero = W::mask(zero);
    res.equal = W::mask(equal);
    res.taken |= res.sumsExact & (res.zero | res.equal);
    const D half = W::set(0.5);
    D outR = W::select(zero, zeroD, W::select(equal, W::mul(sr, half), crA));
    D outI = W::select(zero, zeroD, W::select(equal, W::mul(si, half), ciA));
    W::store(pc, outR, outI);
  }
}

ZOLT_BIN_OP int popcount(int bits) { return __builtin_popcount((unsigned)bits); }

ZOLT_BIN_OP void countBlock(const ScreenResult& res, CommonScreenStats& stats) {
  const int all = (1 << kLanes) - 1;
  stats.screenedBins += kLanes;
  int left = res.sumsExact;
  stats.rejectSums += popcount(all & ~left);
  const int zero = res.zero, equal = res.equal;
  const int dClear = res.dClear, uClear = res.uClear;
  stats.zeroBins += popcount(left & zero);
  left &= ~zero;
  stats.equalBins += popcount(left & equal);
  left &= ~equal;
  stats.rejectD += popcount(left & ~dClear);
  left &= dClear;
  stats.rejectU += popcount(left & ~uClear);
  left &= uClear;
  stats.rejectFloat += popcount(left & ~res.floatsAgree);
  stats.intervalBins += popcount(left & res.floatsAgree);
  stats.exactBins += popcount(all & ~res.taken);
}

// The vector loop runs over chunks of blocks without a call or a branch on the outcome (a
// call in the loop would make the compiler spill every vector around it); the rejected bins of
// a chunk are gathered afterwards.
constexpr int kChunkBlocks = 256;
// Blocks per run of fronts and then backs: their fronts stay in the first-level cache.
constexpr int kHalfRun = 16;
static_assert(kLanes <= 8, "one byte of rejected lanes per block");

template <bool kCount>
void runScreen(float* a, float* b, float* common, int n, ExactKernel exact,
               CommonScreenStats* stats) {
  common[0] = 0.0f;
  common[1] = 0.0f;
  ExactBatch batch;
  batch.count = 0;
  uint8_t rejected[kChunkBlocks];
  Front fronts[kHalfRun];
  int k = 1;
  while (k + kLanes <= n) {
    const int blocks = std::min(kChunkBlocks, (n - k) / kLanes);
    for (int j0 = 0; j0 < blocks; j0 += kHalfRun) {
      const int run = std::min(kHalfRun, blocks - j0);
      for (int j = 0; j < run; ++j) {
        const int kj = k + (j0 + j) * kLanes;
        screenFront(a + 2 * kj, b + 2 * kj, fronts[j]);
      }
      for (int j = 0; j < run; ++j) {
        const int kj = k + (j0 + j) * kLanes;
        ScreenResult res;
        screenBack<kCount>(fronts[j], a + 2 * kj, b + 2 * kj, common + 2 * kj, res);
        rejected[j0 + j] = (uint8_t)(~res.taken & ((1 << kLanes) - 1));
        if constexpr (kCount) countBlock(res, *stats);
      }
    }
    for (int j = 0; j < blocks; ++j) {
      if (!rejected[j]) continue;
      for (int lane = 0; lane < kLanes; ++lane)
        if (rejected[j] & (1 << lane))
          addToBatch(batch, a, b, k + j * kLanes + W::laneBin(lane), exact, common);
    }
    k += blocks * kLanes;
  }
  for (; k < n; ++k) {
    addToBatch(batch, a, b, k, exact, common);
    if constexpr (kCount) ++stats->exactBins;
  }
  flushBatch(batch, exact, common);
}

void run(float* a, float* b, float* common, int n, ExactKernel exact, CommonScreenStats* stats) {
  if (stats)
    runScreen<true>(a, b, common, n, exact, stats);
  else
    runScreen<false>(a, b, common, n, exact, nullptr);
}

void addToBatch(ExactBatch& batch, const float* a, const float* b, int k,
                ExactKernel exact, float* common) {
  const int j = batch.count;
  batch.a[2 * j + 2] = a[2 * k];
  batch.a[2 * j + 3] = a[2 * k + 1];
  batch.b[2 * j + 2] = b[2 * k];
  batch.b[2 * j + 3] = b[2 * k + 1];
  batch.bin[j] = k;
  if (++batch.count == kBatch) flushBatch(batch, exact, common);
}

#endif  // ZOLT_SCREEN_KERNEL_PASS
