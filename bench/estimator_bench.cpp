#include "spectral/common_estimator.h"
#include "kernels/dispatch.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kBins = 16384;

// Two spectra with music-like statistics: a shared part plus independent parts of the given
// relative level, magnitudes spread over several decades as in a windowed frame of a
// recording. A small side level (a mostly central mix) makes the discriminant cancel deeply.
struct Frame {
  std::vector<float> a, b;
  explicit Frame(float side) : a(2 * kBins), b(2 * kBins) {
    std::mt19937 gen(1234);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> decades(-2.0f, 4.0f);
    for (int k = 0; k < kBins; ++k) {
      const float level = std::pow(10.0f, decades(gen));
      const float cr = normal(gen) * level, ci = normal(gen) * level;
      a[2 * k] = cr + side * normal(gen) * level;
      a[2 * k + 1] = ci + side * normal(gen) * level;
      b[2 * k] = cr + side * normal(gen) * level;
      b[2 * k + 1] = ci + side * normal(gen) * level;
    }
  }
};

const Frame& mixedFrame() {
  static const Frame frame(0.5f);
  return frame;
}
const Frame& centralFrame() {
  static const Frame frame(1e-3f);
  return frame;
}

struct Work {
  std::vector<float> a, b, common;
  Work() : a(2 * kBins), b(2 * kBins), common(2 * kBins) {}
};

// The estimator overwrites both input spectra, so every call starts from a fresh copy.
void refill(Work& w, const Frame& frame) {
  std::memcpy(w.a.data(), frame.a.data(), sizeof(float) * 2 * kBins);
  std::memcpy(w.b.data(), frame.b.data(), sizeof(float) * 2 * kBins);
}

