// The time-domain remover: band split by the two sections, middle bands remixed by the mix
// matrix and the gain; driven through its table, and end to end through zolt-classic.

#include "classic/classic_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/biquad.h"
#include "core/sample_stream.h"
#include "classic/classic_profile.h"
#include "core/wave_container.h"
#include "core/wave_sink.h"
#include "tests/test_support.h"

namespace {

// The engine set up onto out as the program's driver does it: its parameter line, the WAVE
// sink, and a flush of the output that has the engine hand over what it holds first.
void prepareClassic(WaveSink& wave, FrameSink& sink, OutputStream& out, const WaveFormat& format,
                    const RunSettings& settings)
{
    sink = attachWaveSink(wave, out, format);
    out.writePending = [](OutputStream&) { classicEngine.drain(); };
    classicProfile.printSettings(settings);
    classicEngine.prepare(format.sampleRate, sink, settings);
}

// ---------------------------------------------------------------------------------------------
// Driving the table directly. Float output keeps every output value as the engine rounded it.

WaveFormat floatFormat(std::uint32_t rate)
{
    WaveFormat f;
    f.formatTag = formatIeeeFloat;
    f.channels = 2;
    f.sampleRate = rate;
    f.byteRate = rate * 8;
    f.blockAlign = 8;
    f.bitsPerSample = 32;
    return f;
}

struct Settings {
    float lowpass = 200;
    float highpass = 8000;
    float invert = 0;
    float pan = 0;
    float gain = 0;
};

RunSettings runSettings(const Settings& s)
{
    RunSettings r;
    r.inputName = "in.wav";
    r.outputName = "out.wav";
    r.lowpass = s.lowpass;
    r.highpass = s.highpass;
    r.invert = s.invert;
    r.pan = s.pan;
    r.gain = s.gain;
    return r;
}

struct EngineRun {
    std::string console;  // what prepare printed
    std::vector<float> left, right;
    long fileBytes = 0;
};

// With piecesSeed, the frames go in through consumeFrames in pieces of random sizes, mixed
// with single frames.
EngineRun runEngine(const Settings& s, const std::vector<double>& left,
                    const std::vector<double>& right, std::uint32_t rate = 44100, unsigned piecesSeed = 0)
{
    EngineRun run;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return run;
    }
    auto out = std::make_unique<OutputStream>();
    attachOutput(*out, file);
    WaveFormat format = floatFormat(rate);
    RunSettings settings = runSettings(s);

    WaveSink wave;
    FrameSink sink;
    StdoutCapture capture;
    prepareClassic(wave, sink, *out, format, settings);
    run.console = capture.stop();
    if (piecesSeed == 0) {
        for (std::size_t i = 0; i < left.size(); ++i) classicEngine.consumeFrame(left[i], right[i]);
    } else {
        std::mt19937 random(piecesSeed);
        std::vector<double> frames;
        for (std::size_t done = 0; done < left.size();) {
            std::size_t n = std::min<std::size_t>(left.size() - done, random() % 3 ? random() % 700 : 1);
            if (n == 1) {
                classicEngine.consumeFrame(left[done], right[done]);
            } else {
                frames.clear();
                for (std::size_t i = done; i < done + n; ++i) frames.insert(frames.end(), {left[i], right[i]});
                classicEngine.consumeFrames(frames.data(), n);
            }
            done += n;
        }
    }
    classicEngine.finish();
    flushOutput(*out);

    std::fseek(file, 0, SEEK_END);
    run.fileBytes = std::ftell(file);
    std::vector<float> samples(std::size_t(run.fileBytes) / 4);
    std::fseek(file, 0, SEEK_SET);
    EXPECT_EQ(std::fread(samples.data(), 4, samples.size(), file), samples.size());
    std::fclose(file);
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        run.left.push_back(samples[i]);
        run.right.push_back(samples[i + 1]);
    }
    return run;
}

// The weights written out by hand, not derived from the settings.
struct Weights {
    float m00, m01, m10, m11;
    float linearGain;
};

constexpr float third = 0.333333343f;  // one third in single precision

