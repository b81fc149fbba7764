// Both programs run as the user runs them: real executables in a fresh directory, console text
// compared byte for byte, exit codes, the files left on disk, and the input never changed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

// Each test puts WAV bytes on disk, runs the built executables on them and compares what comes
// back with text assembled here. The expected console text grows in the order the programs print
// it: banner, head, middle, then a meter and a closing line; a failing run is matched by stopping
// at the stage it reached and adding its error message. The fixture ties this together: input()
// stores a file with its hash, run() launches in the same directory, expectOutput() checks the
// result on disk, and TearDown() hashes the inputs again. Files must therefore go through input()
// before the first run to be guarded.
struct Program {
    const char* name;
    const char* version;
    bool classic;
};
const Program spectral{"zolt-spectral", "1.0.0 Beta 5", false};
const Program classic{"zolt-classic", "1.0.0 Classic", true};
// Loops over this array run spectral before classic. Where both write the same name, the classic
// run meets the longer file left by spectral, so the exact size check in expectOutput also shows
// that old contents were cut off.
const Program programs[] = {spectral, classic};

// Twenty dots, one per 5% of the claimed frames, with a label after each fifth dot. It holds only
// when there are enough frames to give every dot its own; shorter files pass their own meter
// string to success().
const std::string standardMeter = ".....25%.....50%.....75%.....100%";
const std::string defaultCutoffs = "(i)Lowpass: 200.0 Hz, Highpass: 8000.0 Hz\n";
const std::string defaultClassicLine = "(i)Invert: Off Vocal Pan: 0.0 Gain: 0.0 dB\n";
const std::string pcm16Line = "(Windows PCM, 44100 Hz, 16 bit, stereo)\n";
// Begins with a newline because the meter line has none of its own. The error messages that can
// follow a meter start the same way.
const std::string done = "\n(i)Done processing file!\n";
const std::string error11 = "\nError(11): EOF(End of file) of input file detected.\n";
// The spectral engine always writes at least this many sample frames.
const std::uint32_t spectralMinimumFrames = 24576;

std::string banner(const Program& p)
{
    return std::string("Zolt Version ") + p.version + "\n(https://zolt.example.org/)\n";
}

// Banner and the "Input: " line with its format line (empty when the header was not read).
std::string head(const Program& p, const std::string& in, const std::string& formatLine)
{
    // With an empty formatLine the text ends in the space after the file name, with no newline.
    // That is why messages for errors 1 to 5 begin with two newlines, while those printed after a
    // format line begin with one.
    return banner(p) + "Input: " + in + " " + formatLine;
}

// From the "Output: " line to the open process line.
std::string middle(const Program& p, const std::string& out, const std::string& cutoffs = defaultCutoffs,
                   const std::string& classicLine = defaultClassicLine)
{
    // The text ends right after "Process: " so that a meter can be appended directly. classicLine
    // is dropped for zolt-spectral, which lets a test pass the same arguments for both programs.
    return "Output: " + out + "\n" + cutoffs + (p.classic ? classicLine : "") +
           "(!)Press [Ctrl+C] to exit\n(i)Process: ";
}

// Covers completed runs with default options only. An input whose sample rate forces the default
// cutoffs down, or a run with numeric arguments, has to be composed from head() and middle()
// instead, as NumericArguments does. An empty meter stands for data too short for one frame.
std::string success(const Program& p, const std::string& in, const std::string& out,
                    const std::string& meter = standardMeter, const std::string& formatLine = pcm16Line)
{
    return head(p, in, formatLine) + middle(p, out) + meter + done;
}

// The name shown is argv[0] exactly as passed, not the program's own name. An empty argv0 leaves
// two spaces after "Usage:", and the comparison depends on that.
std::string usage(const Program& p, const std::string& argv0)
{
    std::string text = banner(p) + "\nUsage: " + argv0 + " <infile> [outfile] [options]\n";
    text += p.classic ? "\nOptions: <lowpass> <highpass> <invert> <pan> <gain>\n" : "\nOptions: <lowpass> <highpass>\n";
    text += "\n<lowpass>: Cutoff frequency (in Hz) for low-pass filter\n";
    text += "<highpass>: Cutoff frequency (in Hz) for high-pass filter\n";
    if (p.classic)
        text += "<invert>: Invert right channel to make it mono, 0=off 1=on\n"
                "<pan>: Pan for Vocal Track: 0=center -100=left 100=right\n"
                "<gain>: Gain (in dB) for output file\n";
    return text + "\nExample: " + argv0 + " input.wav output.wav 200 8000\n";
}

std::string wave16(std::uint32_t frames, std::uint32_t rate = 44100)
{
    return stereo16Wave(testSignal16(frames), rate);
}

