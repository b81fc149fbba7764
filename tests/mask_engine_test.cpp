// The mask engine through its interface: what it removes, what it must leave alone exactly,
// and that its output lines up frame for frame with its input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "mask/centre_gain.h"
#include "mask/mask_engine.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr MaskCentreTest allTests[] = {MaskCentreTest::likeness, MaskCentreTest::gentle, MaskCentreTest::phase};

struct Collected {
    std::vector<double> frames;  // interleaved L R
    int blocks = 0;
};

void collect(void* context, const double* frames, std::size_t count)
{
    auto& c = *static_cast<Collected*>(context);
    c.frames.insert(c.frames.end(), frames, frames + 2 * count);
}

void countBlock(void* context) { ++static_cast<Collected*>(context)->blocks; }

struct Outputs {
    Collected karaoke, vocals;
};

// Runs the engine over interleaved input, handing it chunk frames at a time.
Outputs run(const std::vector<double>& input, MaskSettings settings = {}, std::uint32_t rate = 44100,
            std::size_t chunk = 1000, bool wantVocals = true)
{
    Outputs out;
    FrameSink karaoke{&out.karaoke, collect, countBlock};
    FrameSink vocals{&out.vocals, collect, countBlock};
    MaskEngine* engine = createMaskEngine(rate, settings, &karaoke, wantVocals ? &vocals : nullptr);
    EXPECT_NE(engine, nullptr);
    const std::size_t frames = input.size() / 2;
    for (std::size_t at = 0; at < frames; at += chunk)
        maskConsume(*engine, input.data() + 2 * at, std::min(chunk, frames - at));
    maskFinish(*engine);
    destroyMaskEngine(engine);
    return out;
}

// Sum of tones of the given frequencies (Hz) at amplitude 1000, the same in both channels when
// right is 1, scaled by right in the right channel.
std::vector<double> tones(std::size_t frames, std::initializer_list<double> hz, double right = 1,
                          std::uint32_t rate = 44100)
{
    std::vector<double> x(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double v = 0;
        int k = 0;
        for (double f : hz) v += 1000 * std::sin(2 * pi * f * double(n) / rate + 0.7 * k++);
        x[2 * n] = v;
        x[2 * n + 1] = right * v;
    }
    return x;
}

// A deterministic noise of amplitude up to 20000.
std::vector<double> noise(std::size_t frames, double leftGain, double rightGain)
{
    std::vector<double> x(2 * frames);
    std::uint32_t state = 99;
    for (std::size_t n = 0; n < frames; ++n) {
        state = state * 1664525u + 1013904223u;
        double v = (double(state >> 8) / 8388608.0 - 1) * 20000;
        x[2 * n] = std::round(leftGain * v);
        x[2 * n + 1] = std::round(rightGain * v);
    }
    return x;
}

// Energy of a - b over energy of reference, in dB, over frames [from, to).
double relativeError(const std::vector<double>& a, const std::vector<double>& b,
                     const std::vector<double>& reference, std::size_t from, std::size_t to)
{
    double error = 0, energy = 0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) {
        error += (a[i] - b[i]) * (a[i] - b[i]);
        energy += reference[i] * reference[i];
    }
    return 10 * std::log10(error / energy + 1e-300);
}

TEST(MaskEngine, PureCentreInsideTheBandIsGoneAndOutsideItPasses)
{
    // Errors relative to the input, away from the ends (where the tones start and stop
    // within a frame). Tones below the band leak into its lowest bins through the windows'
    // sidelobes, and that leak is removed with the band: about -90 dB of them.
    struct Case {
        std::initializer_list<double> hz;
        bool inside;
        double bound;  // dB
    };
    const Case cases[] = {
        {{313.3, 1000, 2718.2, 7000}, true, -110},
        {{1000}, true, -130},
        {{9000, 15000}, false, -130},
        {{60, 100, 9000, 15000}, false, -85},
    };
    const std::size_t frames = 200000, from = 40000, to = frames - 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << *c.hz.begin() << " Hz ...");
        const std::vector<double> input = tones(frames, c.hz);
        const Outputs out = run(input);
        ASSERT_EQ(out.karaoke.frames.size(), input.size());
        const std::vector<double> none(input.size(), 0.0);
        const std::vector<double>& kept = c.inside ? none : input;
        const std::vector<double>& removed = c.inside ? input : none;
        EXPECT_LT(relativeError(out.karaoke.frames, kept, input, from, to), c.bound);
        EXPECT_LT(relativeError(out.vocals.frames, removed, input, from, to), c.bound);
    }
}