// The output as the formulas read, in double precision, each section fed the raw input.
struct Reference {
    std::vector<double> left, right;
    std::vector<double> midLeft, midRight, bandLeft, bandRight;  // band = low + high
};

Reference referenceOutput(const Settings& s, const Weights& w, const std::vector<double>& left,
                          const std::vector<double>& right, std::uint32_t rate = 44100)
{
    BiquadCoeffs low = designLowPass(float(rate), s.lowpass);
    BiquadCoeffs high = designHighPass(float(rate), s.highpass);
    BiquadHistory lowL, lowR, highL, highR;
    Reference r;
    for (std::size_t i = 0; i < left.size(); ++i) {
        double lL = biquadStep(low, lowL, left[i]);
        double lR = biquadStep(low, lowR, right[i]);
        double hL = biquadStep(high, highL, left[i]);
        double hR = biquadStep(high, highR, right[i]);
        double midL = (left[i] - lL) - hL;
        double midR = (right[i] - lR) - hR;
        r.midLeft.push_back(midL);
        r.midRight.push_back(midR);
        r.bandLeft.push_back(lL + hL);
        r.bandRight.push_back(lR + hR);
        r.left.push_back((w.m00 * midL + w.m01 * midR) * w.linearGain + lL + hL);
        r.right.push_back((w.m10 * midL + w.m11 * midR) * w.linearGain + lR + hR);
    }
    return r;
}

std::vector<double> randomSignal(std::size_t count, double amplitude, unsigned seed, bool integers)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-amplitude, amplitude);
    std::vector<double> v(count);
    for (double& x : v) x = integers ? std::round(value(random)) : value(random);
    return v;
}

std::string parameterLine(const char* invert, const char* pan, const char* gain)
{
    return std::string("(i)Invert: ") + invert + " Vocal Pan: " + pan + " Gain: " + gain + " dB\n";
}

// ---------------------------------------------------------------------------------------------

struct MixCase {
    const char* name;
    float pan;
    float invert;
    float gain;
    const char* line;
    Weights weights;
};

class MixTable : public testing::TestWithParam<MixCase> {};

// One frame from zero histories with only the left, then only the right input set: each output
// is then one weight times that channel's middle band (plus its own bands), so every weight can
// be read back from the output.
TEST_P(MixTable, WeightsAndParameterLine)
{
    const MixCase& c = GetParam();
    Settings s;
    s.pan = c.pan;
    s.invert = c.invert;
    s.gain = c.gain;
    const Weights& w = c.weights;

    EngineRun leftOnly = runEngine(s, {1.0}, {0.0});
    EngineRun rightOnly = runEngine(s, {0.0}, {1.0});
    EXPECT_EQ(leftOnly.console, c.line);
    ASSERT_EQ(leftOnly.left.size(), 1u);
    ASSERT_EQ(rightOnly.left.size(), 1u);

    BiquadCoeffs low = designLowPass(44100, s.lowpass);
    BiquadCoeffs high = designHighPass(44100, s.highpass);
    double lowFirst = low.b0 / low.a0, highFirst = high.b0 / high.a0;
    double mid = (1 - lowFirst) - highFirst;  // middle band of a unit first sample, about 0.51
    double tolerance = 1e-6 * std::max(1.0f, w.linearGain);

    EXPECT_NEAR((leftOnly.left[0] - lowFirst - highFirst) / mid, w.m00 * w.linearGain, tolerance) << "mix[0][0]";
    EXPECT_NEAR(rightOnly.left[0] / mid, w.m01 * w.linearGain, tolerance) << "mix[0][1]";
    EXPECT_NEAR(leftOnly.right[0] / mid, w.m10 * w.linearGain, tolerance) << "mix[1][0]";
    EXPECT_NEAR((rightOnly.right[0] - lowFirst - highFirst) / mid, w.m11 * w.linearGain, tolerance) << "mix[1][1]";
}

