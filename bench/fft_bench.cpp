// fftInPlace at 16384 points by each path, beside FFTW's single-precision complex transform of
// the same size in the same run. FFTW is linked here only, as the yardstick.

#include "spectral/fft.h"
#include "kernels/dispatch.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kN = 16384;

// Windowed-audio-like points: 16-bit sample values scaled the way the spectral engine scales
// them, so the data are neither tiny nor exact small integers.
std::vector<float> audioLike()
{
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<float> x(2 * kN);
    for (float& v : x) v = float(sample(rng)) / 16384.0f / 4.0f;
    return x;
}

// The input and a 64-byte aligned work buffer, carved from one allocation. They are kept
// apart by a distance that is not a multiple of 4096: on some processors a copy between two
// buffers at the same offset within their pages runs many times slower.
struct Buffers {
    std::vector<float> storage = std::vector<float>(4 * kN + 4096);
    float* input;
    float* work;
    Buffers()
    {
        std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage.data());
        float* aligned = reinterpret_cast<float*>((base + 63) & ~std::uintptr_t(63));
        work = aligned;
        input = aligned + 2 * kN + 64 + 16;
        std::vector<float> values = audioLike();
        std::memcpy(input, values.data(), values.size() * sizeof(float));
    }
    void refill() { std::memcpy(work, input, 2 * kN * sizeof(float)); }
};

// Each iteration transforms a fresh copy of the same input, so the values stay in range and
// every iteration does the same work; the copy is timed separately below and is small.
void runPath(benchmark::State& state, KernelPath path)
{
    if (!kernelPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    Buffers b;
    for (auto _ : state) {
        b.refill();
        fftInPlaceWith(path, b.work, kN, -1);
        benchmark::DoNotOptimize(b.work);
        benchmark::ClobberMemory();
    }
}

void BM_fftInPlace_plain(benchmark::State& state)
{
    runPath(state, KernelPath::plain);
}

void BM_fftInPlace_sse2(benchmark::State& state)
{
    runPath(state, KernelPath::sse2);
}

void BM_fftInPlace_avx2(benchmark::State& state)
{
    runPath(state, KernelPath::avx2);
}

void BM_fftInPlace_avx512(benchmark::State& state)
{
    runPath(state, KernelPath::avx512);
}

// The dispatching entry point the programs call.
void BM_fftInPlace(benchmark::State& state)
{
    Buffers b;
    for (auto _ : state) {
        b.refill();
        fftInPlace(b.work, kN, -1);
        benchmark::DoNotOptimize(b.work);
        benchmark::ClobberMemory();
    }
}

// Both forward transforms of a frame, as the spectral engine runs them: one call, the twiddle
// recurrences shared. Compare with twice BM_fftInPlace.
void BM_fftPairInPlace(benchmark::State& state)
{
    Buffers first;
    Buffers second;
    for (auto _ : state) {
        first.refill();
        second.refill();
        fftPairInPlace(first.work, second.work, kN, -1);
        benchmark::DoNotOptimize(first.work);
        benchmark::DoNotOptimize(second.work);
        benchmark::ClobberMemory();
    }
}

void BM_fftwf_16384(benchmark::State& state)
{
    fftwf_complex* buffer = fftwf_alloc_complex(kN);
    fftwf_plan plan = fftwf_plan_dft_1d(kN, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    Buffers b;
    for (auto _ : state) {
        std::memcpy(buffer, b.input, 2 * kN * sizeof(float));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buffer);
}

// The copy that every iteration above includes, for reading the ratios.
void BM_copy_only(benchmark::State& state)
{
    Buffers b;
    for (auto _ : state) {
        b.refill();
        benchmark::DoNotOptimize(b.work);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_fftwf_16384);
BENCHMARK(BM_fftInPlace_plain);
BENCHMARK(BM_fftInPlace_sse2);
BENCHMARK(BM_fftInPlace_avx2);
BENCHMARK(BM_fftInPlace_avx512);
BENCHMARK(BM_fftInPlace);
BENCHMARK(BM_fftPairInPlace);
BENCHMARK(BM_copy_only);

BENCHMARK_MAIN();