// Both input spectra are restored before every call; BM_CopyOnly measures that share.
void BM_CopyOnly(benchmark::State& state) {
  const Frame& frame = mixedFrame();
  Work w;
  for (auto _ : state) {
    refill(w, frame);
    benchmark::DoNotOptimize(w.a.data());
    benchmark::DoNotOptimize(w.b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyOnly);

void BM_SeparateCommonPlain(benchmark::State& state) {
  const Frame& frame = mixedFrame();
  Work w;
  for (auto _ : state) {
    refill(w, frame);
    separateCommonPlain(w.a.data(), w.b.data(), w.common.data(), kBins);
    benchmark::DoNotOptimize(w.common.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SeparateCommonPlain);

void BM_SeparateCommon(benchmark::State& state) {
  const Frame& frame = mixedFrame();
  Work w;
  for (auto _ : state) {
    refill(w, frame);
    separateCommon(w.a.data(), w.b.data(), w.common.data(), kBins);
    benchmark::DoNotOptimize(w.common.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SeparateCommon);

// Each path forced (0 plain, 1 SSE2, 2 AVX2) on the mixed (0) or the central (1) frame; the
// counter shows the bins of one call that went to the long double form.
void BM_SeparateCommonPath(benchmark::State& state) {
  const KernelPath path = (KernelPath)state.range(0);
  const Frame& frame = state.range(1) ? centralFrame() : mixedFrame();
  if (!kernelPathAvailable(path)) {
    state.SkipWithError("path not supported by this processor");
    return;
  }
  Work w;
  EstimatorStats stats;
  for (auto _ : state) {
    refill(w, frame);
    separateCommonWith(path, w.a.data(), w.b.data(), w.common.data(), kBins, nullptr);
    benchmark::DoNotOptimize(w.common.data());
    benchmark::ClobberMemory();
  }
  refill(w, frame);
  separateCommonWith(path, w.a.data(), w.b.data(), w.common.data(), kBins, &stats);
  state.counters["plainBins"] = (double)stats.plainBins;
}
BENCHMARK(BM_SeparateCommonPath)
    ->ArgsProduct({{(int)KernelPath::plain, (int)KernelPath::sse2, (int)KernelPath::avx2},
                   {0, 1}});

// The common spectrum alone, as the engine asks for it, on each path (1 SSE2, 2 AVX2, 3 AVX-512) and
// frame (0 mixed, 1 central); the counter shows the bins of one call left to the exact estimator.
void BM_SeparateCommonOnlyPath(benchmark::State& state) {
  const KernelPath path = (KernelPath)state.range(0);
  const Frame& frame = state.range(1) ? centralFrame() : mixedFrame();
  if (!kernelPathAvailable(path)) {
    state.SkipWithError("path not supported by this processor");
    return;
  }
  Work w;
  for (auto _ : state) {
    refill(w, frame);
    separateCommonOnlyWith(path, w.a.data(), w.b.data(), w.common.data(), kBins, nullptr);
    benchmark::DoNotOptimize(w.common.data());
    benchmark::ClobberMemory();
  }
  CommonScreenStats stats;
  separateCommonOnlyWith(path, w.a.data(), w.b.data(), w.common.data(), kBins, &stats);
  state.counters["exactBins"] = (double)stats.exactBins;
}
BENCHMARK(BM_SeparateCommonOnlyPath)
    ->ArgsProduct({{(int)KernelPath::sse2, (int)KernelPath::avx2, (int)KernelPath::avx512}, {0, 1}});

// The floor under the screen: the common part's formula evaluated once in AVX2 double lanes,
// with exact sums assumed (g = -h) and no bounds, exact cases or hand-over. Timing only: these
// are not the long double form's bits.
__attribute__((target("avx2"))) void formulaInDoubleLanes(const float* a, const float* b, float* common,
                                                          int n) {
  for (int k = 0; k + 4 <= n; k += 4) {
    const __m256d a0 = _mm256_cvtps_pd(_mm_loadu_ps(a + 2 * k)), a1 = _mm256_cvtps_pd(_mm_loadu_ps(a + 2 * k + 4));
    const __m256d b0 = _mm256_cvtps_pd(_mm_loadu_ps(b + 2 * k)), b1 = _mm256_cvtps_pd(_mm_loadu_ps(b + 2 * k + 4));
    const __m256d ar = _mm256_unpacklo_pd(a0, a1), ai = _mm256_unpackhi_pd(a0, a1);
    const __m256d br = _mm256_unpacklo_pd(b0, b1), bi = _mm256_unpackhi_pd(b0, b1);
    const __m256d sr = _mm256_add_pd(ar, br), si = _mm256_add_pd(ai, bi);
    const __m256d h = _mm256_add_pd(_mm256_mul_pd(sr, sr), _mm256_mul_pd(si, si));
    const __m256d p = _mm256_add_pd(_mm256_mul_pd(ar, br), _mm256_mul_pd(ai, bi));
    const __m256d h2 = _mm256_add_pd(h, h);
    const __m256d d = _mm256_sub_pd(_mm256_mul_pd(h, h), _mm256_mul_pd(_mm256_add_pd(h2, h2), p));
    const __m256d r = _mm256_div_pd(_mm256_sub_pd(h, _mm256_sqrt_pd(d)), h2);
    const __m256d cr = _mm256_mul_pd(sr, r), ci = _mm256_mul_pd(si, r);
    const __m128 lo = _mm256_cvtpd_ps(_mm256_unpacklo_pd(cr, ci));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_unpackhi_pd(cr, ci));
    _mm256_storeu_ps(common + 2 * k, _mm256_set_m128(hi, lo));
  }
}

void BM_CommonFormulaDoubleLanes(benchmark::State& state) {
  if (!kernelPathAvailable(KernelPath::avx2)) {
    state.SkipWithError("AVX2 not supported by this processor");
    return;
  }
  const Frame& frame = mixedFrame();
  Work w;
  refill(w, frame);
  for (auto _ : state) {
    formulaInDoubleLanes(w.a.data(), w.b.data(), w.common.data(), kBins);
    benchmark::DoNotOptimize(w.common.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CommonFormulaDoubleLanes);

void BM_SeparateCommonOnly(benchmark::State& state) {
  const Frame& frame = mixedFrame();
  Work w;
  for (auto _ : state) {
    refill(w, frame);
    separateCommonOnly(w.a.data(), w.b.data(), w.common.data(), kBins);
    benchmark::DoNotOptimize(w.common.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SeparateCommonOnly);

}  // namespace

BENCHMARK_MAIN();