INSTANTIATE_TEST_SUITE_P(
    Classic, MixTable,
    testing::Values(
        // Pan -50, 0 and 50, each with invert 0 and 1.
        MixCase{"PanMinus50Invert0", -50, 0, 0, "(i)Invert: Off Vocal Pan: -50.0 Gain: 0.0 dB\n", {1, -third, -1, third, 1}},
        MixCase{"PanMinus50Invert1", -50, 1, 0, "(i)Invert: On Vocal Pan: -50.0 Gain: 0.0 dB\n", {1, -third, 1, -third, 1}},
        MixCase{"Pan0Invert0", 0, 0, 0, "(i)Invert: Off Vocal Pan: 0.0 Gain: 0.0 dB\n", {1, -1, -1, 1, 1}},
        MixCase{"Pan0Invert1", 0, 1, 0, "(i)Invert: On Vocal Pan: 0.0 Gain: 0.0 dB\n", {1, -1, 1, -1, 1}},
        MixCase{"Pan50Invert0", 50, 0, 0, "(i)Invert: Off Vocal Pan: 50.0 Gain: 0.0 dB\n", {third, -1, -third, 1, 1}},
        MixCase{"Pan50Invert1", 50, 1, 0, "(i)Invert: On Vocal Pan: 50.0 Gain: 0.0 dB\n", {-third, 1, -third, 1, 1}},
        // Every invert but exactly 0 keeps the matrix as built; only exactly 1 prints On.
        MixCase{"Pan0Invert2", 0, 2, 0, "(i)Invert: Off Vocal Pan: 0.0 Gain: 0.0 dB\n", {1, -1, 1, -1, 1}},
        MixCase{"Pan0InvertHalf", 0, 0.5f, 0, "(i)Invert: Off Vocal Pan: 0.0 Gain: 0.0 dB\n", {1, -1, 1, -1, 1}},
        MixCase{"PanMinus50InvertMinus1", -50, -1, 0, "(i)Invert: Off Vocal Pan: -50.0 Gain: 0.0 dB\n", {1, -third, 1, -third, 1}},
        MixCase{"Pan50Invert2", 50, 2, 0, "(i)Invert: Off Vocal Pan: 50.0 Gain: 0.0 dB\n", {-third, 1, -third, 1, 1}},
        MixCase{"Pan0InvertJustAbove1", 0, 1.0000001f, 0, "(i)Invert: Off Vocal Pan: 0.0 Gain: 0.0 dB\n", {1, -1, 1, -1, 1}},
        // Negative zero equals 0: the row is negated.
        MixCase{"Pan0InvertNegativeZero", 0, -0.0f, 0, "(i)Invert: Off Vocal Pan: 0.0 Gain: 0.0 dB\n", {1, -1, -1, 1, 1}},
        // Further positions on both sides of the centre.
        MixCase{"PanMinus20Invert1", -20, 1, 0, "(i)Invert: On Vocal Pan: -20.0 Gain: 0.0 dB\n", {1, -0.666666687f, 1, -0.666666687f, 1}},
        MixCase{"Pan25Invert0", 25, 0, 0, "(i)Invert: Off Vocal Pan: 25.0 Gain: 0.0 dB\n", {0.6f, -1, -0.6f, 1, 1}},
        // The largest pan below 100 reaches position 100 in single precision: ratio 0.
        MixCase{"PanJustBelow100", 99.99999237f, 0, 0, "(i)Invert: Off Vocal Pan: 100.0 Gain: 0.0 dB\n", {0, -1, 0, 1, 1}},
        MixCase{"PanJustAboveMinus100", -99.99999237f, 0, 0, "(i)Invert: Off Vocal Pan: -100.0 Gain: 0.0 dB\n", {1, -3.8147e-8f, -1, 3.8147e-8f, 1}},
        // The gain scales the remixed middle band only.
        MixCase{"Gain20", 0, 0, 20, "(i)Invert: Off Vocal Pan: 0.0 Gain: 20.0 dB\n", {1, -1, -1, 1, 10}},
        MixCase{"GainMinus20", 0, 0, -20, "(i)Invert: Off Vocal Pan: 0.0 Gain: -20.0 dB\n", {1, -1, -1, 1, 0.100000001f}},
        MixCase{"Gain6Pan50Invert1", 50, 1, 6, "(i)Invert: On Vocal Pan: 50.0 Gain: 6.0 dB\n", {-third, 1, -third, 1, 1.99526238f}},
        MixCase{"Gain20PanMinus50Invert1", -50, 1, 20, "(i)Invert: On Vocal Pan: -50.0 Gain: 20.0 dB\n", {1, -third, 1, -third, 10}}),
    [](const testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

TEST(ClassicEngine, GainZeroLeavesTheMiddleBandExactlyUnscaled)
{
    // With a unit left sample and a silent right one, the right output at pan 0, invert 0 is
    // -midL times the gain and nothing else: exactly -midL at 0 dB.
    Settings s;
    EngineRun run = runEngine(s, {1.0}, {0.0});
    BiquadCoeffs low = designLowPass(44100, s.lowpass);
    BiquadCoeffs high = designHighPass(44100, s.highpass);
    BiquadHistory hl, hh;
    double lowL = biquadStep(low, hl, 1.0);
    double highL = biquadStep(high, hh, 1.0);
    double midL = double(((Extended)1.0 - lowL) - highL);
    ASSERT_EQ(run.right.size(), 1u);
    EXPECT_EQ(run.right[0], float(-midL));

    s.gain = 20;
    run = runEngine(s, {1.0}, {0.0});
    EXPECT_EQ(run.right[0], float(double(-(Extended)midL * 10)));
}

TEST(ClassicEngine, FirstFrameUsesTheLeadingQuotientsOfBothSections)
{
    // From zero histories each band is b0/a0 of its section times the input sample.
    Settings s;
    s.lowpass = 500;
    s.highpass = 5000;
    const double left = 0.75, right = -0.5;
    BiquadCoeffs low = designLowPass(48000, s.lowpass);
    BiquadCoeffs high = designHighPass(48000, s.highpass);
    double lowL = low.b0 / low.a0 * left, lowR = low.b0 / low.a0 * right;
    double highL = high.b0 / high.a0 * left, highR = high.b0 / high.a0 * right;
    double midL = left - lowL - highL, midR = right - lowR - highR;

    EngineRun run = runEngine(s, {left}, {right}, 48000);
    ASSERT_EQ(run.left.size(), 1u);
    EXPECT_FLOAT_EQ(run.left[0], float((midL - midR) + lowL + highL));
    EXPECT_FLOAT_EQ(run.right[0], float((midR - midL) + lowR + highR));

    s.pan = -50;
    s.invert = 1;
    s.gain = 20;
    run = runEngine(s, {left}, {right}, 48000);
    ASSERT_EQ(run.left.size(), 1u);
    EXPECT_FLOAT_EQ(run.left[0], float((midL - third * midR) * 10 + lowL + highL));
    EXPECT_FLOAT_EQ(run.right[0], float((midL - third * midR) * 10 + lowR + highR));
}

TEST(ClassicEngine, IdenticalChannelsCancelInTheMiddleBandAtAnyGain)
{
    // midL equals midR exactly, so the remixed band is exactly 0 whatever the gain, and each
    // output is its low band plus its high band.
    std::vector<double> signal = randomSignal(3000, 30000, 11, false);
    for (float gain : {-20.0f, -3.5f, 0.0f, 12.0f, 20.0f}) {
        Settings s;
        s.gain = gain;
        EngineRun run = runEngine(s, signal, signal);
        Reference ref = referenceOutput(s, {1, -1, -1, 1, 1}, signal, signal);
        ASSERT_EQ(run.left.size(), signal.size());
        int mismatches = 0;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            float band = float(ref.bandLeft[i]);
            if (std::fabs(run.left[i] - band) > 2e-7f * std::fabs(band) ||
                std::fabs(run.right[i] - band) > 2e-7f * std::fabs(band))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << "gain " << gain;
        // And the middle band is far from negligible in this signal.
        double largestMid = 0;
        for (double m : ref.midLeft) largestMid = std::max(largestMid, std::fabs(m));
        EXPECT_GT(largestMid, 10000);
    }
}

// Frames handed over in pieces of any size (blocks that fill in the middle of a piece, pieces
// of several blocks), mixed with single frames, come out as one frame at a time gives them,
// under the default mix and another.
TEST(ClassicEngine, FramesInPiecesMatchFrameByFrame)
{
    std::vector<double> left = randomSignal(20000, 20000, 41, true);
    std::vector<double> right = randomSignal(20000, 20000, 42, true);
    Settings other;
    other.pan = 30;
    other.gain = 3;
    for (const Settings& s : {Settings{}, other}) {
        EngineRun single = runEngine(s, left, right);
        EngineRun pieces = runEngine(s, left, right, 44100, 5);
        ASSERT_EQ(single.left.size(), left.size());
        EXPECT_TRUE(single.left == pieces.left && single.right == pieces.right);
    }
}

TEST(ClassicEngine, EveryFrameHandedOverIsWrittenWithoutFinish)
{
    // The driver does not call finish after the end-of-file error: whatever was consumed must
    // reach the file once the output is flushed, whatever the frame count.
    std::vector<double> left = randomSignal(1001, 20000, 31, true);
    std::vector<double> right = randomSignal(1001, 20000, 32, true);
    Settings s;
    EngineRun whole = runEngine(s, left, right);
    ASSERT_EQ(whole.left.size(), left.size());

    for (std::size_t count : {std::size_t(1), std::size_t(255), std::size_t(256), std::size_t(1001)}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        auto out = std::make_unique<OutputStream>();
        attachOutput(*out, file);
        WaveFormat format = floatFormat(44100);
        RunSettings settings = runSettings(s);
        WaveSink wave;
        FrameSink sink;
        StdoutCapture quiet;
        prepareClassic(wave, sink, *out, format, settings);
        quiet.stop();
        for (std::size_t i = 0; i < count; ++i) classicEngine.consumeFrame(left[i], right[i]);
        flushOutput(*out);
        std::fseek(file, 0, SEEK_END);
        EXPECT_EQ(std::ftell(file), long(count * 8)) << count << " frames";
        std::vector<float> samples(2 * count);
        std::fseek(file, 0, SEEK_SET);
        EXPECT_EQ(std::fread(samples.data(), 4, samples.size(), file), samples.size());
        std::fclose(file);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(samples[2 * i], whole.left[i]) << "frame " << i << " of " << count;
            ASSERT_EQ(samples[2 * i + 1], whole.right[i]) << "frame " << i << " of " << count;
        }
    }
}

TEST(ClassicEngine, SilentRightChannel)
{
    // Pan 0, invert 0, 0 dB: the left output is the left input again (midL + low + high), the
    // right output is -midL.
    std::vector<double> left = randomSignal(5000, 32767, 5, true);
    std::vector<double> right(left.size(), 0.0);
    Settings s;
    EngineRun run = runEngine(s, left, right);
    Reference ref = referenceOutput(s, {1, -1, -1, 1, 1}, left, right);
    ASSERT_EQ(run.left.size(), left.size());
    int leftMismatches = 0, rightMismatches = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (run.left[i] != float(left[i])) ++leftMismatches;
        if (std::fabs(run.right[i] + float(ref.midLeft[i])) > 1e-6 * 32767) ++rightMismatches;
    }
    EXPECT_EQ(leftMismatches, 0);
    EXPECT_EQ(rightMismatches, 0);
}

