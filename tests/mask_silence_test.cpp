// What the mask engine skips: frames whose input is all zeros, which need no transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mask/centre_estimate.h"
#include "mask/mask_engine.h"
#include "mask/silent_frame.h"

namespace {

// The memory a silent frame leaves is the memory the full test leaves on its spectrum of zeros.
TEST(MaskSilentFrame, MovesTheMemoryOnAsTheTestDoesOnZeros)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> power(0, 1e9f), cross(-1e9f, 1e9f);
    for (MaskCentreTest kind : {MaskCentreTest::likeness, MaskCentreTest::gentle}) {
        for (std::size_t n : {4096u, 16384u}) {
            const CentreTest test = centreTestAt(kind, 44100, n, n / 4);
            const std::size_t low = 1 + n / 200, high = n / 5;
            std::vector<float> a(n / 2), b(n / 2), c(n / 2), level(n / 2), mirror(n), estimate(n / 2);
            std::vector<double> sums(3 * centreSumLength(test, n));
            for (std::size_t k = 0; k < n / 2; ++k) {
                a[k] = power(random);
                b[k] = k % 7 == 0 ? 0.0f : power(random);
                c[k] = k % 5 == 0 ? -0.0f : cross(random);
            }
            CentreMemory full{a.data(), b.data(), c.data(), level.data(), sums.data(), mirror.data()};
            centreMemorySpan(test, n, low, high, full);
            std::vector<float> a2 = a, b2 = b, c2 = c;
            CentreMemory skipped = full;
            skipped.smoothA = a2.data();
            skipped.smoothB = b2.data();
            skipped.smoothCross = c2.data();
            const std::vector<float> zeros(2 * n, 0.0f);
            centreEstimates(test, full, reinterpret_cast<const float(*)[2]>(zeros.data()), n, low, high,
                            estimate.data());
            centreSilentFrame(test, skipped);
            for (std::size_t k = 0; k < n / 2; ++k) {
                ASSERT_EQ(a[k], a2[k]) << k;
                ASSERT_EQ(b[k], b2[k]) << k;
                ASSERT_EQ(c[k], c2[k]) << k;  // a zero's sign aside
            }
        }
    }
}


struct Collected {
    std::vector<double> frames;
};

void collect(void* context, const double* frames, std::size_t count)
{
    auto& c = *static_cast<Collected*>(context);
    c.frames.insert(c.frames.end(), frames, frames + 2 * count);
}

void run(const std::vector<double>& input, MaskCentreTest test, Collected& karaoke, Collected& vocals)
{
    FrameSink k{&karaoke, collect, nullptr}, v{&vocals, collect, nullptr};
    MaskSettings settings;
    settings.centreTest = test;
    MaskEngine* engine = createMaskEngine(44100, settings, &k, &v);
    ASSERT_NE(engine, nullptr);
    maskConsume(*engine, input.data(), input.size() / 2);
    maskFinish(*engine);
    destroyMaskEngine(engine);
}

std::vector<double> noise(std::size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<double> x(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double centre = sample(random);
        x[2 * i] = std::trunc(0.6 * centre + 0.4 * sample(random));
        x[2 * i + 1] = std::trunc(0.6 * centre + 0.4 * sample(random));
    }
    return x;
}

// Sound, then three frames of zeros, then sound again on a hop's boundary: the zeros no frame of
// sound reaches come back as they are, and where the test keeps no memory the sound after them comes out as from
// an engine that never saw what came before (every frame it shares with the first is silent).
TEST(MaskSilentFrame, ZerosBetweenSoundsComeBackAndLeaveNoTrace)
{
    const std::size_t n = maskFrameLength(44100), first = 5 * n / 4, gap = 3 * n, second = 30000;
    const std::vector<double> before = noise(first, 1), after = noise(second, 2);
    std::vector<double> input(before);
    input.resize(2 * (first + gap), 0.0);
    input.insert(input.end(), after.begin(), after.end());
    for (MaskCentreTest test : {MaskCentreTest::likeness, MaskCentreTest::phase}) {
        SCOPED_TRACE(int(test));
        Collected karaoke, vocals;
        run(input, test, karaoke, vocals);
        ASSERT_EQ(karaoke.frames.size(), input.size());
        for (std::size_t i = 2 * (first + n); i < 2 * (first + gap - n); ++i) {
            ASSERT_EQ(karaoke.frames[i], 0.0) << i;
            ASSERT_EQ(vocals.frames[i], 0.0) << i;
        }
        if (test != MaskCentreTest::phase) continue;
        Collected alone, aloneVocals;
        run(after, test, alone, aloneVocals);
        for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_EQ(karaoke.frames[2 * (first + gap) + i], alone.frames[i]) << i;
            ASSERT_EQ(vocals.frames[2 * (first + gap) + i], aloneVocals.frames[i]) << i;
        }
    }
}

}  // namespace
