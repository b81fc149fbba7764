// Files that real tools write (sox, ffmpeg: made here, in the test run) go through both programs,
// and sox reads back every output. sox and ffmpeg are requirements of the test run: a missing
// tool fails the test rather than skipping it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

// One of the two programs under test. The name serves as executable file name, as argv[0] and as
// prefix of the output files; classic selects the two differences checked below, an extra console
// line and a data section with no minimum length.
struct Program {
    const char* name;
    const char* version;
    bool classic;
};
const Program programs[] = {{"zolt-spectral", "1.0.0 Beta 5", false}, {"zolt-classic", "1.0.0 Classic", true}};

// One input file and what the programs must make of it. Where fileTag is 0xFFFE (the extensible
// layout), tag holds the real sample format, 1 for PCM or 3 for float; formatLine is the console
// description and brings its own newline.
struct ToolFile {
    const char* name;
    std::vector<std::string> command;  // writes name in the working directory
    std::uint16_t fileTag;             // the format tag the tool writes
    std::uint16_t tag;                 // the tag the file stands for
    std::uint16_t bits;
    std::uint32_t rate;
    const char* formatLine;
};

// The -n stands for an empty input, so synth supplies the signal: 440 Hz in the first channel and
// 660 Hz in the second, which would expose swapped channels. At 44100 Hz, 0.2 s gives 8820 frames.
std::vector<std::string> soxSynth(const char* name, const char* rate, const char* bits, const char* encoding)
{
    return {"sox", "-n", "-r", rate, "-b", bits, "-e", encoding, "-c", "2", name, "synth", "0.2", "sine", "440", "sine", "660"};
}

// The bar in the expression separates the two channels, which differ in level as well as pitch.
// -nostdin keeps ffmpeg off the test run's input, and -y lets it overwrite without asking.
std::vector<std::string> ffmpegTone(const char* name, const char* rate, const char* codec)
{
    return {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            std::string("aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=") + rate + ":d=0.2", "-c:a", codec, name};
}

// The last entry already has a plain tag, so it is the case where fileTag and tag agree. The
// longest input, 0.2 s at 96000 Hz, has 19200 frames.
const ToolFile toolFiles[] = {
    {"sox24.wav", soxSynth("sox24.wav", "44100", "24", "signed-integer"), 0xFFFE, 1, 24, 44100,
     "(Windows PCM, 44100 Hz, 24 bit, stereo)\n"},
    {"sox32.wav", soxSynth("sox32.wav", "48000", "32", "signed-integer"), 0xFFFE, 1, 32, 48000,
     "(Windows PCM, 48000 Hz, 32 bit, stereo)\n"},
    {"ffmpeg-f32.wav", ffmpegTone("ffmpeg-f32.wav", "44100", "pcm_f32le"), 0xFFFE, 3, 32, 44100,
     "(IEEE float, 44100 Hz, 32 bit, stereo)\n"},
    {"ffmpeg-96k.wav", ffmpegTone("ffmpeg-96k.wav", "96000", "pcm_s16le"), 0xFFFE, 1, 16, 96000,
     "(Windows PCM, 96000 Hz, 16 bit, stereo)\n"},
    {"sox-u8.wav", soxSynth("sox-u8.wav", "22050", "8", "unsigned-integer"), 1, 1, 8, 22050,
     "(Windows PCM, 22050 Hz, 8 bit, stereo)\n"},
};

// The whole text is compared, so the settings lines hold the values printed when no options are
// given.
std::string expectedConsole(const Program& p, const std::string& in, const std::string& formatLine,
                            const std::string& out)
{
    return std::string("Zolt Version ") + p.version + "\n(https://zolt.example.org/)\nInput: " + in + " " +
           formatLine + "Output: " + out + "\n(i)Lowpass: 200.0 Hz, Highpass: 8000.0 Hz\n" +
           (p.classic ? "(i)Invert: Off Vocal Pan: 0.0 Gain: 0.0 dB\n" : "") +
           "(!)Press [Ctrl+C] to exit\n(i)Process: .....25%.....50%.....75%.....100%\n(i)Done processing file!\n";
}