TEST(MaskEngine, WhatNothingIsRemovedFromComesBackExactly)
{
    const std::size_t frames = 30000;
    struct Case {
        const char* name;
        std::vector<double> input;
        MaskSettings settings;
        bool exact;
    };
    MaskSettings none;
    none.strength = 0;
    const Case cases[] = {
        {"left only", noise(frames, 1, 0), {}, false},
        {"right only", noise(frames, 0, 1), {}, false},
        {"opposite phase", noise(frames, 1, -1), {}, false},
        {"silence", std::vector<double>(2 * frames, 0.0), {}, true},
        {"strength 0 on a centre", noise(frames, 1, 1), none, true},
        {"strength 0 on a mix", noise(frames, 1, 0.5), none, true},
    };
    for (const MaskCentreTest test : allTests)
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", centre test " << int(test));
        MaskSettings settings = c.settings;
        settings.centreTest = test;
        const Outputs out = run(c.input, settings);
        ASSERT_EQ(out.karaoke.frames.size(), c.input.size());
        ASSERT_EQ(out.vocals.frames.size(), c.input.size());
        // A lone channel meets the other as the rounding residue of the two channels' shared
        // transform, so psi is near 1e-7 instead of 0: far less than half a step of the
        // (integer) input goes, and the rounded output is the input. Silence and strength 0
        // come back exactly.
        const double tolerance = c.exact ? 0 : 0.01;
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            ASSERT_NEAR(out.karaoke.frames[i], c.input[i], tolerance) << i;
            ASSERT_EQ(std::nearbyint(out.karaoke.frames[i]), c.input[i]) << i;
            ASSERT_NEAR(out.vocals.frames[i], 0, tolerance) << i;
        }
    }
}

TEST(MaskEngine, ANegatedInputGivesTheExactNegativeOutputs)
{
    const std::vector<double> input = noise(50000, 1, 0.7);
    std::vector<double> negated(input);
    for (double& v : negated) v = -v;
    const Outputs out = run(input), neg = run(negated);
    ASSERT_EQ(out.karaoke.frames.size(), neg.karaoke.frames.size());
    for (std::size_t i = 0; i < out.karaoke.frames.size(); ++i) {
        ASSERT_EQ(neg.karaoke.frames[i], -out.karaoke.frames[i]) << i;
        ASSERT_EQ(neg.vocals.frames[i], -out.vocals.frames[i]) << i;
    }
}

TEST(MaskEngine, HandsOutAsManyFramesAsItTookWhateverTheChunks)
{
    const std::vector<double> input = noise(70000, 1, 0.9);
    const Outputs whole = run(input, {}, 44100, 70000);
    for (std::size_t frames : {0u, 1u, 4095u, 4096u, 4097u, 12288u, 16384u, 16385u, 70000u}) {
        for (std::size_t chunk : {1u, 333u, 4096u, 70000u}) {
            SCOPED_TRACE(testing::Message() << frames << " frames in chunks of " << chunk);
            const std::vector<double> part(input.begin(), input.begin() + 2 * frames);
            const Outputs out = run(part, {}, 44100, chunk);
            ASSERT_EQ(out.karaoke.frames.size(), 2 * frames);
            ASSERT_EQ(out.vocals.frames.size(), 2 * frames);
            if (frames == 70000) {
                EXPECT_EQ(out.karaoke.frames, whole.karaoke.frames);
                EXPECT_EQ(out.vocals.frames, whole.vocals.frames);
            }
        }
    }
    // One block per hop that held output frames.
    EXPECT_EQ(whole.karaoke.blocks, int((70000 + 4095) / 4096));
}

