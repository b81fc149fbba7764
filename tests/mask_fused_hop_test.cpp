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

// How the input reaches the engine: as doubles, as 16-bit samples (whole numbers within 16
// bits) or as floats (values floats hold).
enum class Intake { doubles, shorts, floats };

Outputs run(const std::vector<double>& input, const MaskSettings& settings, bool wantKaraoke, bool wantVocals,
            std::size_t chunk, bool plain, Intake intake = Intake::doubles)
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
    std::vector<short> shorts(intake == Intake::shorts ? input.size() : 0);
    for (std::size_t i = 0; i < shorts.size(); ++i) shorts[i] = short(input[i]);
    std::vector<float> floats(intake == Intake::floats ? input.size() : 0);
    for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = float(input[i]);
    for (std::size_t at = 0; at < frames; at += chunk) {
        const std::size_t n = std::min(chunk, frames - at);
        if (intake == Intake::shorts) maskConsumeShorts(*engine, shorts.data() + 2 * at, n);
        else if (intake == Intake::floats) maskConsumeFloats(*engine, floats.data() + 2 * at, n);
        else maskConsume(*engine, input.data() + 2 * at, n);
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

TEST(MaskFusedHop, ShortsAndFloatsAsTheirValues)
{
    std::vector<double> input = music(70000, true, 4);
    for (std::size_t i = 2 * 20000; i < 2 * 40000; ++i) input[i] = 0;  // silent frames among them
    input[2 * 100] = -32768;
    input[2 * 101 + 1] = 32767;
    // Floats that are no whole numbers, and ones that are not finite part-way into hops.
    std::vector<double> floats = input;
    for (std::size_t i = 0; i < floats.size(); i += 3) floats[i] *= 0.25;
    floats[2 * 5000 + 1] = std::numeric_limits<double>::quiet_NaN();
    floats[2 * 9000] = std::numeric_limits<double>::infinity();
    floats[2 * 45000] = -std::numeric_limits<double>::infinity();
    for (bool plain : {false, true})
        for (std::size_t chunk : {std::size_t(1000), std::size_t(4096)})
            for (Intake intake : {Intake::shorts, Intake::floats}) {
                const std::vector<double>& x = intake == Intake::shorts ? input : floats;
                const auto taken = run(x, {}, true, true, chunk, plain, intake);
                const auto fromDoubles = run(x, {}, true, true, chunk, true);
                SCOPED_TRACE(testing::Message() << "plain " << plain << ", chunk " << chunk << ", floats "
                                                << (intake == Intake::floats));
                EXPECT_EQ(taken.karaoke.frames.size(), x.size());
                EXPECT_TRUE(sameBits(taken.karaoke.frames, fromDoubles.karaoke.frames));
                EXPECT_TRUE(sameBits(taken.vocals.frames, fromDoubles.vocals.frames));
            }
}