// One program on a tool-made file and on its plain twin: console text, the output header, the
// same sample bytes from both, and sox's reading of both outputs.
void checkProgram(const Program& p, const ToolFile& t, const TempDir& dir, const std::string& plainName,
                  const std::string& format, std::uint32_t frames)
{
    SCOPED_TRACE(p.name);
    // The program's name in front keeps the outputs of both programs apart in the shared
    // directory.
    std::string out = std::string(p.name) + "-" + t.name;
    std::string plainOut = std::string(p.name) + "-" + plainName;
    RunOptions options;
    options.cwd = dir.path;
    std::string binary = std::string(ZOLT_BINARY_DIR) + "/" + p.name;
    RunResult r = runProgram(binary, {p.name, t.name, out}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expectedConsole(p, t.name, t.formatLine, out));
    EXPECT_EQ(r.err, "");
    RunResult plain = runProgram(binary, {p.name, plainName, plainOut}, options);
    EXPECT_EQ(plain.exitCode, 0);

    std::uint32_t align = get16At(format, 12);
    std::string output = readFile(dir.file(out));
    // The non-classic program writes at least 24576 frames, while the header counts only the
    // input's. For 8820 frames of 6 bytes the header says 52920 data bytes, but the file has 44 +
    // 147456.
    std::uint32_t written = p.classic || frames >= 24576 ? frames : 24576;
    ASSERT_EQ(output.size(), 44 + std::size_t(written) * align);
    std::uint32_t dataBytes = frames * align;
    // The header carries the plain 16-byte format even for extensible input. 36 is the RIFF size
    // without samples: 4 for WAVE, 24 for the fmt chunk, 8 for the data chunk's head.
    EXPECT_TRUE(output.substr(0, 44) ==
                "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + format + "data" + le32(dataBytes));
    std::string plainOutput = readFile(dir.file(plainOut));
    EXPECT_TRUE(plainOutput.substr(0, 44) == output.substr(0, 44));
    // The size test comes first because substr(44) throws on a shorter string.
    EXPECT_TRUE(plainOutput.size() >= 44 && plainOutput.substr(44) == output.substr(44))
        << "the extensible input's samples came out differently from the plain file's";

    for (const std::string& name : {out, plainOut}) {
        SoxView sox = soxView(dir.file(name));
        ASSERT_TRUE(sox.found) << "sox is needed by the tests";
        EXPECT_TRUE(sox.decodes) << name << ": " << sox.text;
        EXPECT_EQ(sox.channels, 2u) << name;
        EXPECT_EQ(sox.sampleRate, t.rate) << name;
        EXPECT_EQ(sox.bits, t.bits) << name;
        // sox must report the input's length, not the padded one.
        EXPECT_EQ(sox.frames, frames) << name;
    }
}

TEST(Interop, FilesMadeBySoxAndFfmpeg)
{
    TempDir dir;
    for (const ToolFile& t : toolFiles) {
        SCOPED_TRACE(t.name);
        RunOptions inDir;
        inDir.cwd = dir.path;
        RunResult made = runProgram(t.command[0], t.command, inDir);
        ASSERT_EQ(made.exitCode, 0) << t.command[0] << " is needed by the tests (exit 127: not installed)\n"
                                    << made.err;
        // Taken before either program runs, to be compared once both are done.
        std::string hash = hashFile(dir.file(t.name));
        WaveParts parts = splitWave(readFile(dir.file(t.name)));
        ASSERT_TRUE(parts.ok);
        ASSERT_EQ(get16At(parts.fmt, 0), t.fileTag) << "the tool no longer writes the layout this case is about";
        // The same samples under a plain 16-byte fmt chunk: tag 1 or 3, the other 14 bytes as written.
        std::string format = le16(t.tag) + parts.fmt.substr(2, 14);
        ASSERT_EQ(get16At(format, 14), t.bits);
        // Bytes 12 and 13 of the format hold the size of one frame over both channels.
        auto frames = std::uint32_t(parts.data.size() / get16At(format, 12));
        std::string plainName = std::string("plain-") + t.name;
        writeFile(dir.file(plainName), riffWave(chunk("fmt ", format) + chunk("data", parts.data)));

        for (const Program& p : programs) checkProgram(p, t, dir, plainName, format, frames);
        EXPECT_EQ(hashFile(dir.file(t.name)), hash) << "the input was changed";
    }
}

}  // namespace