// A 16-bit file whose data chunk claims claimedBytes while holding data.
std::string wave16Claiming(std::uint32_t claimedBytes, const std::string& data)
{
    // The chunk header is built apart from the data so that the two can disagree. For example,
    // claimedBytes 400 with data16(50) promises 100 frames of 4 bytes but holds 200 bytes, which
    // is 50 frames.
    return riffWave(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunkHeader("data", claimedBytes) + data);
}

std::string data16(std::uint32_t frames) { return testData(16, 1, frames); }

// GoogleTest builds a new fixture object for each test, so a test starts with its own directory
// and an empty guarded map, and file names can be reused between tests.
class DriverE2E : public ::testing::Test {
protected:
    TempDir dir;
    std::map<std::string, std::string> guarded;  // input path -> hash before the runs

    // Writes an input file and remembers its hash: no run may change it.
    std::string input(const std::string& name, const std::string& bytes)
    {
        // The file is written before it is hashed, and the hash is keyed by full path because the
        // test process itself does not work inside dir. The bare name is returned since the
        // programs do run there and echo the name as given.
        writeFile(dir.file(name), bytes);
        guarded[dir.file(name)] = hashFile(dir.file(name));
        return name;
    }

    void TearDown() override
    {
        // This runs even when the test body stopped at a failed ASSERT, and before dir is
        // destroyed, so the files can still be read. EXPECT rather than ASSERT lets the loop
        // report each changed file.
        for (const auto& [path, hash] : guarded) EXPECT_EQ(hashFile(path), hash) << path << " was changed";
    }

    // Puts the program's name in front as argv[0], so callers pass only the real arguments; args
    // is a copy, so their list stays as it was. Any cwd set in options is overwritten with the
    // test directory. Tests that need another argv[0] or a shell call runProgram directly and must
    // check stderr themselves.
    RunResult run(const Program& p, std::vector<std::string> args, RunOptions options = {})
    {
        args.insert(args.begin(), p.name);
        options.cwd = dir.path;
        RunResult result = runProgram(std::string(ZOLT_BINARY_DIR) + "/" + p.name, args, options);
        EXPECT_EQ(result.err, "") << p.name << " wrote to stderr";
        return result;
    }

    // The output's header claims claimedFrames, its data holds writtenFrames, its fmt chunk is the
    // input's 16 format bytes; and sox reads it as the same stereo file.
    void expectOutput(const std::string& name, const std::string& format, std::uint32_t claimedFrames,
                      std::uint32_t writtenFrames)
    {
        std::string bytes = readFile(dir.file(name));
        // Offsets into the fmt body: sample rate at 4, block align at 12, bits per sample at 14.
        // 16-bit stereo has an align of 4, which turns frame counts into bytes.
        std::uint32_t align = get16At(format, 12);
        // The RIFF size leaves out its own 8 leading bytes, hence 36 for the rest of the 44-byte
        // header. With 7 claimed frames of 4 bytes the data size is 28 and the RIFF size 64.
        std::string header = "RIFF" + le32(36 + claimedFrames * align) + "WAVE" + "fmt " + le32(16) + format +
                             "data" + le32(claimedFrames * align);
        // A failed ASSERT leaves only this helper, not the calling test, so the remaining programs
        // and files are still tried.
        ASSERT_GE(bytes.size(), 44u) << name;
        EXPECT_EQ(hexOfHeader(bytes.substr(0, 44)), hexOfHeader(header)) << name;
        // The size follows writtenFrames, not the header. A 7-frame spectral output declares 28
        // data bytes but is 44 + 24576 * 4 = 98348 bytes long, and sox must still report 7 frames
        // below.
        EXPECT_EQ(bytes.size(), 44 + std::size_t(writtenFrames) * align) << name;
        SoxView sox = soxView(dir.file(name));
        // A missing sox fails the test instead of skipping it, since the checks below would
        // otherwise compare fields that were not filled from the file.
        ASSERT_TRUE(sox.found) << "sox is needed by the tests and is missing";
        EXPECT_TRUE(sox.decodes) << sox.text;
        EXPECT_EQ(sox.channels, 2u) << sox.text;
        EXPECT_EQ(sox.sampleRate, get32At(format, 4)) << sox.text;
        EXPECT_EQ(sox.bits, get16At(format, 14)) << sox.text;
        EXPECT_EQ(sox.frames, claimedFrames) << sox.text;
    }

    // Headers are compared as hex so that a mismatch prints readably. Bytes are taken as unsigned
    // char because a negative char would widen to eight hex digits; part has room for two digits,
    // the space and the terminating null.
    static std::string hexOfHeader(const std::string& bytes)
    {
        std::string text;
        char part[4];
        for (unsigned char b : bytes) {
            std::snprintf(part, sizeof part, "%02X ", b);
            text += part;
        }
        return text;
    }