struct StreamCase {
    const char* name;
    Settings settings;
    Weights weights;
    std::uint32_t rate;
};

class ClassicStream : public testing::TestWithParam<StreamCase> {};

// Many frames of two unrelated channels against the formulas: catches a high-pass fed with the
// low-pass output, a history shared between the channels, swapped channels or sections.
TEST_P(ClassicStream, FollowsTheFormulasFrameByFrame)
{
    const StreamCase& c = GetParam();
    std::vector<double> left = randomSignal(6000, 1.0, 21, false);
    std::vector<double> right = randomSignal(6000, 1.0, 22, false);
    // A slow tone on top, so that the low band carries something too.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] += 0.8 * std::sin(i * 0.01);
        right[i] -= 0.5 * std::sin(i * 0.013 + 1);
    }
    EngineRun run = runEngine(c.settings, left, right, c.rate);
    Reference ref = referenceOutput(c.settings, c.weights, left, right, c.rate);
    ASSERT_EQ(run.left.size(), left.size());
    ASSERT_EQ(run.fileBytes, long(left.size() * 8));
    double worst = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        worst = std::max(worst, std::fabs(run.left[i] - ref.left[i]));
        worst = std::max(worst, std::fabs(run.right[i] - ref.right[i]));
    }
    EXPECT_LT(worst, 2e-6 * std::max(1.0f, c.weights.linearGain));
}