TEST(MaskEngine, EnginesOnSeveralThreadsGiveTheBytesOfOneAlone)
{
    // Plans are made under the planner's lock; nothing else is shared between engines.
    const std::vector<double> input = noise(50000, 1, 0.8);
    const Outputs alone = run(input);
    Outputs each[4];
    std::vector<std::thread> threads;
    for (Outputs& o : each) threads.emplace_back([&o, &input] { o = run(input); });
    for (std::thread& t : threads) t.join();
    for (const Outputs& o : each) {
        EXPECT_EQ(o.karaoke.frames, alone.karaoke.frames);
        EXPECT_EQ(o.vocals.frames, alone.vocals.frames);
    }
}

TEST(MaskEngine, OutputFrameNBelongsToInputFrameN)
{
    // A centre click train in the band comes out in the stem where it went in; the karaoke
    // output and the stem of the full width add up to the input.
    const std::size_t frames = 60000;
    std::vector<double> input(2 * frames, 0.0);
    for (std::size_t n = 0; n < frames; ++n) {
        const double v = 3000 * std::sin(2 * pi * 1500 * double(n) / 44100) *
                         std::exp(-std::pow((double(n % 10000) - 5000) / 300.0, 2));
        input[2 * n] = input[2 * n + 1] = v;
    }
    MaskSettings full;
    full.widthDegrees = 45;
    const Outputs out = run(input, full);
    EXPECT_LT(relativeError(out.vocals.frames, input, input, 0, frames), -80);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(out.karaoke.frames[i] + out.vocals.frames[i], input[i], 1e-9) << i;
}

TEST(MaskEngine, AnOffCentreVoiceIsTakenFromEachChannel)
{
    // Right at 0.85 of the left: psi = 0.987. The in-phase test takes 98.7% of each channel's
    // own bin; to the likeness test a steady part that close to the centre is centre whole.
    const std::size_t frames = 100000;
    const std::vector<double> input = tones(frames, {500, 1200}, 0.85);
    const double psi = 2 * 0.85 / (1 + 0.85 * 0.85);
    for (auto [test, kept] : {std::pair{MaskCentreTest::phase, 1 - psi}, std::pair{MaskCentreTest::likeness, 0.0}}) {
        SCOPED_TRACE(int(test));
        MaskSettings settings;
        settings.centreTest = test;
        const Outputs out = run(input, settings);
        std::vector<double> expected(input);
        for (double& v : expected) v *= kept;
        EXPECT_LT(relativeError(out.karaoke.frames, expected, input, 30000, frames - 30000), -90);
    }
}

TEST(MaskEngine, TheStemKeepsOnlyBinsInsideItsWidth)
{
    // A source 30 degrees off centre is removed in part from the karaoke output but lies
    // outside the default stem (25 degrees); inside a 40-degree stem it is the stem.
    const std::size_t frames = 60000;
    const double p = (45.0 - 30.0) * pi / 180;
    std::vector<double> input = tones(frames, {700}, std::tan(p));
    const Outputs narrow = run(input, {});
    MaskSettings wide;
    wide.widthDegrees = 40;
    const Outputs broad = run(input, wide);
    double narrowEnergy = 0, broadEnergy = 0;
    for (std::size_t i = 40000; i < 80000; ++i) {
        narrowEnergy += narrow.vocals.frames[i] * narrow.vocals.frames[i];
        broadEnergy += broad.vocals.frames[i] * broad.vocals.frames[i];
    }
    EXPECT_LT(narrowEnergy, 1e-9 * broadEnergy);
    EXPECT_GT(broadEnergy, 1e6);
    EXPECT_NEAR(panLikeness(30), 0.5, 1e-6);
    EXPECT_EQ(panLikeness(45) < 1e-6f, true);
}

