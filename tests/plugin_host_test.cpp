// The LV2 plugin in a host of our own on lilv: the same output whatever the block sizes, any
// rate, settings that change mid-stream without a click, and a run() that allocates nothing
// and makes no system call.
#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "tests/lv2_test_host.h"

// Every allocation of the process counted while `counting` is set: operator new and, outside
// the sanitizer builds (whose runtime owns malloc), the C allocator itself, which the plugin's
// libraries (FFTW, the C++ library) would call.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void note()
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
// Out of line: the compiler is not to pair a new it inlined with the free inside.
[[gnu::noinline]] void* obtain(std::size_t n) noexcept
{
    note();
    return std::malloc(n ? n : 1);
}
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n)
{
    if (void* p = obtain(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return obtain(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return obtain(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

#ifndef ZOLT_SANITIZED
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n)
{
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n)
{
    note();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n)
{
    note();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
int posix_memalign(void** p, std::size_t alignment, std::size_t n)
{
    *p = memalign(alignment, n);
    return *p ? 0 : 12;  // ENOMEM
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

constexpr double pi = 3.14159265358979323846;

// A centre tone at 1 kHz (0.4), a 440 Hz tone in the left channel alone (0.2), a 2500 Hz tone
// in the right alone (0.1), and a little noise.
StereoSignal music(std::size_t frames, double rate)
{
    StereoSignal s{std::vector<float>(frames), std::vector<float>(frames)};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> hiss(-0.01f, 0.01f);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double centre = 0.4 * std::sin(2 * pi * 1000 * t);
        s.left[i] = float(centre + 0.2 * std::sin(2 * pi * 440 * t)) + hiss(random);
        s.right[i] = float(centre + 0.1 * std::sin(2 * pi * 2500 * t)) + hiss(random);
    }
    return s;
}

double power(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return sum / double(to - from);
}

TEST(PluginHost, TheOutputIsTheSameForEveryBlockSize)
{
    const StereoSignal in = music(3 * 44100, 44100);
    std::mt19937 random(11);
    std::vector<std::size_t> randomSizes;
    for (int i = 0; i < 400; ++i) randomSizes.push_back(std::uniform_int_distribution<std::size_t>(1, 8192)(random));
    for (float latency : {0.0f, 1.0f}) {
        SCOPED_TRACE(latency);
        const StereoSignal whole = runPlugin(in, 44100, {4096}, {{"latency_setting", latency}});
        EXPECT_GT(power(whole.left, 100000, in.left.size()), 0.01);
        for (const std::vector<std::size_t>& blocks :
             {std::vector<std::size_t>{1}, {7}, {64}, {8192}, {10000}, randomSizes}) {
            SCOPED_TRACE(blocks.size() == 1 ? blocks[0] : 0);
            const StereoSignal out = runPlugin(in, 44100, blocks, {{"latency_setting", latency}});
            ASSERT_TRUE(out.left == whole.left);
            ASSERT_TRUE(out.right == whole.right);
        }
        // In place, as hosts that hand the same buffers for input and output run it.
        StereoSignal buffers = in;
        Lv2TestHost host;
        ASSERT_TRUE(host.start(44100, {{"latency_setting", latency}})) << host.error;
        for (std::size_t at = 0; at < in.left.size(); at += 333)
            host.run(buffers, buffers, at, std::min<std::size_t>(333, in.left.size() - at));
        EXPECT_TRUE(buffers.left == whole.left);
        EXPECT_TRUE(buffers.right == whole.right);
    }
}

// Instances at the rates a host may run: the latency follows the rate's frames, and the centre
// goes while the sides stay.
TEST(PluginHost, EveryRateRemovesTheCentreAfterItsReportedLatency)
{
    const struct {
        double rate;
        float latency, lowLatency;
    } cases[] = {{22050, 8191, 2047}, {44100, 16383, 4095}, {48000, 16383, 4095},
                 {96000, 32767, 8191}, {192000, 65535, 16383}};
    for (const auto& c : cases) {
        for (bool low : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rate << (low ? " low" : ""));
            const std::size_t frames = std::size_t(2 * c.rate);
            const StereoSignal in = music(frames, c.rate);
            Lv2TestHost host;
            ASSERT_TRUE(host.start(c.rate, {{"latency_setting", low ? 1.0f : 0.0f}})) << host.error;
            StereoSignal out{std::vector<float>(frames), std::vector<float>(frames)};
            for (std::size_t at = 0; at < frames; at += 512) host.run(in, out, at, std::min<std::size_t>(512, frames - at));
            const std::size_t delay = std::size_t(host.latency());
            EXPECT_EQ(host.latency(), low ? c.lowLatency : c.latency);
            // The left tone alone (0.2, power 0.02) and the noise remain, the centre (power 0.08)
            // is gone: compared with the input over the same span, delayed.
            const std::size_t from = delay + 2 * delay + 1, to = frames;
            StereoSignal side = music(frames, c.rate);
            for (std::size_t i = 0; i < frames; ++i) side.left[i] = float(0.2 * std::sin(2 * pi * 440 * double(i) / c.rate));
            double error = 0;
            for (std::size_t i = from; i < to; ++i) {
                const double d = double(out.left[i]) - side.left[i - delay];
                error += d * d;
            }
            EXPECT_LT(10 * std::log10(error / double(to - from) / 0.08), -25);
        }
    }
}

// Each control changed in turn while the music plays, at block boundaries: the output never
// moves from one sample to the next by more than the input itself does, nor rises above it.
TEST(PluginHost, SettingsChangeMidStreamWithoutAJump)
{
    const double rate = 44100;
    const std::size_t frames = std::size_t(6 * rate);
    const StereoSignal in = music(frames, rate);
    double steepest = 0, loudest = 0;
    for (std::size_t i = 1; i < frames; ++i)
        for (const std::vector<float>* x : {&in.left, &in.right}) {
            steepest = std::max(steepest, std::fabs(double((*x)[i]) - (*x)[i - 1]));
            loudest = std::max(loudest, std::fabs(double((*x)[i])));
        }
    const struct {
        double at;  // seconds
        const char* symbol;
        float value;
    } changes[] = {{1.0, "output", 1},       {1.5, "strength", 0.3}, {2.0, "output", 0}, {2.5, "strength", 1},
                   {3.0, "low", 1500},       {3.5, "high", 1200},    {4.0, "exponent", 4}, {4.5, "output", 1},
                   {5.0, "centre_test", 2}, {5.5, "low", 20}};
    Lv2TestHost host;
    ASSERT_TRUE(host.start(rate)) << host.error;
    StereoSignal out{std::vector<float>(frames), std::vector<float>(frames)};
    std::size_t next = 0;
    for (std::size_t at = 0; at < frames; at += 300) {
        while (next < std::size(changes) && double(at) >= changes[next].at * rate) {
            host.setControl(changes[next].symbol, changes[next].value);
            ++next;
        }
        host.run(in, out, at, std::min<std::size_t>(300, frames - at));
    }
    for (std::size_t i = 1; i < frames; ++i)
        for (const std::vector<float>* y : {&out.left, &out.right}) {
            ASSERT_LE(std::fabs(double((*y)[i]) - (*y)[i - 1]), steepest) << i;
            ASSERT_LE(std::fabs(double((*y)[i])), loudest) << i;
        }
}

// Control values outside their ranges, as a careless host or automation may send them: the
// output stays finite and no louder than the input.
TEST(PluginHost, ControlsOutsideTheirRangesKeepTheOutputSound)
{
    const double rate = 44100;
    const std::size_t frames = std::size_t(2 * rate);
    const StereoSignal in = music(frames, rate);
    const float odd[] = {NAN, INFINITY, -INFINITY, -1e30f, 1e30f, 0};
    for (float value : odd) {
        SCOPED_TRACE(value);
        Lv2TestHost host;
        ASSERT_TRUE(host.start(rate, {{"latency_setting", value}})) << host.error;
        for (const char* symbol : {"low", "high", "strength", "exponent", "centre_test", "output"})
            host.setControl(symbol, value);
        StereoSignal out{std::vector<float>(frames), std::vector<float>(frames)};
        for (std::size_t at = 0; at < frames; at += 1000) host.run(in, out, at, std::min<std::size_t>(1000, frames - at));
        for (const std::vector<float>* y : {&out.left, &out.right})
            for (float v : *y) ASSERT_TRUE(std::fabs(v) <= 1) << v;
    }
}

// run() in a child process: first counted, then under the kernel's strict seccomp mode, where
// any system call but read, write and exit ends the process.
TEST(PluginHost, RunAllocatesNothingAndMakesNoSystemCall)
{
    const StereoSignal in = music(2 * 44100, 44100);
    StereoSignal out{std::vector<float>(in.left.size()), std::vector<float>(in.right.size())};
    Lv2TestHost host;
    ASSERT_TRUE(host.start(44100, {{"output", 1}})) << host.error;
    std::mt19937 random(3);
    auto runAll = [&] {
        for (std::size_t at = 0; at < in.left.size();) {
            std::size_t n = std::uniform_int_distribution<std::size_t>(1, 3000)(random);
            n = std::min(n, in.left.size() - at);
            host.setControl("strength", float(at % 7) / 7);
            host.setControl("output", float(at / 20000 % 2));
            host.setControl("low", 100 + float(at / 30000) * 100);
            host.run(in, out, at, n);
            at += n;
        }
    };
    allocations = 0;
#if defined(__x86_64__)
    const unsigned mode = _mm_getcsr();
#endif
    counting = true;
    runAll();
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
#if defined(__x86_64__)
    // Denormals are flushed inside run() only: the host's own mode comes back.
    EXPECT_EQ(_mm_getcsr(), mode);
#endif

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 3);
        runAll();
        syscall(SYS_exit, 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "strict seccomp is not allowed here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run() made a system call (the child ended with status " << status << ")";
}

}  // namespace