    std::vector<std::string> filesInDir()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so names are sorted before being compared with
        // a fixed list or an earlier snapshot. Only the top level is listed, not the contents of
        // subdirectories.
        std::sort(names.begin(), names.end());
        return names;
    }
};

const std::string format16 = fmtBody(1, 2, 44100, 16);

// Frames the spectral engine writes for a completed run: 1000 becomes 24576, while anything from
// 24576 up is kept as it is. The header still claims the input's own count.
std::uint32_t spectralFrames(std::uint32_t frames) { return frames < spectralMinimumFrames ? spectralMinimumFrames : frames; }

TEST_F(DriverE2E, UsageWithoutArguments)
{
    for (const Program& p : programs) {
        for (const char* argv0 : {"zolt", "./some/where/else-named", ""}) {
            RunOptions options;
            options.cwd = dir.path;
            // Calls runProgram directly because run() would insert the program's name as argv[0],
            // and here argv[0] is the thing being varied.
            RunResult r = runProgram(std::string(ZOLT_BINARY_DIR) + "/" + p.name, {argv0}, options);
            EXPECT_EQ(r.exitCode, 0) << p.name;
            EXPECT_EQ(r.err, "") << p.name;
            EXPECT_EQ(r.out, usage(p, argv0)) << p.name;
        }
        RunOptions empty;
        empty.cwd = dir.path;
        // Starts the program without even an argv[0]. The usage text must then match the one for
        // an empty name, so the program cannot rely on argv[0] being present.
        empty.emptyArgv = true;
        RunResult r = runProgram(std::string(ZOLT_BINARY_DIR) + "/" + p.name, {}, empty);
        EXPECT_EQ(r.exitCode, 0) << p.name << " with an empty argv";
        EXPECT_EQ(r.out, usage(p, "")) << p.name << " with an empty argv";
    }
    EXPECT_TRUE(filesInDir().empty());
}

struct EncodingCase {
    std::uint16_t tag, bits;
    std::uint32_t rate;
    const char* formatLine;
};

// A completed run of each program on each encoding: console text, exit code, output header,
// output length and sox's reading of the output.
TEST_F(DriverE2E, SuccessfulRuns)
{
    const EncodingCase encodings[] = {
        {1, 16, 44100, "(Windows PCM, 44100 Hz, 16 bit, stereo)\n"},
        {1, 8, 22050, "(Windows PCM, 22050 Hz, 8 bit, stereo)\n"},
        {1, 24, 48000, "(Windows PCM, 48000 Hz, 24 bit, stereo)\n"},
        {1, 32, 96000, "(Windows PCM, 96000 Hz, 32 bit, stereo)\n"},
        {3, 32, 44100, "(IEEE float, 44100 Hz, 32 bit, stereo)\n"},
    };
    const std::uint32_t frames = 1000;
    for (const EncodingCase& e : encodings) {
        std::string format = fmtBody(e.tag, 2, e.rate, e.bits);
        // Both bits and tag go into the name because 32 bits occurs twice, as tag 1 and tag 3;
        // with the bits alone the float file would replace the PCM one.
        std::string name = "in" + std::to_string(e.bits) + "-" + std::to_string(e.tag) + ".wav";
        // The LIST chunk between fmt and data has to be passed over on reading. It must not reach
        // the output either, as expectOutput demands a plain 44-byte header with data straight
        // after fmt.
        input(name, riffWave(chunk("fmt ", format) + chunk("LIST", "INFOabcd") + chunk("data", testData(e.bits, e.tag, frames))));
        for (const Program& p : programs) {
            SCOPED_TRACE(std::string(p.name) + " " + name);
            std::string out = std::string(p.name) + "-" + name;
            RunResult r = run(p, {name, out});
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, head(p, name, e.formatLine) + middle(p, out) + standardMeter + done);
            expectOutput(out, format, frames, p.classic ? frames : spectralFrames(frames));
        }
    }
}

// Few frames: the meter jumps; the spectral engine still writes its 24576 frames.
TEST_F(DriverE2E, SevenFrames)
{
    // Seven frames give seven dots, one per frame, and only the 25% and 100% labels appear.
    input("in.wav", wave16(7));
    for (const Program& p : programs) {
        RunResult r = run(p, {"in.wav", "out.wav"});
        EXPECT_EQ(r.exitCode, 0) << p.name;
        EXPECT_EQ(r.out, success(p, "in.wav", "out.wav", "..25%.....100%")) << p.name;
        expectOutput("out.wav", format16, 7, p.classic ? 7 : spectralMinimumFrames);
    }
}