INSTANTIATE_TEST_SUITE_P(
    Classic, ClassicStream,
    testing::Values(StreamCase{"Defaults", {}, {1, -1, -1, 1, 1}, 44100},
                    StreamCase{"Pan0Invert1", {200, 8000, 1, 0, 0}, {1, -1, 1, -1, 1}, 44100},
                    StreamCase{"PanMinus50Gain20", {300, 5000, 0, -50, 20}, {1, -third, -1, third, 10}, 48000},
                    StreamCase{"Pan50Invert2GainMinus20", {1000, 3000, 2, 50, -20}, {-third, 1, -third, 1, 0.100000001f}, 22050},
                    StreamCase{"EqualCutoffs", {2000, 2000, 0, 0, 0}, {1, -1, -1, 1, 1}, 44100}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Every encoding: the output bytes against the reference values written by an encoder of the
// test's own (clip tests, then 8 and 24-bit after their offset, 16 and 32-bit truncated toward
// zero). Only values within a hair of a whole number, where the last bits of the arithmetic
// decide the integer, are left out.

struct Encoding {
    const char* name;
    std::uint16_t formatTag;
    std::uint16_t bits;
    double amplitude;  // of the random integer (or float) input
};

WaveFormat formatOf(const Encoding& e)
{
    WaveFormat f = floatFormat(44100);
    f.formatTag = e.formatTag;
    f.bitsPerSample = e.bits;
    f.blockAlign = std::uint16_t(e.bits / 8 * 2);
    f.byteRate = 44100u * f.blockAlign;
    return f;
}

// The sample's bytes and whether the value lies so close to a whole number that the integer it
// gives is up to the last bits.
std::string encodeSample(double v, const Encoding& e, bool& nearBoundary)
{
    nearBoundary = e.formatTag != formatIeeeFloat &&
                   std::fabs(v - std::round(v)) < 1e-6 + std::fabs(v) * 1e-12;
    return expectedSampleBytes(v, e.bits, e.formatTag);
}

class ClassicEncodings : public testing::TestWithParam<std::tuple<Encoding, float>> {};

TEST_P(ClassicEncodings, WriteTheReferenceValuesClippedAndConverted)
{
    const auto& [encoding, gain] = GetParam();
    const std::size_t frames = 3000;
    bool integers = encoding.formatTag == formatPcm;
    std::vector<double> left = randomSignal(frames, encoding.amplitude, 41, integers);
    std::vector<double> right = randomSignal(frames, encoding.amplitude, 42, integers);
    // Both clip tests meet their bounds exactly somewhere.
    left[10] = right[11] = encoding.amplitude;
    left[11] = right[10] = -encoding.amplitude;
    Settings s;
    s.gain = gain;
    Reference ref = referenceOutput(s, {1, -1, -1, 1, gain == 0 ? 1.0f : 10.0f}, left, right);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    auto out = std::make_unique<OutputStream>();
    attachOutput(*out, file);
    WaveFormat format = formatOf(encoding);
    RunSettings settings = runSettings(s);
    WaveSink wave;
    FrameSink sink;
    StdoutCapture quiet;
    prepareClassic(wave, sink, *out, format, settings);
    quiet.stop();
    for (std::size_t i = 0; i < frames; ++i) classicEngine.consumeFrame(left[i], right[i]);
    classicEngine.finish();
    flushOutput(*out);
    const std::size_t width = encoding.bits / 8;
    std::string bytes(frames * 2 * width, '\0');
    std::fseek(file, 0, SEEK_SET);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size() + 1, file), bytes.size());
    std::fclose(file);

    int mismatches = 0, compared = 0, clipped = 0;
    double limit = std::ldexp(1.0, encoding.bits - 1);
    for (std::size_t k = 0; k < 2 * frames; ++k) {
        double v = k % 2 == 0 ? ref.left[k / 2] : ref.right[k / 2];
        bool nearBoundary;
        std::string expected = encodeSample(v, encoding, nearBoundary);
        if (nearBoundary) continue;
        ++compared;
        if (integers && std::fabs(v) >= limit) ++clipped;
        if (bytes.compare(k * width, width, expected) != 0 && mismatches++ < 5)
            ADD_FAILURE() << "sample " << k << ": value " << v;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(compared, int(2 * frames * 9 / 10));
    if (integers) {
        EXPECT_GT(clipped, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classic, ClassicEncodings,
    testing::Combine(testing::Values(Encoding{"Pcm8", formatPcm, 8, 120},
                                     Encoding{"Pcm16", formatPcm, 16, 30000},
                                     Encoding{"Pcm24", formatPcm, 24, 8000000},
                                     Encoding{"Pcm32", formatPcm, 32, 2.1e9},
                                     Encoding{"Float32", formatIeeeFloat, 32, 1.5}),
                     testing::Values(0.0f, 20.0f)),
    [](const testing::TestParamInfo<std::tuple<Encoding, float>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 0 ? "Gain0" : "Gain20");
    });

// ---------------------------------------------------------------------------------------------
// End to end through zolt-classic; sox reads the output back where its samples matter.

// The samples of a 16-bit WAVE as sox reads them.
std::vector<std::int16_t> soxSamples16(const TempDir& dir, const std::string& name)
{
    std::string raw = dir.file(name + ".raw");
    RunResult r = runProgram("sox", {"sox", "-D", dir.file(name), "-t", "s16", raw});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "sox could not read " << name << ": " << r.err;
        return {};
    }
    std::string bytes = readFile(raw);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(get16At(bytes, 2 * i));
    return samples;
}

RunResult runClassic(const std::vector<std::string>& arguments)
{
    std::string program = std::string(ZOLT_BINARY_DIR) + "/zolt-classic";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(program, argv);
}

// 16-bit writing: clipped to the range, then truncated toward zero.
std::int16_t pcm16(double v)
{
    if (v >= 32767) return 32767;
    if (v <= -32768) return -32768;
    return std::int16_t(std::trunc(v));
}

std::vector<std::int16_t> testTone(std::size_t frames, double leftAmplitude, double rightAmplitude)
{
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        double t = double(i);
        samples.push_back(std::int16_t(std::lround(leftAmplitude * (0.6 * std::sin(t * 0.1425) +
                                                                    0.3 * std::sin(t * 0.0171) +
                                                                    0.1 * std::sin(t * 2.1)))));
        samples.push_back(std::int16_t(std::lround(rightAmplitude * std::sin(t * 0.0931 + 0.4))));
    }
    return samples;
}