TEST(MaskEngine, ANonFiniteSampleStaysInItsOwnSample)
{
    // Float files can hold NaN and infinities; the estimate takes them as silence.
    std::vector<double> input = noise(40000, 0.6, 0.6);
    for (double& v : input) v /= 32768;
    input[2 * 20000] = std::nan("");
    input[2 * 25000 + 1] = INFINITY;
    const Outputs out = run(input);
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (i == 2 * 20000 || i == 2 * 25000 + 1) continue;
        ASSERT_TRUE(std::isfinite(out.karaoke.frames[i])) << i;
        ASSERT_TRUE(std::isfinite(out.vocals.frames[i])) << i;
    }
    EXPECT_TRUE(std::isnan(out.karaoke.frames[2 * 20000]));
    EXPECT_EQ(out.karaoke.frames[2 * 25000 + 1], INFINITY);
}

// Energy of x over frames [from, to), both channels.
double energy(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double e = 0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) e += x[i] * x[i];
    return e;
}

TEST(MaskEngine, APartPannedHalfwayLosesLessToTheLikenessTests)
{
    // 22.5 degrees off centre (constant power): psi = cos 45 = 0.71, so the in-phase test
    // takes 71% of it (-10.7 dB left); to the likeness tests it is no centre on average, and
    // their exponents leave the levels' own test little of it.
    const std::size_t frames = 80000;
    const std::vector<double> input = tones(frames, {440, 1250, 3100}, std::tan(22.5 * pi / 180));
    struct Case {
        MaskCentreTest test;
        double least, most;  // dB of the input left in the karaoke output
    };
    const Case cases[] = {
        {MaskCentreTest::phase, -11.5, -10},
        {MaskCentreTest::likeness, -3, 0},
        {MaskCentreTest::gentle, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.test));
        MaskSettings settings;
        settings.centreTest = c.test;
        const Outputs out = run(input, settings);
        const double left = 10 * std::log10(energy(out.karaoke.frames, 30000, 60000) / energy(input, 30000, 60000));
        EXPECT_GT(left, c.least);
        EXPECT_LT(left, c.most);
    }
}

TEST(MaskEngine, ACentreWithADecorrelatedTailIsRemoved)
{
    // A steady centre of three tones and, as loud in each channel but out of step between
    // them, a dense tail: components every 9 Hz from 500 to 2500 Hz with phases of their own
    // in each channel, as a stereo reverb's are; 8 dB below the centre. Per bin the channels
    // are neither in phase nor equally loud; on average over neighbouring bins they are.
    const std::size_t frames = 90000;
    std::vector<double> centre = tones(frames, {620, 1330, 2210}), input(centre);
    std::vector<double> tail(input.size(), 0.0);
    std::uint32_t state = 7;
    auto phase = [&] {
        state = state * 1664525u + 1013904223u;
        return 2 * pi * double(state >> 8) / 16777216.0;
    };
    for (double hz = 500; hz < 2500; hz += 9) {
        const double left = phase(), right = phase(), w = 2 * pi * hz / 44100;
        for (std::size_t n = 0; n < frames; ++n) {
            tail[2 * n] += std::sin(w * double(n) + left);
            tail[2 * n + 1] += std::sin(w * double(n) + right);
        }
    }
    const double scale = std::sqrt(energy(centre, 0, frames) / energy(tail, 0, frames) * std::pow(10, -0.8));
    for (std::size_t i = 0; i < input.size(); ++i) {
        tail[i] *= scale;
        input[i] += tail[i];
    }
    // How much of a part is left in the output: its projection energy, output over input,
    // away from the ends (the part is orthogonal to the other one there).
    auto left = [&](const std::vector<double>& out, const std::vector<double>& part) {
        double kept = 0, was = 0;
        for (int c = 0; c < 2; ++c) {
            double cross = 0, self = 0;
            for (std::size_t n = 40000; n < 80000; ++n) {
                cross += out[2 * n + std::size_t(c)] * part[2 * n + std::size_t(c)];
                self += part[2 * n + std::size_t(c)] * part[2 * n + std::size_t(c)];
            }
            kept += cross * cross / self;
            was += self;
        }
        return 10 * std::log10(kept / was);
    };
    struct Case {
        MaskCentreTest test;
        double centreMost, tailLeast, tailMost;  // dB left of each part
    };
    for (const Case& c : {Case{MaskCentreTest::likeness, -40, -100, -15}, Case{MaskCentreTest::phase, -40, -6, 0}}) {
        SCOPED_TRACE(int(c.test));
        MaskSettings settings;
        settings.centreTest = c.test;
        const Outputs out = run(input, settings);
        EXPECT_LT(left(out.karaoke.frames, centre), c.centreMost);
        EXPECT_GT(left(out.karaoke.frames, tail), c.tailLeast);
        EXPECT_LT(left(out.karaoke.frames, tail), c.tailMost);
    }
}