TEST_F(DriverE2E, OneArgumentAppendsTheSuffix)
{
    input("song.wav", wave16(100));
    for (const Program& p : programs) {
        RunResult r = run(p, {"song.wav"});
        EXPECT_EQ(r.exitCode, 0) << p.name;
        EXPECT_EQ(r.out, success(p, "song.wav", "song.wav.zolt.wav")) << p.name;
        expectOutput("song.wav.zolt.wav", format16, 100, p.classic ? 100 : spectralMinimumFrames);
        // The exact listing shows that the suffix is appended to the whole name, extension
        // included, and that no temporary file stays behind. It holds after the second program
        // too, because both use the same output name.
        EXPECT_EQ(filesInDir(), (std::vector<std::string>{"song.wav", "song.wav.zolt.wav"}));
    }
}

struct ErrorCase {
    const char* name;
    std::string bytes;      // the input file's bytes ("" with noFile: no input file at all)
    bool noFile;
    std::string formatLine;  // as printed before the message
    int exitCode;
    std::string message;    // after the format line
};

// Errors 1 and 3 to 10: message and exit code, no output file, the input untouched.
TEST_F(DriverE2E, HeaderAndInputErrors)
{
    const std::string pcm = fmtBody(1, 2, 44100, 16);
    // Ten intact frames follow the fmt chunk in most cases, so that the header field under test is
    // the only reason for the error.
    const std::string data = chunk("data", data16(10));
    auto withFmt = [&](const std::string& fmt) { return riffWave(chunk("fmt ", fmt) + data); };
    // A tag that is neither 1 nor 3 leaves the format line starting at its comma. The last
    // argument of fmtBody sets the block align: align.wav gives 2 where 16-bit stereo needs 4. In
    // odd.wav a 3-byte chunk and its pad byte come before data and must end in error 10, unlike
    // the 8-byte LIST chunk in SuccessfulRuns. The pad is built with std::string(1, '\0') because
    // a "\0" literal would convert to an empty string.
    const ErrorCase cases[] = {
        {"missing.wav", "", true, "", 1, "\n\nError(1): Could not open input file \"missing.wav\".\n"},
        {"riff.wav", "RIFX" + wave16(10).substr(4), false, "", 3, "\n\nError(3): \"riff.wav\" is not a standrad RIFF file.\n"},
        {"empty.wav", "", false, "", 3, "\n\nError(3): \"empty.wav\" is not a standrad RIFF file.\n"},
        {"wave.wav", "RIFF" + le32(100) + "AVI " + chunk("fmt ", pcm) + data, false, "", 4,
         "\n\nError(4): Could not find correct WAVE header form \"wave.wav\".\n"},
        {"first.wav", riffWave(chunk("LIST", "INFO") + chunk("fmt ", pcm) + data), false, "", 5,
         "\n\nError(5): Could not find correct chunk header form \"first.wav\".\n"},
        {"adpcm.wav", withFmt(fmtBody(2, 2, 44100, 4, 4)), false, ", 44100 Hz, 4 bit, stereo)\n", 6,
         "\nError(6): \"adpcm.wav\" is not a PCM or IEEE float wave file.\n"},
        {"ext.wav", withFmt(extensibleFmtBody(1, 2, 48000, 24, false)), false, ", 48000 Hz, 24 bit, stereo)\n", 6,
         "\nError(6): \"ext.wav\" is not a PCM or IEEE float wave file.\n"},
        {"mono.wav", withFmt(fmtBody(1, 1, 44100, 16)), false, "(Windows PCM, 44100 Hz, 16 bit, mono)\n", 7,
         "\nError(7): \"mono.wav\" is not stereo.\n"},
        {"12.wav", withFmt(fmtBody(1, 2, 44100, 12, 4)), false, "(Windows PCM, 44100 Hz, 12 bit, stereo)\n", 8,
         "\nError(8): Zolt could not process 12 bit wave files.\n"},
        {"f16.wav", withFmt(fmtBody(3, 2, 44100, 16)), false, "(IEEE float, 44100 Hz, 16 bit, stereo)\n", 8,
         "\nError(8): Zolt could not process 16 bit wave files.\n"},
        {"align.wav", withFmt(fmtBody(1, 2, 44100, 16, 2)), false, pcm16Line, 9,
         "\nError(9): Zolt could not process non-standrad wave files.\n"},
        {"rate0.wav", withFmt(fmtBody(1, 2, 0, 16)), false, "(Windows PCM, 0 Hz, 16 bit, stereo)\n", 9,
         "\nError(9): Zolt could not process non-standrad wave files.\n"},
        {"rate1.wav", withFmt(fmtBody(1, 2, 1, 16)), false, "(Windows PCM, 1 Hz, 16 bit, stereo)\n", 9,
         "\nError(9): Zolt could not process non-standrad wave files.\n"},
        {"nodata.wav", riffWave(chunk("fmt ", pcm) + chunk("LIST", "INFO")), false, pcm16Line, 10,
         "\nError(10): Could not find correct data header form \"nodata.wav\".\n"},
        {"odd.wav", riffWave(chunk("fmt ", pcm) + chunk("JUNK", "abc") + std::string(1, '\0') + data), false, pcm16Line,
         10, "\nError(10): Could not find correct data header form \"odd.wav\".\n"},
    };
    for (const ErrorCase& c : cases)
        if (!c.noFile) input(c.name, c.bytes);
    // Taken after all inputs exist and before the first run, so any difference later is a file a
    // program made. missing.wav is deliberately absent from it.
    std::vector<std::string> before = filesInDir();
    for (const ErrorCase& c : cases) {
        for (const Program& p : programs) {
            SCOPED_TRACE(std::string(p.name) + " " + c.name);
            RunResult r = run(p, {c.name, "out.wav"});
            EXPECT_EQ(r.exitCode, c.exitCode);
            EXPECT_EQ(r.out, head(p, c.name, c.formatLine) + c.message);
            EXPECT_EQ(filesInDir(), before) << "a file was created";
        }
    }
}