TEST(ClassicEndToEnd, GainTwentyClipsOnlyInTheSampleWriter)
{
    TempDir dir;
    const std::size_t frames = 4410;
    std::vector<std::int16_t> input = testTone(frames, 9000, 0);
    writeFile(dir.file("in.wav"), stereo16Wave(input));

    RunResult r = runClassic({dir.file("in.wav"), dir.file("out.wav"), "200", "8000", "0", "0", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(parameterLine("Off", "0.0", "20.0")), std::string::npos) << r.out;

    std::string bytes = readFile(dir.file("out.wav"));
    ASSERT_EQ(bytes.size(), 44 + frames * 4);
    EXPECT_EQ(get32At(bytes, 40), frames * 4);
    EXPECT_EQ(get32At(bytes, 4), 36 + frames * 4);
    std::vector<std::int16_t> output = soxSamples16(dir, "out.wav");
    ASSERT_EQ(output.size(), frames * 2);

    std::vector<double> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = input[2 * i];
        right[i] = input[2 * i + 1];
    }
    Settings s;
    s.gain = 20;
    Reference ref = referenceOutput(s, {1, -1, -1, 1, 10}, left, right);
    int mismatches = 0, clippedHigh = 0, clippedLow = 0, beyond = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            double expected = ch == 0 ? ref.left[i] : ref.right[i];
            if (std::abs(output[2 * i + ch] - pcm16(expected)) > 1) ++mismatches;
            if (std::fabs(expected) > 32768) ++beyond;
            clippedHigh += output[2 * i + ch] == 32767;
            clippedLow += output[2 * i + ch] == -32768;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Ten times the middle band leaves the 16-bit range often, in both directions.
    EXPECT_GT(beyond, 1000);
    EXPECT_GT(clippedHigh, 300);
    EXPECT_GT(clippedLow, 300);
}