TEST(MaskEngine, TheGainsOfAFrameNeverDependOnLaterInput)
{
    // Two inputs alike up to frame `change`, then a loud centre in one and a loud side part
    // in the other. Every output sample whose frames all end before the change is the same
    // bit for bit; the frames that reach past it differ.
    const std::size_t frames = 120000, change = 70000, n = maskFrameLength(44100);
    const std::vector<double> common = noise(frames, 1, 0.8);
    std::vector<double> a(common), b(common);
    const std::vector<double> centre = noise(frames, 1, 1), side = noise(frames, 1, 0);
    for (std::size_t i = 2 * change; i < 2 * frames; ++i) {
        a[i] += 0.5 * centre[i];
        b[i] += 0.5 * side[i];
    }
    for (const MaskCentreTest test : allTests) {
        SCOPED_TRACE(int(test));
        MaskSettings settings;
        settings.centreTest = test;
        const Outputs outA = run(a, settings), outB = run(b, settings);
        const std::size_t settled = 2 * (change - n + 1);
        for (std::size_t i = 0; i < settled; ++i) {
            ASSERT_EQ(outA.karaoke.frames[i], outB.karaoke.frames[i]) << i / 2;
            ASSERT_EQ(outA.vocals.frames[i], outB.vocals.frames[i]) << i / 2;
        }
        EXPECT_NE(outA.karaoke.frames[2 * change - 2], outB.karaoke.frames[2 * change - 2]);
    }
}

TEST(MaskEngine, FrameLengthFollowsTheRate)
{
    EXPECT_EQ(maskFrameLength(44100), 16384u);
    EXPECT_EQ(maskFrameLength(48000), 16384u);
    EXPECT_EQ(maskFrameLength(88200), 32768u);
    EXPECT_EQ(maskFrameLength(96000), 32768u);
    EXPECT_EQ(maskFrameLength(22050), 8192u);
    EXPECT_EQ(createMaskEngine(0, {}, nullptr, nullptr), nullptr);
    // A band beyond half the rate leaves nothing to remove (the front end refuses it first).
    MaskSettings beyond;
    beyond.lowHz = 30000;
    beyond.highHz = 40000;
    const std::vector<double> centre = tones(20000, {1000});
    EXPECT_EQ(run(centre, beyond).karaoke.frames, centre);
    // At 96 kHz the engine runs on its longer frames just as well.
    const std::vector<double> input = tones(120000, {1000}, 1, 96000);
    const Outputs out = run(input, {}, 96000);
    ASSERT_EQ(out.karaoke.frames.size(), input.size());
    EXPECT_LT(relativeError(out.vocals.frames, input, input, 50000, 70000), -100);
}

}  // namespace