TEST_F(DriverE2E, OutputCannotBeCreated)
{
    input("in.wav", wave16(10));
    for (const Program& p : programs) {
        RunResult r = run(p, {"in.wav", "no/such/dir/out.wav"});
        EXPECT_EQ(r.exitCode, 2) << p.name;
        // The error follows the "Output: " line directly, with no cutoff lines between: the output
        // is opened before the options are reported.
        EXPECT_EQ(r.out, head(p, "in.wav", pcm16Line) + "Output: no/such/dir/out.wav\n" +
                             "\nError(2): Could not open output file \"no/such/dir/out.wav\".\n")
            << p.name;
    }
}

// The input holds fewer frames than its header claims.
TEST_F(DriverE2E, InputEndsEarly)
{
    // 100 frames claimed, 50 held: frame 51 comes up short and is still consumed, frame 52
    // meets the end of file. zolt-classic's last patch was at the rise of frame 50.
    input("short.wav", wave16Claiming(400, data16(50)));
    // One frame more claimed than held: the short frame is the last one, the run completes.
    input("last.wav", wave16Claiming(204, data16(50)));
    // 28 bytes claim 7 frames and 3 are held. Frame 4 comes up short but still counts, and frame 5
    // meets the end of file, so the meter below has four dots.
    input("seven.wav", wave16Claiming(28, data16(3)));
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        RunResult r = run(p, {"short.wav", "out.wav"});
        EXPECT_EQ(r.exitCode, 11);
        EXPECT_EQ(r.out, head(p, "short.wav", pcm16Line) + middle(p, "out.wav") + ".....25%.....50%" + error11);
        // The header was last patched as frame 50 began, so it claims the 49 before it, while
        // frames 50 and 51 were still written after that. The spectral engine had not finished a
        // block by then and leaves just a 44-byte header claiming 0 frames.
        if (p.classic) expectOutput("out.wav", format16, 49, 51);
        else expectOutput("out.wav", format16, 0, 0);

        // 7 frames claimed, 3 held: zolt-classic patched at each of frames 1 to 4, the last
        // time for the 3 frames before frame 4.
        r = run(p, {"seven.wav", "seven-out.wav"});
        EXPECT_EQ(r.exitCode, 11);
        EXPECT_EQ(r.out, head(p, "seven.wav", pcm16Line) + middle(p, "seven-out.wav") + "..25%.." + error11);
        if (p.classic) expectOutput("seven-out.wav", format16, 3, 4);
        else expectOutput("seven-out.wav", format16, 0, 0);

        r = run(p, {"last.wav", "last-out.wav"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, success(p, "last.wav", "last-out.wav"));
        expectOutput("last-out.wav", format16, 51, p.classic ? 51 : spectralMinimumFrames);
    }
}

// zolt-spectral stopped after one block: its header declares that block.
TEST_F(DriverE2E, SpectralEndsEarlyAfterABlock)
{
    // 50000 frames are claimed and 40000 held. A dot stands for 2500 frames, so the meter stops
    // after 16 dots, one past the 75% label.
    input("long.wav", wave16Claiming(50000 * 4, data16(40000)));
    RunResult r = run(spectral, {"long.wav", "out.wav"});
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_EQ(r.out, head(spectral, "long.wav", pcm16Line) + middle(spectral, "out.wav") + ".....25%.....50%.....75%." +
                         error11);
    expectOutput("out.wav", format16, 8192, 8192);
}

