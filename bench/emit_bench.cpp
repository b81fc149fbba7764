// The spectral engine's emit loop (kernels/x86_64/emit_x87.h): the centre value, both sections, the
// two outputs and the overlap-add of one hop of positions, per position. The loop is bound by
// the x87 unit: the latency of each section's recursion and the throughput of its operations
// are both close to the time it takes.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "kernels/x86_64/emit_x87.h"

namespace {

constexpr int kHop = emitHop;

// One hop of a spectral run on noise at 16-bit levels: channels, common part and overlap.
struct Hop {
    std::vector<float> left, right, common, acc;
    std::vector<double> centre, bands, out;
    Hop()
        : left(kHop), right(kHop), common(4 * kHop), acc(3 * kHop), centre(2 + kHop, 0.0),
          bands(2 * (2 + kHop), 0.0), out(2 * kHop)
    {
        std::mt19937 random(7);
        std::normal_distribution<float> level(0, 3000);
        for (auto* v : {&left, &right, &common, &acc})
            for (float& x : *v) x = level(random);
    }
};

void BM_EmitRunX87(benchmark::State& state)
{
    Hop hop;
    EmitRun run;
    if (!setSectionPair(run.pair, designLowPass(44100, 200), designHighPass(44100, 8000))) {
        state.SkipWithError("designs without the pair form");
        return;
    }
    run.left = hop.left.data();
    run.right = hop.right.data();
    // The common values where the inverse transform leaves them (the frame's two halves at the
    // even places forward and at the odd places backward).
    run.commonFront = hop.common.data();
    run.commonBack = hop.common.data() + 4 * kHop - 1;
    run.acc = hop.acc.data();
    run.centre = hop.centre.data() + 2;
    run.bands = hop.bands.data() + 4;
    run.out = hop.out.data();
    // Every iteration starts from the same history. The overlap moves on at each, and from the
    // third on it holds the same sums of common values every time.
    for (auto _ : state) {
        emitRunX87(run, kHop);
        benchmark::DoNotOptimize(hop.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHop);
}
BENCHMARK(BM_EmitRunX87);

}  // namespace

// bench/section_chains_x87.S
extern "C" void zoltBenchSectionChains(const SectionPair* pair, const double* centre, double* bands,
                                       std::size_t count);

namespace {

// The floor under the emit loop: the two sections' recursions of the same hop on their own (the
// centre values formed beforehand), each step rounded to double through memory as in the loop.
void BM_SectionChainsX87(benchmark::State& state)
{
    Hop hop;
    SectionPair pair;
    if (!setSectionPair(pair, designLowPass(44100, 200), designHighPass(44100, 8000))) {
        state.SkipWithError("designs without the pair form");
        return;
    }
    for (int p = 0; p < kHop; ++p) hop.centre[2 + p] = double(hop.common[p]) + hop.acc[p];
    for (auto _ : state) {
        zoltBenchSectionChains(&pair, hop.centre.data() + 2, hop.bands.data() + 4, kHop);
        benchmark::DoNotOptimize(hop.bands.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHop);
}
BENCHMARK(BM_SectionChainsX87);

}  // namespace

BENCHMARK_MAIN();