namespace {

TEST(MaskEngine, ShortFramesRemoveTheCentreAndOddLengthsAreRefused)
{
    EXPECT_EQ(maskLowLatencyFrameLength(44100), 4096u);
    EXPECT_EQ(maskLowLatencyFrameLength(96000), 8192u);
    MaskSettings low;
    low.frameLength = 4096;
    const std::vector<double> input = tones(100000, {313.3, 1000, 2718.2, 7000});
    const Outputs out = run(input, low, 44100, 777);
    ASSERT_EQ(out.karaoke.frames.size(), input.size());
    EXPECT_LT(relativeError(out.karaoke.frames, std::vector<double>(input.size(), 0.0), input, 10000, 90000), -70);
    for (std::size_t n : {128u, 1000u, 4095u, 1u << 19}) {
        MaskSettings odd;
        odd.frameLength = n;
        EXPECT_EQ(createMaskEngine(44100, odd, nullptr, nullptr), nullptr) << n;
    }
}

// Frame by frame, as a live host hands them over: output frame i is out once frame i + delay
// is in, and no sooner for some i (the delay is the least a host can take).
TEST(MaskEngine, TheStreamDelayIsTheLongestAnOutputWaits)
{
    for (std::size_t length : {std::size_t(0), std::size_t(4096)}) {
        SCOPED_TRACE(length);
        MaskSettings settings;
        settings.frameLength = length;
        Collected got;
        FrameSink sink{&got, collect, nullptr};
        MaskEngine* e = createMaskEngine(44100, settings, &sink, nullptr);
        ASSERT_NE(e, nullptr);
        const std::size_t delay = maskStreamDelay(*e);
        EXPECT_EQ(delay, maskEngineFrameLength(*e) - 1);
        const std::vector<double> input = noise(3 * maskEngineFrameLength(*e), 1, 0.5);
        bool tight = false;
        for (std::size_t m = 1; 2 * m <= input.size(); ++m) {
            maskConsume(*e, input.data() + 2 * (m - 1), 1);
            const std::size_t out = got.frames.size() / 2;
            ASSERT_GE(out + delay, m) << m;
            tight = tight || out + delay == m;
        }
        EXPECT_TRUE(tight);
        destroyMaskEngine(e);
    }
}

// A changed setting holds from the next frame on, and a reset engine is a new one.
TEST(MaskEngine, SettingsChangeBetweenFramesAndResetStartsAfresh)
{
    const std::vector<double> input = tones(120000, {1000});
    Collected got;
    FrameSink sink{&got, collect, nullptr};
    MaskEngine* e = createMaskEngine(44100, {}, &sink, nullptr);
    ASSERT_NE(e, nullptr);
    maskConsume(*e, input.data(), 60000);
    MaskSettings off;
    off.strength = 0;
    off.lowHz = 2000;  // a band change as well: the bins that left it must hold nothing
    ASSERT_TRUE(maskChangeSettings(*e, 44100, off));
    maskConsume(*e, input.data() + 2 * 60000, 60000);
    maskFinish(*e);
    ASSERT_EQ(got.frames.size(), input.size());
    const std::vector<double> none(input.size(), 0.0);
    EXPECT_LT(relativeError(got.frames, none, input, 10000, 40000), -90);
    // Strength 0 removes nothing: once no frame of the old setting covers a sample, the output
    // is the input exactly.
    for (std::size_t i = 2 * (60000 + 16384); i < input.size(); ++i) ASSERT_EQ(got.frames[i], input[i]) << i;

    maskReset(*e);
    ASSERT_TRUE(maskChangeSettings(*e, 44100, {}));
    got.frames.clear();
    maskConsume(*e, input.data(), 120000);
    maskFinish(*e);
    EXPECT_EQ(got.frames, run(input, {}, 44100, 1000, false).karaoke.frames);
    destroyMaskEngine(e);
}

}  // namespace