// A trailing partial frame is neither read nor claimed; a data chunk smaller than one frame
// gives no meter and a data size of 0.
TEST_F(DriverE2E, PartialFrames)
{
    // 402 bytes are 100 frames of 4 bytes and 2 left over; the output must claim 100 frames, not a
    // rounded-up 101.
    input("tail.wav", wave16Claiming(402, data16(100) + "\x11\x22"));
    input("tiny.wav", wave16Claiming(3, "\x11\x22\x33"));
    input("zero.wav", wave16Claiming(0, ""));
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        RunResult r = run(p, {"tail.wav", "tail-out.wav"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, success(p, "tail.wav", "tail-out.wav"));
        expectOutput("tail-out.wav", format16, 100, p.classic ? 100 : spectralMinimumFrames);
        for (const char* name : {"tiny.wav", "zero.wav"}) {
            std::string out = std::string("out-") + name;
            r = run(p, {name, out});
            EXPECT_EQ(r.exitCode, 0) << name;
            EXPECT_EQ(r.out, success(p, name, out, "")) << name;
            // Even with no input frame the spectral engine writes its minimum of 24576 frames,
            // under a header that declares a data size of 0.
            expectOutput(out, format16, 0, p.classic ? 0 : spectralMinimumFrames);
        }
    }
}

struct OptionCase {
    std::vector<std::string> numbers;  // the arguments after the output name
    std::string cutoffs;
    std::string classicLine;
};

// Decimal numbers, their bounds, and the cutoffs bounded at the sample rate.
TEST_F(DriverE2E, NumericArguments)
{
    input("in.wav", wave16(7));
    input("in8k.wav", wave16(7, 8000));
    // The upper bound is half the sample rate less one: 22049 at 44100 Hz. A low cutoff outside 1
    // to 22049 becomes 1.0, not the nearest bound, so 30000 gives 1.0; a high cutoff outside it
    // becomes 22049.0, so 0 gives 22049.0. A high cutoff below the low one is raised to it: 5000
    // and 3000 give 5000 twice.
    auto cut = [](const char* low, const char* high) {
        return std::string("(i)Lowpass: ") + low + " Hz, Highpass: " + high + " Hz\n";
    };
    // Invert is On only for the value 1, so 2, 0.5 and -1 all give Off. Pan must lie strictly
    // between -100 and 100, otherwise it becomes 0.0, while gain accepts -20 and 20 themselves and
    // turns 20.5 into 0.0. A negative zero is in range and keeps its sign in the text.
    auto line = [](const char* invert, const char* pan, const char* gain) {
        return std::string("(i)Invert: ") + invert + " Vocal Pan: " + pan + " Gain: " + gain + " dB\n";
    };
    // Numbers are read from the front of the argument: leading spaces and exponents are accepted,
    // "12abc" counts as 12 and "abc" as 0. Arguments after the fifth are ignored.
    const OptionCase cases[] = {
        {{}, defaultCutoffs, defaultClassicLine},
        {{"abc"}, cut("1.0", "8000.0"), defaultClassicLine},
        {{"1e3"}, cut("1000.0", "8000.0"), defaultClassicLine},
        {{"12abc"}, cut("12.0", "8000.0"), defaultClassicLine},
        {{"  -7.5e1"}, cut("1.0", "8000.0"), defaultClassicLine},
        {{"1", "1"}, cut("1.0", "1.0"), defaultClassicLine},
        {{"0.5", "0.5"}, cut("1.0", "22049.0"), defaultClassicLine},
        {{"30000"}, cut("1.0", "8000.0"), defaultClassicLine},
        {{"22049", "22049"}, cut("22049.0", "22049.0"), defaultClassicLine},
        {{"22049.5"}, cut("1.0", "8000.0"), defaultClassicLine},
        {{"200", "0"}, cut("200.0", "22049.0"), defaultClassicLine},
        {{"200", "22050"}, cut("200.0", "22049.0"), defaultClassicLine},
        {{"200", "1e39"}, cut("200.0", "22049.0"), defaultClassicLine},
        {{"5000", "3000"}, cut("5000.0", "5000.0"), defaultClassicLine},
        {{"30000", "0"}, cut("1.0", "22049.0"), defaultClassicLine},
        {{"200", "8000", "1", "100", "20"}, defaultCutoffs, line("On", "0.0", "20.0")},
        {{"200", "8000", "1.0", "-100", "-20"}, defaultCutoffs, line("On", "0.0", "-20.0")},
        {{"200", "8000", "2", "99.9", "20.5"}, defaultCutoffs, line("Off", "99.9", "0.0")},
        {{"200", "8000", "0.5", "-99.9", "-20.5"}, defaultCutoffs, line("Off", "-99.9", "0.0")},
        {{"200", "8000", "abc", "50abc", "1e1"}, defaultCutoffs, line("Off", "50.0", "10.0")},
        {{"200", "8000", "-1", "-0", "-0"}, defaultCutoffs, line("Off", "-0.0", "-0.0")},
        {{"200", "8000", "0", "0", "0", "ignored", "too"}, defaultCutoffs, defaultClassicLine},
    };
    for (const OptionCase& c : cases) {
        for (const Program& p : programs) {
            std::vector<std::string> args = {"in.wav", "out.wav"};
            args.insert(args.end(), c.numbers.begin(), c.numbers.end());
            std::string trace = p.name;
            // Quotes keep leading spaces visible in a failure message, as in the "  -7.5e1" case.
            for (const std::string& n : c.numbers) trace += " '" + n + "'";
            SCOPED_TRACE(trace);
            RunResult r = run(p, args);
            EXPECT_EQ(r.exitCode, 0);
            // zolt-spectral reads two numbers only: its cutoffs are those of the first two.
            EXPECT_EQ(r.out, head(p, "in.wav", pcm16Line) + middle(p, "out.wav", c.cutoffs, c.classicLine) +
                                 "..25%.....100%" + done);
        }
    }
    // The default high cutoff is bounded at a low sample rate.
    for (const Program& p : programs) {
        // At 8000 Hz the bound is 8000 / 2 - 1 = 3999, below the default high cutoff of 8000, so
        // the default itself is lowered.
        RunResult r = run(p, {"in8k.wav", "out.wav"});
        EXPECT_EQ(r.out, head(p, "in8k.wav", "(Windows PCM, 8000 Hz, 16 bit, stereo)\n") +
                             middle(p, "out.wav", cut("200.0", "3999.0")) + "..25%.....100%" + done)
            << p.name;
    }
}

