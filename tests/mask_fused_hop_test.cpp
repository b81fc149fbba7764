// The mask engine's shorter way through a hop against its plain passes: the same bits for
// every kind of input a hop can hold and every set of outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "mask/mask_engine.h"
#include "mask/mask_engine_paths.h"

namespace {

struct Collected {
    std::vector<double> frames;
};

void collect(void* context, const double* frames, std::size_t count)
{
    auto& c = *static_cast<Collected*>(context);
    c.frames.insert(c.frames.end(), frames, frames + 2 * count);
}

struct Outputs {
    Collected karaoke, vocals;
};

// shorts: the input (whole numbers within 16 bits) handed over as 16-bit samples.
Outputs run(const std::vector<double>& input, const MaskSettings& settings, bool wantKaraoke, bool wantVocals,
            std::size_t chunk, bool plain, bool shorts = false)
{
    Outputs out;
    FrameSink karaoke{&out.karaoke, collect, nullptr};
    FrameSink vocals{&out.vocals, collect, nullptr};
    MaskEngine* engine =
        createMaskEngine(44100, settings, wantKaraoke ? &karaoke : nullptr, wantVocals ? &vocals : nullptr);
    EXPECT_NE(engine, nullptr);
    if (!engine) return out;
    maskUsePlainPasses(*engine, plain);
    const std::size_t frames = input.size() / 2;
    std::vector<short> samples(shorts ? input.size() : 0);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = short(input[i]);
    for (std::size_t at = 0; at < frames; at += chunk) {
        if (shorts)
            maskConsumeShorts(*engine, samples.data() + 2 * at, std::min(chunk, frames - at));
        else
            maskConsume(*engine, input.data() + 2 * at, std::min(chunk, frames - at));
    }
    maskFinish(*engine);
    destroyMaskEngine(engine);
    return out;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Music-like stereo: a shared part and a part of each side's own, as 16-bit values or not.
std::vector<double> music(std::size_t frames, bool integers, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<double> x(2 * frames);
    double centre = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        centre = 0.9 * centre + noise(random);
        const double l = centre + 0.5 * noise(random), r = centre + 0.4 * noise(random);
        x[2 * i] = integers ? std::clamp(std::round(l), -32768.0, 32767.0) : l / 3;
        x[2 * i + 1] = integers ? std::clamp(std::round(r), -32768.0, 32767.0) : r / 3;
    }
    return x;
}

}  // namespace

TEST(MaskFusedHop, SameBitsAsThePlainPasses)
{
    const std::size_t frames = 90000;  // about 22 hops, the last one partial
    std::vector<std::vector<double>> inputs;
    inputs.push_back(music(frames, true, 1));   // every hop held as floats
    inputs.push_back(music(frames, false, 2));  // every hop held in doubles
    // Hops that turn to doubles part-way: one sample that no float holds, a NaN, an infinity,
    // each in a hop that started as floats; and silence before the music.
    std::vector<double> mixed = music(frames, true, 3);
    mixed[2 * 5000 + 1] += 0.1;
    mixed[2 * 23000] = std::numeric_limits<double>::quiet_NaN();
    mixed[2 * 41000 + 1] = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < 2 * 30000; ++i) mixed[2 * 50000 + i] = i % 2 ? -0.0 : 0.0;
    inputs.push_back(mixed);

    struct Outputs {
        bool karaoke, vocals;
        float width;
    };
    const Outputs sets[] = {{true, false, 0}, {true, true, 0}, {true, true, 45}, {false, true, 0}};
    for (std::size_t in = 0; in < inputs.size(); ++in)
        for (const Outputs& o : sets)
            for (std::size_t chunk : {std::size_t(1000), std::size_t(4096), std::size_t(777)}) {
                MaskSettings settings;
                settings.widthDegrees = o.width;
                const auto fast = run(inputs[in], settings, o.karaoke, o.vocals, chunk, false);
                const auto plain = run(inputs[in], settings, o.karaoke, o.vocals, chunk, true);
                SCOPED_TRACE(testing::Message() << "input " << in << ", karaoke " << o.karaoke << ", vocals "
                                                << o.vocals << ", width " << o.width << ", chunk " << chunk);
                EXPECT_EQ(fast.karaoke.frames.size(), o.karaoke ? 2 * frames : 0);
                EXPECT_TRUE(sameBits(fast.karaoke.frames, plain.karaoke.frames));
                EXPECT_TRUE(sameBits(fast.vocals.frames, plain.vocals.frames));
            }
}

TEST(MaskFusedHop, ShortsAsTheirValues)
{
    std::vector<double> input = music(70000, true, 4);
    for (std::size_t i = 2 * 20000; i < 2 * 40000; ++i) input[i] = 0;  // silent frames among them
    input[2 * 100] = -32768;
    input[2 * 101 + 1] = 32767;
    for (bool plain : {false, true})
        for (std::size_t chunk : {std::size_t(1000), std::size_t(4096)}) {
            const auto fromShorts = run(input, {}, true, true, chunk, plain, true);
            const auto fromDoubles = run(input, {}, true, true, chunk, true);
            SCOPED_TRACE(testing::Message() << "plain " << plain << ", chunk " << chunk);
            EXPECT_EQ(fromShorts.karaoke.frames.size(), input.size());
            EXPECT_TRUE(sameBits(fromShorts.karaoke.frames, fromDoubles.karaoke.frames));
            EXPECT_TRUE(sameBits(fromShorts.vocals.frames, fromDoubles.vocals.frames));
        }
}
