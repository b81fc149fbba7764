// The quality bench's measure (zolt-demo-measure) on parts whose figures are known by
// construction: a voice left at a tenth, side parts and bass and highs kept as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

constexpr std::size_t frames = 88200;

const std::string measure = std::string(ZOLT_BINARY_DIR) + "/tools/zolt-demo-measure";

// Interleaved stereo of one part: left and right amplitude of a tone of hz, faded in and out
// over 0.2 s so that nothing of it spreads over other bands.
std::vector<double> part(double hz, double left, double right) { return fadedTone(hz, left, right, frames); }

std::string wave(const std::vector<double>& x)
{
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) samples[i] = std::int16_t(std::lround(x[i]));
    return stereo16Wave(samples);
}

std::vector<double> sum(std::initializer_list<const std::vector<double>*> parts, double voiceScale = 1)
{
    std::vector<double> x(2 * frames, 0.0);
    bool first = true;
    for (const std::vector<double>* p : parts) {
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += (first ? voiceScale : 1) * (*p)[i];
        first = false;
    }
    return x;
}

double figure(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(QualityMeasure, GivesTheFiguresOfKnownParts)
{
    TempDir dir;
    // The voice a little off centre, a side part on each channel, bass and highs centred.
    const std::vector<double> voice = part(1000, 8000, 6800), sides = part(2500, 5000, 0);
    const std::vector<double> bass = part(60, 6000, 6000), highs = part(12000, 3000, 3000);
    writeFile(dir.file("voice.wav"), wave(voice));
    writeFile(dir.file("sides.wav"), wave(sides));
    writeFile(dir.file("bass.wav"), wave(bass));
    writeFile(dir.file("highs.wav"), wave(highs));
    writeFile(dir.file("in.wav"), wave(sum({&voice, &sides, &bass, &highs})));
    writeFile(dir.file("out.wav"), wave(sum({&voice, &sides, &bass, &highs}, 0.1)));
    // The stem: the voice with an error 20 dB below it (a tone of its own, orthogonal to it).
    const std::vector<double> stemError = part(1500, 800, 680);
    writeFile(dir.file("stem.wav"), wave(sum({&voice, &stemError})));

    const RunResult r = runProgram(measure, {measure, "--parts", dir.file("sides.wav"), dir.file("bass.wav"),
                                             dir.file("highs.wav"), "--stem", dir.file("stem.wav"),
                                             dir.file("voice.wav"), dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(figure(r.out, "voice attenuation 200-8000 Hz: "), 20.0, 0.05) << r.out;
    EXPECT_NEAR(figure(r.out, "800-1600 "), 20.0, 0.05) << r.out;
    EXPECT_NEAR(figure(r.out, "bass: gain "), 0.0, 0.001) << r.out;
    // Both files are rounded to 16 bits on their own: about 100 dB for a bass at -15 dBFS.
    EXPECT_GT(figure(r.out, "bass: gain +0.000 dB, SDR "), 90) << r.out;
    EXPECT_NEAR(figure(r.out, "highs: gain "), 0.0, 0.001) << r.out;
    // The output less its projection onto the voice is the side parts to within 16-bit
    // rounding on the left; the right has no side part of its own there.
    EXPECT_GT(figure(r.out, "side instruments SDR: left "), 60) << r.out;
    EXPECT_NEAR(figure(r.out, "stem SDR against the voice in the band: "), 20.0, 0.05) << r.out;

    // The demo's form: one line with the drop.
    const RunResult line = runProgram(measure, {measure, dir.file("voice.wav"), dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(line.exitCode, 0) << line.err;
    EXPECT_NEAR(figure(line.out, "(drop "), 20.0, 0.05) << line.out;
}

TEST(QualityMeasure, RefusesWhatItCannotMeasure)
{
    TempDir dir;
    writeFile(dir.file("silent.wav"), wave(std::vector<double>(2 * frames, 0.0)));
    writeFile(dir.file("tone.wav"), wave(part(1000, 8000, 8000)));
    writeFile(dir.file("mono.wav"), riffWave(chunk("fmt ", fmtBody(1, 1, 44100, 16)) + chunk("data", std::string(400, '\0'))));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"silent voice", {dir.file("silent.wav"), dir.file("tone.wav"), dir.file("tone.wav")}, 1},
        {"mono file", {dir.file("tone.wav"), dir.file("mono.wav"), dir.file("tone.wav")}, 1},
        {"missing file", {dir.file("tone.wav"), dir.file("none.wav"), dir.file("tone.wav")}, 1},
        {"band beyond rate/2", {"--high", "30000", dir.file("tone.wav"), dir.file("tone.wav"), dir.file("tone.wav")}, 1},
        {"two files", {dir.file("tone.wav"), dir.file("tone.wav")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{measure};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = runProgram(measure, argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