TEST_F(DriverE2E, ReadOnlyInputIsProcessed)
{
    input("in.wav", wave16(100));
    ASSERT_EQ(chmod(dir.file("in.wav").c_str(), 0444), 0);
    for (const Program& p : programs) {
        RunResult r = run(p, {"in.wav", "out.wav"});
        EXPECT_EQ(r.exitCode, 0) << p.name;
        EXPECT_EQ(r.out, success(p, "in.wav", "out.wav")) << p.name;
        expectOutput("out.wav", format16, 100, p.classic ? 100 : spectralMinimumFrames);
    }
    // Root may write any file: run as an ordinary user, for whom the file really is read-only.
    if (geteuid() == 0) {
        // The run below uses another user id, which needs write permission on the directory to
        // create its output there. The input stays at 0444, so opening it for writing would fail
        // for that user.
        ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
        for (const Program& p : programs) {
            RunOptions options;
            options.asUser = 65534;
            std::string out = std::string("user-") + p.name + ".wav";
            RunResult r = run(p, {"in.wav", out}, options);
            EXPECT_EQ(r.exitCode, 0) << p.name << " as an ordinary user";
            EXPECT_EQ(r.out, success(p, "in.wav", out)) << p.name << " as an ordinary user";
        }
    }
}

// An output that is the input itself, by any name, is refused before anything is truncated.
TEST_F(DriverE2E, OutputThatIsTheInput)
{
    input("in.wav", wave16(100));
    // A symbolic link's target is resolved from the link's own directory, so the bare name works.
    // The hard link below has no target at all: it is a second name for the same file, which
    // comparing path text could not reveal.
    ASSERT_EQ(symlink("in.wav", dir.file("link.wav").c_str()), 0);
    ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("hard.wav").c_str()), 0);
    // The directory has to exist, or "sub/../in.wav" would not resolve and the run would fail for
    // a different reason.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const Program& p : programs) {
        for (const char* out : {"in.wav", "./in.wav", "sub/../in.wav", "link.wav", "hard.wav"}) {
            SCOPED_TRACE(std::string(p.name) + " " + out);
            // Exit code and text alone would not show a truncated input; in.wav is registered
            // through input(), so TearDown() catches that by its hash.
            RunResult r = run(p, {"in.wav", out});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out, head(p, "in.wav", pcm16Line) + "Output: " + out + "\n" +
                                 "\nError(2): Could not open output file \"" + out + "\".\n");
        }
        // The same, reached through the link as input and the real name as output.
        RunResult r = run(p, {"link.wav", "in.wav"});
        EXPECT_EQ(r.exitCode, 2) << p.name;
    }
}

