// zolt against the two programs and against independent readers: the same sample bytes as
// zolt-spectral and zolt-classic for every WAVE encoding they accept, the FLAC route equal to the
// WAV route, files that sox and ffmpeg write in every container, and the channels beyond two.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/sndfile_samples.h"
#include "tests/test_support.h"

namespace {

const std::string zolt = std::string(ZOLT_BINARY_DIR) + "/zolt";

RunResult shell(const std::string& command, const std::string& cwd) { return runShell(command, cwd); }

// tag is the format code of the WAVE fmt chunk, 1 for integer PCM and 3 for IEEE float. It is what
// tells the two 32-bit entries below apart, since their sample size is the same.
struct Encoding {
    const char* name;
    std::uint16_t bits, tag;
};
const Encoding encodings[] = {{"8", 8, 1}, {"16", 16, 1}, {"24", 24, 1}, {"32", 32, 1}, {"float", 32, 3}};

// One setting in two spellings: named options for zolt and positional arguments for the separate
// program. Both lists must mean the same values, or the byte comparison would fail for the wrong
// reason.
struct Setting {
    const char* engine;
    std::vector<std::string> zoltOptions;
    std::vector<std::string> programOptions;  // after infile and outfile
};

TEST(ZoltSamples, SameSampleBytesAsTheProgramsForEveryEncoding)
{
    // The programs take low, high, invert, pan and gain in this order, so --invert becomes the "1"
    // in third place. The second entry also checks the units: 300Hz is 300 and 5.5k is 5500.
    const Setting settings[] = {
        {"spectral", {}, {}},
        {"spectral", {"--low", "300Hz", "--high", "5.5k"}, {"300", "5500"}},
        {"classic", {}, {}},
        {"classic", {"--invert", "--pan", "30", "--gain", "6", "--low", "150", "--high", "9000"},
         {"150", "9000", "1", "30", "6"}},
    };
    TempDir dir;
    // Shorter than the spectral engine's first frame (its output is padded) and longer.
    for (std::size_t frames : {std::size_t(1000), std::size_t(40000)})
        for (const Encoding& e : encodings) {
            const std::string in = dir.file("in.wav");
            std::string data = testData(e.bits, e.tag, frames);
            // The file is put together chunk by chunk, so the encoding under test is exactly the
            // one in the fmt chunk and data holds the very bytes whose length is compared below.
            writeFile(in, riffWave(chunk("fmt ", fmtBody(e.tag, 2, 44100, e.bits)) + chunk("data", data)));
            for (const Setting& s : settings) {
                // All passes use the same file names, so a failure could not be placed without
                // this note of engine, encoding and length.
                SCOPED_TRACE(std::string(s.engine) + " " + e.name + "-bit, " + std::to_string(frames) + " frames");
                std::vector<std::string> args{"zolt", "-q", "-y", "--engine", s.engine, in, "-o", dir.file("z.wav")};
                args.insert(args.end(), s.zoltOptions.begin(), s.zoltOptions.end());
                RunResult z = runProgram(zolt, args);
                ASSERT_EQ(z.exitCode, 0) << z.err;
                std::vector<std::string> pargs{"zolt-" + std::string(s.engine), in, dir.file("p.wav")};
                pargs.insert(pargs.end(), s.programOptions.begin(), s.programOptions.end());
                RunResult p = runProgram(std::string(ZOLT_BINARY_DIR) + "/zolt-" + s.engine, pargs);
                ASSERT_EQ(p.exitCode, 0) << p.out;
                WaveParts zw = splitWave(readFile(dir.file("z.wav")));
                WaveParts pw = splitWave(readFile(dir.file("p.wav")));
                ASSERT_TRUE(zw.ok && pw.ok);
                // The separate program may write more than it was given, as the spectral one does
                // for a short input. This check must stop the test before substr takes the leading
                // part.
                ASSERT_GE(pw.data.size(), data.size());
                // zolt keeps the input's length: 1000 stereo frames of 16 bits are 4000 bytes in
                // and must be 4000 bytes out, and those are compared with the program's first
                // 4000.
                EXPECT_EQ(zw.data.size(), data.size());
                EXPECT_TRUE(zw.data == pw.data.substr(0, data.size())) << "sample bytes differ";
            }
        }
}

TEST(ZoltSamples, FlacInFlacOutCarriesTheSamplesOfTheWavRoute)
{
    TempDir dir;
    for (const char* bits : {"16", "24"})
        for (const char* engine : {"spectral", "classic"}) {
            SCOPED_TRACE(std::string(bits) + "-bit " + engine);
            ASSERT_EQ(shell(std::string("sox -n -r 48000 -b ") + bits +
                                " -c 2 in.wav synth 1.2 sine 300 sine 2000 gain -1 && sox in.wav in.flac",
                            dir.path).exitCode, 0);
            for (const char* name : {"in.wav", "in.flac"}) {
                // No -o is given, so the outputs appear beside the inputs as in.karaoke.wav and
                // in.karaoke.flac. The passes of the loops reuse these names, which is why -y is
                // there.
                RunResult r = runProgram(zolt, {"zolt", "-q", "-y", "--engine", engine, dir.file(name)});
                ASSERT_EQ(r.exitCode, 0) << r.err;
            }
            SF_INFO wavInfo, flacInfo;
            std::vector<int> wav = integerSamples(dir.file("in.karaoke.wav"), wavInfo);
            std::vector<int> flac = integerSamples(dir.file("in.karaoke.flac"), flacInfo);
            // The first character is enough to tell "16" from "24". The FLAC output must keep the
            // input's depth.
            EXPECT_EQ(flacInfo.format, SF_FORMAT_FLAC | (bits[0] == '1' ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24));
            // 1.2 seconds at 48000 Hz are 57600 frames of two samples. Without this check two
            // vectors that were both empty or cut short would count as equal.
            ASSERT_EQ(wav.size(), std::size_t(57600 * 2));
            EXPECT_TRUE(wav == flac);
        }
}

// Two levels of FLAC's compression: each a valid stream (flac -t), the smaller at 8, and the
// same decoded samples; a level out of range is a usage error.
TEST(ZoltSamples, FlacCompressionLevelsKeepTheSamples)
{
    TempDir dir;
    ASSERT_EQ(shell("sox -n -r 44100 -b 16 -c 2 in.flac synth 3 pinknoise brownnoise gain -3", dir.path).exitCode, 0);
    std::vector<int> samples[2];
    long long sizes[2];
    const char* levels[2] = {"0", "8"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir.file(std::string("o") + levels[i] + ".flac");
        // Each level writes to its own file, o0.flac or o8.flac, so no -y is needed and both stay
        // for comparison.
        RunResult r = runProgram(zolt, {"zolt", "-q", "--compression", levels[i], dir.file("in.flac"), "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        RunResult t = shell("flac -s -t " + out, dir.path);
        EXPECT_EQ(t.exitCode, 0) << t.err;
        SF_INFO info;
        samples[i] = integerSamples(out, info);
        sizes[i] = static_cast<long long>(readFile(out).size());
    }
    EXPECT_LT(sizes[1], sizes[0]);
    // 3 seconds * 44100 frames * 2 channels are 264600 samples; the count rules out two outputs
    // that agree only because both are cut short.
    ASSERT_EQ(samples[0].size(), std::size_t(3 * 44100 * 2));
    EXPECT_TRUE(samples[0] == samples[1]);
    // These are the values just outside the two ends, 0 and 8, that were accepted above.
    for (const char* bad : {"-1", "9"})
        EXPECT_EQ(runProgram(zolt, {"zolt", "--compression", bad, dir.file("in.flac")}).exitCode, 1) << bad;
}

// The name's extension matters as well: the expected output name is built from it, and each case
// must have a name of its own because the outputs share one folder and are made without -y.
struct ContainerCase {
    const char* name;
    const char* make;         // shell command writing name from s.wav
    // Compared after the subtype bits are masked off. Ogg files with Vorbis and with Opus
    // therefore expect the same value.
    int container;            // the library's type of zolt's output (the input's own)
    bool lossless;            // frames and samples of the WAV route
};

TEST(ZoltSamples, ReadsEveryContainerAndKeepsIt)
{
    // The WAV cases differ in their headers: -rf64 auto reserves space in a JUNK chunk, -rf64
    // always writes the 64-bit form, and the pipe into cat keeps ffmpeg from going back to fill in
    // the sizes.
    const ContainerCase cases[] = {
        {"junk.wav", "ffmpeg -v error -i s.wav -rf64 auto junk.wav", SF_FORMAT_WAV, true},
        {"rf64.wav", "ffmpeg -v error -i s.wav -rf64 always rf64.wav", SF_FORMAT_RF64, true},
        {"stream.wav", "ffmpeg -v error -i s.wav -f wav - | cat > stream.wav", SF_FORMAT_WAV, true},
        {"ext.wav", "sox s.wav -b 16 -t wavpcm - | sox -t wav - -b 16 ext.wav", SF_FORMAT_WAV, true},
        {"s.w64", "ffmpeg -v error -i s.wav s.w64", SF_FORMAT_W64, true},
        {"s.aiff", "sox s.wav s.aiff", SF_FORMAT_AIFF, true},
        {"s.flac", "sox s.wav s.flac", SF_FORMAT_FLAC, true},
        {"s.ogg", "ffmpeg -v error -i s.wav -c:a libvorbis s.ogg", SF_FORMAT_OGG, false},
        {"s.opus", "ffmpeg -v error -i s.wav -ar 48000 -c:a libopus s.opus", SF_FORMAT_OGG, false},
        {"s.mp3", "ffmpeg -v error -i s.wav s.mp3", SF_FORMAT_MPEG, false},
    };
    TempDir dir;
    ASSERT_EQ(shell("sox -n -r 44100 -b 16 -c 2 s.wav synth 2 sine 300 sine 2000 gain -3", dir.path).exitCode, 0);
    ASSERT_EQ(runProgram(zolt, {"zolt", "-q", dir.file("s.wav")}).exitCode, 0);
    SF_INFO plainInfo;
    // The reference for the lossless cases is made once, before the loop. They all hold the
    // samples of s.wav, so the engine must arrive at the same result from each.
    const std::vector<int> plain = integerSamples(dir.file("s.karaoke.wav"), plainInfo);
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(shell(c.make, dir.path).exitCode, 0) << "could not make the input";
        // The slash at the end makes out a folder to write into; it does not exist before the
        // first case.
        RunResult r = runProgram(zolt, {"zolt", "-q", dir.file(c.name), "-o", dir.path + "/out/"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string stem(c.name);
        // stem holds the whole name at first and is split at its last dot: "s.w64" becomes "s" +
        // ".karaoke" + ".w64".
        std::string out = dir.path + "/out/" + stem.substr(0, stem.rfind('.')) + ".karaoke" + stem.substr(stem.rfind('.'));
        SF_INFO info;
        std::vector<int> samples = integerSamples(out, info);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
        // For the lossy cases this and the container are the only checks on the output, as their
        // decoded samples need not match the reference.
        ASSERT_FALSE(samples.empty());
        if (c.lossless) {
            EXPECT_TRUE(samples == plain) << "not the samples of the plain WAV route";
        }
    }
}

TEST(ZoltSamples, DoubleInputAndLossyInputsWrittenAsWav)
{
    TempDir dir;
    ASSERT_EQ(shell("sox -n -r 48000 -b 16 -c 2 s.wav synth 1 sine 300 sine 2000 gain -3 && "
                    "sox s.wav -e float -b 64 d.wav && ffmpeg -v error -i s.wav s.mp3",
                    dir.path).exitCode, 0);
    // The whole format is compared, container and sample type. A 64-bit input keeps its 64 bits,
    // while the MP3, which has no sample size of its own to keep, comes out as 32-bit float.
    struct {
        const char* input;
        int format;
    } cases[] = {{"d.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE}, {"s.mp3", SF_FORMAT_WAV | SF_FORMAT_FLOAT}};
    for (const auto& c : cases) {
        RunResult r = runProgram(zolt, {"zolt", "-q", "-y", dir.file(c.input), "-o", dir.file("o.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // libsndfile wants the format field to be zero when it opens an ordinary file for reading,
        // so the structure is cleared first.
        SF_INFO info{};
        SNDFILE* f = sf_open(dir.file("o.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.format, c.format) << c.input;
        sf_close(f);
    }
    // The 64-bit route is the 16-bit one in float scale: the same engine numbers, divided by 32768.
    ASSERT_EQ(runProgram(zolt, {"zolt", "-q", "-y", dir.file("s.wav"), "-o", dir.file("i.wav")}).exitCode, 0);
    SF_INFO b;
    // The loop above left the result of s.mp3 in o.wav, so d.wav has to be processed again before
    // its samples are read.
    ASSERT_EQ(runProgram(zolt, {"zolt", "-q", "-y", dir.file("d.wav"), "-o", dir.file("o.wav")}).exitCode, 0);
    SF_INFO info{};
    SNDFILE* f = sf_open(dir.file("o.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // Space for two channels: sf_readf_double counts in frames and stores two values for each, so
    // a buffer of only info.frames values would be overrun.
    std::vector<double> d(std::size_t(info.frames * 2));
    sf_readf_double(f, d.data(), info.frames);
    sf_close(f);
    std::vector<int> i16 = integerSamples(dir.file("i.wav"), b);
    ASSERT_EQ(i16.size(), d.size());
    double worst = 0;
    // integerSamples gives 16-bit values in the upper half of an int, so dividing by 65536 brings
    // them back: 8192 is read as 536870912. The double 0.25 * 32768 is 8192 as well. If the engine
    // arrives at 8192.7, the 16-bit file has 8192 and the difference is 0.7, below the limit of 1.
    for (std::size_t k = 0; k < d.size(); ++k) worst = std::max(worst, std::fabs(d[k] * 32768 - i16[k] / 65536.0));
    EXPECT_LT(worst, 1.0) << "more than the 16-bit truncation apart";
}

TEST(ZoltSamples, FormatLimitsFailNamingTheLimit)
{
    TempDir dir;
    ASSERT_EQ(shell("sox -n -r 44100 -b 16 -c 2 s.wav synth 0.5 sine 300 && sox -n -r 44100 -e float -b 32 -c 2 f.wav "
                    "synth 0.5 sine 300 && sox -n -r 44100 -b 16 -c 6 six.wav synth 0.5 sine 300",
                    dir.path).exitCode, 0);
    // The input must come first in args, because the loop takes args[0] as the name that the
    // message has to contain.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{dir.file("s.wav"), "--rate", "44100", "-o", dir.file("o.opus")}, "8000, 12000, 16000, 24000, 48000 Hz"},
        {{dir.file("f.wav"), "-o", dir.file("o.flac")}, "at most 24 bits"},
        {{dir.file("s.wav"), "--encoding", "32", "-o", dir.file("o.flac")}, "at most 24 bits"},
        {{dir.file("six.wav"), "-o", dir.file("o.mp3")}, "at most 2 channels"},
        {{dir.file("s.wav"), "-o", dir.file("o.xyz")}, "--format"},
        {{dir.file("s.wav"), "--compression", "5", "-o", dir.file("o.wav")}, "FLAC output only"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"zolt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runProgram(zolt, args);
        // These command lines are well formed and fail only once the input and the output format
        // are known, so the status is 2 and not 1.
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.args[0]), std::string::npos) << "the message names the file: " << r.err;
    }
    // Only the three inputs remain, so no refused output was left behind, not even as an empty
    // file.
    EXPECT_EQ(shell("ls -A | sort | tr '\\n' ' '", dir.path).out, "f.wav s.wav six.wav ");
}

TEST(ZoltSamples, MetadataIsCopied)
{
    TempDir dir;
    ASSERT_EQ(shell("sox -n -r 44100 -b 16 -c 2 s.wav synth 0.5 sine 300 && ffmpeg -v error -i s.wav "
                    "-metadata title='A Tïtle' -metadata artist=Someone s.flac",
                    dir.path).exitCode, 0);
    // The same tags are checked in both containers, which store them differently. The title has a
    // letter outside ASCII, so its encoding has to survive too.
    for (const char* out : {"o.flac", "o.wav"}) {
        ASSERT_EQ(runProgram(zolt, {"zolt", "-q", dir.file("s.flac"), "-o", dir.file(out)}).exitCode, 0);
        SF_INFO info{};
        SNDFILE* f = sf_open(dir.file(out).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        const char* title = sf_get_string(f, SF_STR_TITLE);
        const char* artist = sf_get_string(f, SF_STR_ARTIST);
        // sf_get_string returns null for a missing tag, which is turned into an empty string so
        // that the comparison fails plainly. The strings belong to the open file, so they are
        // compared before sf_close.
        EXPECT_STREQ(title ? title : "", "A Tïtle") << out;
        EXPECT_STREQ(artist ? artist : "", "Someone") << out;
        sf_close(f);
    }
}

TEST(ZoltSamples, FrontPairProcessedAndOtherChannelsCopied)
{
    TempDir dir;
    // The six tones have different frequencies, so a channel put in the wrong place would show. In
    // 5.1 order the front pair comes first, so remix 1 2 makes front.wav from exactly the two
    // channels that zolt is to process.
    ASSERT_EQ(shell("ffmpeg -v error -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|"
                    "0.2*sin(2*PI*70*t)|0.3*sin(2*PI*880*t)|0.3*sin(2*PI*990*t):s=44100:d=1.5:c=5.1' -c:a pcm_s24le six.wav && "
                    "sox six.wav -b 24 front.wav remix 1 2 && sox -n -r 44100 -c 1 -b 16 mono.wav synth 0.5 sine 300",
                    dir.path).exitCode, 0);
    for (const char* engine : {"spectral", "classic"}) {
        // The keep setting leaves the centre channel as it is. The check below that every channel
        // after the second is an exact copy depends on it.
        ASSERT_EQ(runProgram(zolt, {"zolt", "-q", "-y", "--engine", engine, "--stems", "--surround-centre", "keep",
                                    dir.file("six.wav"), dir.file("front.wav"), "-o", dir.file("out")}).exitCode, 0);
        SF_INFO in, out, front, vocals;
        std::vector<int> six = integerSamples(dir.file("six.wav"), in);
        std::vector<int> done = integerSamples(dir.file("out/six.karaoke.wav"), out);
        std::vector<int> pair = integerSamples(dir.file("out/front.karaoke.wav"), front);
        std::vector<int> stem = integerSamples(dir.file("out/six.vocals.wav"), vocals);
        ASSERT_EQ(out.channels, 6);
        // The loop below indexes done and stem by positions in six, so their sizes must agree
        // first.
        ASSERT_EQ(done.size(), six.size());
        ASSERT_EQ(stem.size(), six.size());
        // The flags gather the result over 1.5 * 44100 * 6 = 396900 samples, so a failure is
        // reported once for each property and not once for each sample.
        bool othersCopied = true, pairProcessed = true, stemSilentElsewhere = true;
        for (std::size_t f = 0; f < std::size_t(in.frames); ++f)
            for (std::size_t c = 0; c < 6; ++c) {
                if (c < 2) {
                    // Samples are interleaved, so channel c of frame f is at 6 * f + c in the
                    // six-channel file and at 2 * f + c in the pair: for frame 10, channel 1,
                    // these are 61 and 21. Equality means that the extra channels have no
                    // influence on the front pair.
                    pairProcessed = pairProcessed && done[6 * f + c] == pair[2 * f + c];
                } else {
                    othersCopied = othersCopied && done[6 * f + c] == six[6 * f + c];
                    // Nothing is taken out of the copied channels, so the vocals file must be
                    // exactly zero there.
                    stemSilentElsewhere = stemSilentElsewhere && stem[6 * f + c] == 0;
                }
            }
        EXPECT_TRUE(othersCopied) << engine;
        EXPECT_TRUE(pairProcessed) << engine;
        EXPECT_TRUE(stemSilentElsewhere) << engine;
    }
    // A mono file has no pair of channels to work on, so it is refused by name as a file that
    // cannot be processed, with status 2.
    RunResult mono = runProgram(zolt, {"zolt", dir.file("mono.wav")});
    EXPECT_EQ(mono.exitCode, 2);
    EXPECT_NE(mono.err.find("mono.wav: is mono"), std::string::npos) << mono.err;
}

}  // namespace
