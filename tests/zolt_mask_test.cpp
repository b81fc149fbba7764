// zolt's mask engine through the executable: the same samples as the quality bench's own
// front end (both round to the nearest value), the same stem whichever outputs are asked for,
// the FLAC route equal to the WAV route, and exactly the input's frames.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>
#include <vector>

#include "tests/sndfile_samples.h"
#include "tests/test_support.h"

namespace {

// These paths come from the build folder, so the tests run the executables of this build and not
// ones installed on the system.
const std::string zolt = std::string(ZOLT_BINARY_DIR) + "/zolt";
const std::string runner = std::string(ZOLT_BINARY_DIR) + "/bench/quality/zolt-mask-run";
const std::string maker = std::string(ZOLT_BINARY_DIR) + "/tools/zolt-demo-maker";

// Each test gets its own folder with a freshly made song, so no test sees another's outputs.
class ZoltMask : public testing::Test {
protected:
    // song.flac is made from song.wav by a lossless coder, so both hold the same samples and any
    // difference between the two routes comes from zolt. If either step fails, the test body is
    // not run.
    void SetUp() override
    {
        ASSERT_EQ(runProgram(maker, {maker, "--song", "2", dir.file("song.wav")}).exitCode, 0);
        ASSERT_EQ(runShell("sox song.wav song.flac", dir.path).exitCode, 0);
    }
    // Puts the program name and the common options before the caller's arguments. -y lets a test
    // write the same output twice, and --engine mask keeps the runs on the engine under test.
    RunResult zoltRun(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"zolt", "-q", "-y", "--engine", "mask"});
        return runProgram(zolt, args);
    }
    TempDir dir;
};

TEST_F(ZoltMask, SamplesOfTheBenchFrontEndAndTheSameStemForEveryOutputChoice)
{
    // The bench runner gives the reference: the karaoke file first, then the vocals file.
    ASSERT_EQ(runProgram(runner, {runner, dir.file("song.wav"), dir.file("bench.wav"), dir.file("bench-vocals.wav")})
                  .exitCode, 0);
    RunResult r = zoltRun({"--stems", dir.file("song.wav"), "-o", dir.file("stems")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(zoltRun({dir.file("song.wav"), "-o", dir.file("karaoke.wav")}).exitCode, 0);
    ASSERT_EQ(zoltRun({"--isolate", dir.file("song.wav"), "-o", dir.file("vocals.wav")}).exitCode, 0);
    const std::vector<int> karaoke = integerSamples(dir.file("bench.wav"));
    const std::vector<int> vocals = integerSamples(dir.file("bench-vocals.wav"));
    // Two channels of 44,100 samples over 12 seconds make 1,058,400 values. This check also keeps
    // the comparisons below from passing on two empty vectors.
    ASSERT_EQ(karaoke.size(), std::size_t(2 * 44100 * 12));
    // The vectors are compared inside EXPECT_TRUE, so a mismatch prints one line and not a million
    // values.
    EXPECT_TRUE(integerSamples(dir.file("stems/song.karaoke.wav")) == karaoke);
    EXPECT_TRUE(integerSamples(dir.file("karaoke.wav")) == karaoke);
    EXPECT_TRUE(integerSamples(dir.file("stems/song.vocals.wav")) == vocals);
    EXPECT_TRUE(integerSamples(dir.file("vocals.wav")) == vocals);
}

TEST_F(ZoltMask, EachCentreTestByNameIsTheEngineSetting)
{
    // Empty at first, so the first pass of the inequality below also shows that the bench wrote
    // samples. After that each test is compared with the one before it.
    std::vector<int> previous;
    for (const char* test : {"likeness", "gentle", "phase"}) {
        SCOPED_TRACE(test);
        const std::string bench = dir.file(std::string("bench-") + test + ".wav");
        const std::string own = dir.file(std::string("zolt-") + test + ".wav");
        ASSERT_EQ(runProgram(runner, {runner, "--centre", test, dir.file("song.wav"), bench}).exitCode, 0);
        RunResult r = zoltRun({"--centre", test, dir.file("song.wav"), "-o", own});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<int> samples = integerSamples(bench);
        EXPECT_TRUE(integerSamples(own) == samples);
        EXPECT_FALSE(samples == previous);  // each name a test of its own
        previous = samples;
    }
}

TEST_F(ZoltMask, FlacRouteCarriesTheSamplesOfTheWavRouteFrameForFrame)
{
    // Both runs write into the same folder. The names do not clash because each output takes its
    // input's extension: song.karaoke.wav and song.karaoke.flac.
    for (const char* name : {"song.wav", "song.flac"}) {
        RunResult r = zoltRun({"--stems", dir.file(name), "-o", dir.file("out")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    for (const char* kind : {"karaoke", "vocals"}) {
        SCOPED_TRACE(kind);
        SF_INFO wavInfo, flacInfo;
        const std::vector<int> wav = integerSamples(dir.file(std::string("out/song.") + kind + ".wav"), wavInfo);
        const std::vector<int> flac = integerSamples(dir.file(std::string("out/song.") + kind + ".flac"), flacInfo);
        EXPECT_EQ(flacInfo.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        // Frames count once for both channels: 12 seconds at 44,100 Hz are 529,200.
        EXPECT_EQ(wavInfo.frames, 44100 * 12);
        EXPECT_TRUE(wav == flac);
    }
    // A file shorter than one frame of the engine comes out with exactly its frames.
    ASSERT_EQ(runShell("sox -n -r 48000 -b 16 -c 2 short.flac synth 0.02 sine 1000", dir.path).exitCode, 0);
    ASSERT_EQ(zoltRun({dir.file("short.flac"), "-o", dir.file("short-out.flac")}).exitCode, 0);
    SF_INFO info;
    // Called for the header details it puts in info; the samples are not needed.
    integerSamples(dir.file("short-out.flac"), info);
    // 0.02 seconds at 48,000 Hz are 960 frames, so padding added to fill an engine frame must be
    // cut off again.
    EXPECT_EQ(info.frames, 960);
}

}  // namespace