// A regular file that is standard output as well would get the console text inside its audio:
// it is refused before a byte of it changes. /dev/null may still be both.
TEST_F(DriverE2E, OutputThatIsStandardOutput)
{
    input("in.wav", wave16(100));
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const std::string program = std::string(ZOLT_BINARY_DIR) + "/" + p.name;
        RunOptions inDir;
        inDir.cwd = dir.path;
        // Written anew for each program, so that text appended by the first run is not in the
        // second comparison. The word "kept" shows that existing contents survive.
        writeFile(dir.file("out.wav"), "kept");
        // With sh -c, the argument after the command text becomes $0, so the program's path
        // reaches the shell without being pasted into the command. Standard output goes to out.wav
        // here, so the console text is read from that file and not from r.out.
        RunResult r = runProgram("/bin/sh", {"sh", "-c", launcherWords() + "\"$0\" in.wav /dev/stdout >>out.wav", program}, inDir);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(readFile(dir.file("out.wav")),
                  "kept" + head(p, "in.wav", pcm16Line) + "Output: /dev/stdout\n" +
                      "\nError(2): Could not open output file \"/dev/stdout\".\n");
        r = runProgram("/bin/sh", {"sh", "-c", launcherWords() + "\"$0\" in.wav /dev/stdout >/dev/null", program}, inDir);
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST_F(DriverE2E, FilesThatCannotBeUsed)
{
    input("in.wav", wave16(100));
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        // A directory can exist and still be no usable input; it gets the same error 1 as a
        // missing file, before any output is created.
        RunResult r = run(p, {"folder", "out.wav"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, head(p, "folder", "") + "\n\nError(1): Could not open input file \"folder\".\n");

        RunOptions piped;
        piped.feedStdin = true;
        piped.stdinData = wave16(100);
        r = run(p, {"/dev/stdin", "out.wav"}, piped);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, head(p, "/dev/stdin", "") + "\n\nError(1): Could not open input file \"/dev/stdin\".\n");

        // A named pipe with a writer on the other end opens at once, and cannot seek.
        int writer = open(dir.file("fifo").c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        r = run(p, {"fifo", "out.wav"});
        // Closed only after the run, since without a writer the program's opening of the fifo for
        // reading could wait forever.
        close(writer);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, head(p, "fifo", "") + "\n\nError(1): Could not open input file \"fifo\".\n");

        r = run(p, {"in.wav", "folder"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, head(p, "in.wav", pcm16Line) + "Output: folder\n" +
                             "\nError(2): Could not open output file \"folder\".\n");

        // No reader holds the fifo now, so a plain blocking open for writing would hang. The run
        // must come back with error 2 instead.
        r = run(p, {"in.wav", "fifo"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, head(p, "in.wav", pcm16Line) + "Output: fifo\n" +
                             "\nError(2): Could not open output file \"fifo\".\n");
        // The earlier runs named out.wav as output but failed on their input, so it must not have
        // been created.
        EXPECT_FALSE(fileExists(dir.file("out.wav")));
    }
}

// A write that fails (a full disk) is not reported as success.
TEST_F(DriverE2E, FullDiskIsError12)
{
    input("in.wav", wave16(100));
    for (const Program& p : programs) {
        // On Linux /dev/full opens normally and fails on writing with "no space left". The meter
        // therefore runs to 100%, and error 12 takes the place of the closing "Done" line.
        RunResult r = run(p, {"in.wav", "/dev/full"});
        EXPECT_EQ(r.exitCode, 12) << p.name;
        EXPECT_EQ(r.out, head(p, "in.wav", pcm16Line) + middle(p, "/dev/full") + standardMeter +
                             "\nError(12): Could not write output file \"/dev/full\".\n")
            << p.name;
    }
}

// Names of any length are held whole; a component the system cannot hold is refused by it.
TEST_F(DriverE2E, LongFileNames)
{
    std::string deep;
    for (int level = 0; level < 7; ++level) {
        deep += std::string(50, char('a' + level)) + "/";
        // mkdir creates only the last component, so the path is built one level at a time. Seven
        // levels of 51 characters give 357, and with the file name 421, while each single
        // component stays well below 255.
        ASSERT_EQ(mkdir(dir.file(deep).c_str(), 0755), 0);
    }
    std::string name = deep + std::string(60, 'n') + ".wav";
    ASSERT_GT(name.size(), 300u);
    input(name, wave16(100));
    // 254 characters is a valid name in itself, so the input opens; only the output name with its
    // 9-character suffix, 263 in all, is too long.
    std::string longComponent = std::string(250, 'x') + ".wav";
    input(longComponent, wave16(100));
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        RunResult r = run(p, {name});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, success(p, name, name + ".zolt.wav"));
        expectOutput(name + ".zolt.wav", format16, 100, p.classic ? 100 : spectralMinimumFrames);

        std::string out = deep + std::string(200, 'o') + ".wav";
        r = run(p, {name, out});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, success(p, name, out));
        EXPECT_TRUE(fileExists(dir.file(out)));

        // 254 characters plus the suffix exceed the 255 a directory entry can hold.
        r = run(p, {longComponent});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, head(p, longComponent, pcm16Line) + "Output: " + longComponent + ".zolt.wav\n" +
                             "\nError(2): Could not open output file \"" + longComponent + ".zolt.wav\".\n");
    }
}

}  // namespace
