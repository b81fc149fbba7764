// The classic remover's per-frame cost: one section step in long double, and the block of four
// sections, middle bands and outputs through each path (frames per second).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernels/dispatch.h"
#include "core/biquad.h"

namespace {

constexpr std::size_t kBlock = 256;        // the engine's block
constexpr std::size_t kFrames = 1 << 16;   // a second and a half at 44.1 kHz

// Pink-ish noise as 16-bit integers (or as floats), different in the two channels.
std::vector<double> signal(bool integers)
{
    std::vector<double> v(2 * kFrames);
    std::mt19937_64 random(42);
    std::normal_distribution<double> step(0, 1);
    double walk[2] = {0, 0};
    for (std::size_t i = 0; i < v.size(); ++i) {
        double& w = walk[i & 1];
        w = 0.999 * w + 300 * step(random);
        double x = w + 1500 * step(random);
        v[i] = integers ? std::fmax(-32768, std::fmin(32767, std::nearbyint(x))) : double(float(x / 32768));
    }
    return v;
}

void BM_BiquadStepPlain(benchmark::State& state)
{
    const std::vector<double> in = signal(true);
    BiquadCoeffs c = designHighPass(44100, 8000);
    BiquadHistory h;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(biquadStep(c, h, in[i]));
        i = (i + 1) % in.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BiquadStepPlain);

// range(0): path; range(1): 1 for 16-bit integer input, 0 for float input.
void BM_ClassicFrames(benchmark::State& state)
{
    const KernelPath path = KernelPath(state.range(0));
    if (!kernelPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const bool integers = state.range(1) != 0;
    const std::vector<double> in = signal(integers);
    std::vector<double> out(in.size());
    const BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
    const float mix[2][2] = {{1, -1}, {-1, 1}};
    ClassicLanes lanes;
    setupClassicLanes(lanes, low, high, mix, 1);
    ClassicHistory history;
    for (auto _ : state) {
        for (std::size_t n = 0; n < kFrames; n += kBlock)
            classicFrames(path, lanes, history, in.data() + 2 * n, out.data() + 2 * n, kBlock, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(std::string(path == KernelPath::avx2 ? "avx2" : path == KernelPath::sse2 ? "sse2" : "plain") +
                   (integers ? " pcm16" : " float"));
}
BENCHMARK(BM_ClassicFrames)
    ->ArgsProduct({{int(KernelPath::plain), int(KernelPath::sse2), int(KernelPath::avx2)}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The parts of a whole program's run apart, per frame of the 16-bit signal, for the floor of
// each: range(0) 0 the four sections alone (the x87 loop), 1 the remix alone from given bands,
// 2 the 16-bit decoding, 3 the 16-bit encoding, 4 the 24-bit decoding, 5 the 24-bit encoding;
// all by the fastest path.
void BM_ClassicParts(benchmark::State& state)
{
    const int part = int(state.range(0));
    const KernelPath path = fastestKernelPath();
    const std::vector<double> in = signal(true);
    std::vector<double> out(in.size()), bands(2 * in.size()), middle(in.size());
    std::vector<unsigned char> bytes16(2 * in.size()), bytes24(3 * in.size());
    const BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
    const float mix[2][2] = {{1, -1}, {-1, 1}};
    ClassicLanes lanes;
    setupClassicLanes(lanes, low, high, mix, 1);
    ClassicHistory history;
    classicSections(path, lanes, history, in.data(), bands.data(), kFrames);
    encodePcm16(in.data(), in.size(), bytes16.data());
    encodePcm24(in.data(), in.size(), bytes24.data());
    for (auto _ : state) {
        for (std::size_t n = 0; n < kFrames; n += kBlock) {
            switch (part) {
            case 0: classicSections(path, lanes, history, in.data() + 2 * n, bands.data() + 4 * n, kBlock); break;
            case 1:
                classicRemix(path, lanes, in.data() + 2 * n, bands.data() + 4 * n, middle.data() + 2 * n,
                             out.data() + 2 * n, kBlock, nullptr);
                break;
            case 2: decodePcm16(bytes16.data() + 4 * n, 2 * kBlock, out.data() + 2 * n); break;
            case 3: encodePcm16(in.data() + 2 * n, 2 * kBlock, bytes16.data() + 4 * n); break;
            case 4: decodePcm24(bytes24.data() + 6 * n, 2 * kBlock, out.data() + 2 * n); break;
            case 5: encodePcm24(in.data() + 2 * n, 2 * kBlock, bytes24.data() + 6 * n); break;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(bytes16.data());
        benchmark::DoNotOptimize(bytes24.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    const char* names[] = {"sections", "remix", "decode16", "encode16", "decode24", "encode24"};
    state.SetLabel(names[part]);
}
BENCHMARK(BM_ClassicParts)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Digital silence after a signal: the histories carry what the signal left (the sections
// decay into subnormal values), the input is zeros. range(0): path; range(1): 0 the whole
// block, 1 the sections only, 2 the remix only.
void BM_ClassicSilence(benchmark::State& state)
{
    const KernelPath path = KernelPath(state.range(0));
    if (!kernelPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const std::vector<double> in = signal(true);
    const std::vector<double> zeros(in.size());
    std::vector<double> out(in.size()), bands(2 * in.size()), middle(in.size());
    const BiquadCoeffs low = designLowPass(44100, 200), high = designHighPass(44100, 8000);
    const float mix[2][2] = {{1, -1}, {-1, 1}};
    ClassicLanes lanes;
    setupClassicLanes(lanes, low, high, mix, 1);
    ClassicHistory history;
    classicFrames(KernelPath::plain, lanes, history, in.data(), out.data(), kFrames, nullptr);
    // Ten seconds of silence first, as a recording's silent stretch reaches.
    for (int i = 0; i < 7; ++i) classicFrames(KernelPath::plain, lanes, history, zeros.data(), out.data(), kFrames, nullptr);
    ClassicHistory start = history;
    classicSections(KernelPath::plain, lanes, history, zeros.data(), bands.data(), kFrames);
    history = start;
    ClassicStats stats;
    for (auto _ : state) {
        for (std::size_t n = 0; n < kFrames; n += kBlock) {
            if (state.range(1) == 0)
                classicFrames(path, lanes, history, zeros.data() + 2 * n, out.data() + 2 * n, kBlock, &stats);
            else if (state.range(1) == 1)
                classicSections(path, lanes, history, zeros.data() + 2 * n, bands.data() + 4 * n, kBlock);
            else
                classicRemix(path, lanes, zeros.data() + 2 * n, bands.data() + 4 * n, middle.data() + 2 * n,
                             out.data() + 2 * n, kBlock, &stats);
        }
        benchmark::DoNotOptimize(out.data());
        history = start;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["plain"] = double(stats.middlePlain + stats.outputPlain) / double(state.iterations() * kFrames);
    state.counters["fused"] = double(stats.fusedFrames) / double(state.iterations() * kFrames);
}
BENCHMARK(BM_ClassicSilence)
    ->ArgsProduct({{int(KernelPath::plain), int(KernelPath::avx2)}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