struct CutCase {
    const char* name;
    std::uint32_t claimedFrames;  // what the data chunk's size announces
    std::uint32_t fullFrames;     // whole frames the file really holds
    std::uint32_t extraBytes;     // bytes of one more frame that are there
};

class ClassicCutShort : public testing::TestWithParam<CutCase> {};

// The frame whose reads come up short is still handed over; the run ends at the start of the
// next one. Every handed-over frame has been written, under the sizes of the last patch, which
// the meter makes before the frame at which its value rises.
TEST_P(ClassicCutShort, OneOutputFramePerFrameHandedOver)
{
    const CutCase& c = GetParam();
    TempDir dir;
    std::vector<std::int16_t> input = testTone(c.claimedFrames, 12000, 7000);
    std::string full = stereo16Wave(input);
    ASSERT_EQ(full.size(), 44 + c.claimedFrames * 4);
    writeFile(dir.file("in.wav"), full.substr(0, 44 + c.fullFrames * 4 + c.extraBytes));

    RunResult r = runClassic({dir.file("in.wav"), dir.file("out.wav")});

    std::uint32_t handedOver = std::min(c.claimedFrames, c.fullFrames + 1);
    bool completes = handedOver == c.claimedFrames;
    std::uint32_t lastValue = 0, patchedFrames = 0;
    bool patched = false;
    for (std::uint32_t f = 1; f <= handedOver; ++f) {
        std::uint32_t value = std::uint32_t(std::uint64_t(f) * 20 / c.claimedFrames);
        if (value > lastValue) {
            lastValue = value;
            patchedFrames = f - 1;
            patched = true;
        }
    }
    std::uint32_t declared = completes ? c.claimedFrames * 4 : (patched ? patchedFrames * 4 : 0);

    if (completes) {
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("\n(i)Done processing file!\n"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.exitCode, 11) << r.out;
        EXPECT_NE(r.out.find("\nError(11): EOF(End of file) of input file detected.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Done processing"), std::string::npos) << r.out;
    }
    std::string out = readFile(dir.file("out.wav"));
    ASSERT_EQ(out.size(), 44 + handedOver * 4);
    EXPECT_EQ(get32At(out, 40), declared);
    EXPECT_EQ(get32At(out, 4), 36 + declared);

    // The frames that were there in full come out as the engine computes them.
    std::vector<double> left(c.fullFrames), right(c.fullFrames);
    for (std::uint32_t i = 0; i < c.fullFrames; ++i) {
        left[i] = input[2 * i];
        right[i] = input[2 * i + 1];
    }
    Reference ref = referenceOutput(Settings{}, {1, -1, -1, 1, 1}, left, right);
    int mismatches = 0;
    for (std::uint32_t i = 0; i < c.fullFrames; ++i) {
        int outL = std::int16_t(get16At(out, 44 + 4 * i));
        int outR = std::int16_t(get16At(out, 46 + 4 * i));
        if (std::abs(outL - pcm16(ref.left[i])) > 1 || std::abs(outR - pcm16(ref.right[i])) > 1) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Classic, ClassicCutShort,
    testing::Values(CutCase{"SixtyOfHundred", 100, 60, 0},
                    CutCase{"SixtyOfHundredAndHalfAFrame", 100, 60, 2},
                    CutCase{"NoFrameOfHundred", 100, 0, 0},
                    CutCase{"OneByteOfFirstFrame", 100, 0, 1},
                    CutCase{"ThreeOfSeven", 7, 3, 0},
                    CutCase{"LastFrameMissing", 100, 99, 0},
                    CutCase{"LastFrameHalfThere", 100, 99, 3},
                    CutCase{"LongFileCutEarly", 30000, 12345, 1}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
