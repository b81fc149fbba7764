// Faults met by the real executables: an input cut inside its data, Ctrl+C in the middle of a
// long run, directories that are missing or read-only, an input that may not be read, a named
// pipe without a writer as input, and file names with spaces, non-ASCII characters and a
// leading dash. Every case with an input file also proves that it is byte for byte what it was
// before the run.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

extern char** environ;

namespace {

struct Edition {
    const char* name;
    const char* program;
};

const Edition editions[] = {{"classic", "zolt-classic"}, {"spectral", "zolt-spectral"}};

std::string programPath(const Edition& edition) { return std::string(ZOLT_BINARY_DIR) + "/" + edition.program; }

std::string editionName(const testing::TestParamInfo<Edition>& info) { return info.param.name; }

void PrintTo(const Edition& edition, std::ostream* out) { *out << edition.program; }

// Writes a 16-bit stereo 44.1 kHz file whose header declares declaredFrames while the file
// holds presentFrames. The signal (two tones, a shared part and noise) depends only on the
// frame number, so files of different lengths agree on their common frames.
void writeSignalWave(const std::string& path, std::uint32_t presentFrames, std::uint32_t declaredFrames)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::string header = riffWave(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunkHeader("data", declaredFrames * 4));
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<std::int16_t> block;
    std::uint32_t noise = 1;
    for (std::uint32_t frame = 0; frame < presentFrames;) {
        block.clear();
        for (int i = 0; i < 8192 && frame < presentFrames; ++i, ++frame) {
            noise = noise * 1664525u + 1013904223u;
            double t = frame / 44100.0;
            double common = 6000 * std::sin(2 * std::numbers::pi * 440 * t);
            double side = 3000 * std::sin(2 * std::numbers::pi * 97 * t);
            double hiss = double(std::int32_t(noise >> 20) - 2048);
            block.push_back(std::int16_t(common + side + hiss));
            block.push_back(std::int16_t(common - side - hiss / 2));
        }
        for (std::int16_t s : block) {
            unsigned char b[2] = {std::uint8_t(std::uint16_t(s)), std::uint8_t(std::uint16_t(s) >> 8)};
            std::fwrite(b, 1, 2, f);
        }
    }
    ASSERT_EQ(std::fclose(f), 0) << path;
}

std::uint32_t declaredDataSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char b[44] = {};
    file.read(reinterpret_cast<char*>(b), sizeof b);
    if (file.gcount() != 44) return 0xFFFFFFFFu;
    return std::uint32_t(b[40]) | std::uint32_t(b[41]) << 8 | std::uint32_t(b[42]) << 16 | std::uint32_t(b[43]) << 24;
}

std::uint64_t fileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

// True when the sample data of the two outputs agree in their first length bytes (both must
// hold them); their headers differ in the sizes.
bool sameSamples(const std::string& a, const std::string& b, std::uint64_t length)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    fa.seekg(44);
    fb.seekg(44);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (length > 0) {
        std::streamsize n = std::streamsize(length < ba.size() ? length : ba.size());
        fa.read(ba.data(), n);
        fb.read(bb.data(), n);
        if (fa.gcount() != n || fb.gcount() != n) return false;
        if (!std::equal(ba.begin(), ba.begin() + n, bb.begin())) return false;
        length -= std::uint64_t(n);
    }
    return true;
}

// The output header: fixed fields around a data size and the RIFF size that follows from it.
void expectOutputHeader(const std::string& path, std::uint32_t dataBytes)
{
    std::ifstream file(path, std::ios::binary);
    std::string header(44, '\0');
    file.read(header.data(), 44);
    ASSERT_EQ(file.gcount(), 44) << path;
    EXPECT_EQ(header, "RIFF" + le32(dataBytes + 36) + "WAVE" + chunk("fmt ", fmtBody(1, 2, 44100, 16)) +
                          chunkHeader("data", dataBytes));
}

class FaultTest : public testing::TestWithParam<Edition> {
protected:
    TempDir dir;
};

// ---------------------------------------------------------------------------------------------
// Input cut inside its data.

TEST_P(FaultTest, InputCutInsideDataEndsWithError11UnderTheLastPatch)
{
    const std::string full = dir.file("full.wav"), cut = dir.file("cut.wav");
    const std::string fullOut = dir.file("full.out.wav"), cutOut = dir.file("cut.out.wav");
    // The header of both claims 200000 frames; the cut file holds only the first 100000.
    ASSERT_NO_FATAL_FAILURE(writeSignalWave(full, 200000, 200000));
    ASSERT_NO_FATAL_FAILURE(writeSignalWave(cut, 100000, 200000));
    const std::string before = hashFile(cut);

    RunResult complete = runProgram(programPath(GetParam()), {GetParam().program, full, fullOut});
    ASSERT_EQ(complete.exitCode, 0) << complete.out;
    RunResult r = runProgram(programPath(GetParam()), {GetParam().program, cut, cutOut});
    EXPECT_EQ(r.exitCode, 11) << r.out;
    const std::string tail = "\nError(11): EOF(End of file) of input file detected.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(hashFile(cut), before) << "the input was changed";

    // Frame 100001 comes up short and is still consumed; error 11 stops frame 100002.
    // classic: the meter rises every 10000 frames and patches the frames before the rising
    //          one; its last rise is at frame 100000, so 99999 frames are declared, while
    //          all 100001 consumed frames were written.
    // spectral: blocks complete at frames 32768 + 8192k, nine of them up to frame 100001;
    //          the file holds exactly the nine blocks it declares.
    const bool classic = std::string(GetParam().name) == "classic";
    const std::uint32_t declared = classic ? 99999u * 4 : 9u * 8192 * 4;
    const std::uint64_t written = classic ? 100001u * 4 : 9u * 8192 * 4;
    expectOutputHeader(cutOut, declared);
    EXPECT_EQ(fileSize(cutOut), 44 + written);
    EXPECT_TRUE(sameSamples(cutOut, fullOut, declared))
        << "the declared samples differ from those of the uninterrupted run";

    SoxView view = soxView(cutOut);
    ASSERT_TRUE(view.found) << "sox is needed to read the output back";
    EXPECT_TRUE(view.decodes) << view.text;
    EXPECT_EQ(view.frames, declared / 4) << view.text;
}

// ---------------------------------------------------------------------------------------------
// Ctrl+C in the middle of a run: no handler, so the process ends at once; what reached the file
// stands under the sizes of the last patch.

// Starts program with args, console text to outPath, with SIGINT at its default action and
// unblocked (a test started in the background by a shell inherits SIGINT ignored).
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string path;
    const std::vector<std::string> words = launchArgv(program, args, path);
    std::vector<char*> argv;
    for (const std::string& arg : words) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

TEST_P(FaultTest, CtrlCLeavesAValidFileThatDeclaresAPrefixOfTheCompleteOutput)
{
    // Five minutes of audio: the run lasts long enough after its first patch (at 5 % for
    // zolt-classic, after 32768 frames for zolt-spectral) for the signal to land in its middle.
    const bool classic = std::string(GetParam().name) == "classic";
    const std::uint32_t frames = 44100u * 300;
    const std::string input = dir.file("long input.wav");
    const std::string fullOut = dir.file("full.wav"), stoppedOut = dir.file("stopped.wav");
    ASSERT_NO_FATAL_FAILURE(writeSignalWave(input, frames, frames));
    const std::string before = hashFile(input);

    // Started like the interrupted run below, without the minute's limit of runProgram.
    pid_t completePid = spawnProgram(programPath(GetParam()), {GetParam().program, input, fullOut}, dir.file("full.txt"));
    ASSERT_GT(completePid, 0);
    int completeStatus = 0;
    ASSERT_EQ(waitpid(completePid, &completeStatus, 0), completePid);
    ASSERT_TRUE(WIFEXITED(completeStatus) && WEXITSTATUS(completeStatus) == 0) << readFile(dir.file("full.txt"));

    pid_t pid = spawnProgram(programPath(GetParam()), {GetParam().program, input, stoppedOut}, dir.file("console.txt"));
    ASSERT_GT(pid, 0);
    // Wait until the output has grown well past its first patch, to a fifth of the whole (the
    // classic meter's patch at 25 %, some thirty blocks of the spectral engine).
    const std::uint32_t threshold = frames * 4 / 5;
    std::uint32_t seen = 0;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        seen = declaredDataSize(stoppedOut);
        if (seen >= threshold && seen != 0xFFFFFFFFu) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!ended) {
        kill(pid, SIGINT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << "the run was not ended by SIGINT (seen data size " << seen << ", status " << status
        << "): it finished before the signal, or ignored it";
    EXPECT_EQ(hashFile(input), before) << "the input was changed";

    const std::uint32_t declared = declaredDataSize(stoppedOut);
    RecordProperty("declaredFrames", std::to_string(declared / 4) + " of " + std::to_string(frames));
    EXPECT_GE(declared, seen) << "the header went back to an earlier patch";
    EXPECT_GT(declared, 0u);
    EXPECT_LT(declared, frames * 4u) << "the run was not stopped in the middle";
    EXPECT_EQ(declared % 4, 0u);
    if (!classic) {
        EXPECT_EQ(declared % (8192 * 4), 0u) << "the spectral engine patches after whole blocks";
    }
    expectOutputHeader(stoppedOut, declared);
    EXPECT_GE(fileSize(stoppedOut), 44 + std::uint64_t(declared)) << "the header claims bytes the file does not hold";
    EXPECT_TRUE(sameSamples(stoppedOut, fullOut, declared))
        << "the declared samples differ from those of the uninterrupted run";

    SoxView view = soxView(stoppedOut);
    ASSERT_TRUE(view.found) << "sox is needed to read the output back";
    EXPECT_TRUE(view.decodes) << view.text;
    EXPECT_EQ(view.channels, 2u);
    EXPECT_EQ(view.frames, declared / 4) << view.text;
}

// ---------------------------------------------------------------------------------------------
// Directories and permissions. Root may write into a read-only directory and read any file, so
// these runs are made as the unprivileged user nobody when the test runs as root.

// How to run a program as an unprivileged user: directly when the test is not root, else
// through setpriv as nobody (without root's supplementary groups).
struct Unprivileged {
    bool possible = true;
    std::string reason;
    std::vector<std::string> prefix;
};

Unprivileged unprivileged()
{
    Unprivileged u;
    if (geteuid() != 0) return u;
    u.prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    std::vector<std::string> probe = u.prefix;
    probe.push_back("true");
    RunResult r = runProgram("setpriv", probe);
    if (r.exitCode != 0) {
        u.possible = false;
        u.reason = "running as root and cannot become the user nobody with setpriv (exit " +
                   std::to_string(r.exitCode) + ": " + r.err + "): the permission cases cannot be checked";
    }
    return u;
}

RunResult runUnprivileged(const Unprivileged& u, const std::string& program, const std::vector<std::string>& args)
{
    if (u.prefix.empty()) return runProgram(program, args);
    std::string path;
    const std::vector<std::string> words = launchArgv(program, args, path);
    std::vector<std::string> argv = u.prefix;
    argv.push_back(path);
    argv.insert(argv.end(), words.begin() + 1, words.end());
    return runProgram(argv[0], argv);
}

struct PermissionCase {
    const char* name;
    bool readableInput;     // the input's mode lets others read it
    bool writableOutputDir; // the output's directory lets others write into it
    bool outputDirExists;
    int exitCode;
};

const PermissionCase permissionCases[] = {
    {"input without read permission", false, true, true, 1},
    {"output in a read-only directory", true, false, true, 2},
    {"output in a missing directory", true, true, false, 2},
};

TEST_P(FaultTest, UnreadableInputAndUnwritableOutputDirectoryAreRefused)
{
    const Unprivileged user = unprivileged();
    if (!user.possible) GTEST_SKIP() << user.reason;

    // Every directory on the way must be open to the unprivileged user.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    int index = 0;
    for (const PermissionCase& c : permissionCases) {
        SCOPED_TRACE(c.name);
        const std::string caseDir = dir.file("case" + std::to_string(index++));
        const std::string inDir = caseDir + "/in", outDir = caseDir + "/out";
        // Modes are set after creation: mkdir's mode passes through the umask.
        ASSERT_EQ(mkdir(caseDir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(caseDir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(inDir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(inDir.c_str(), 0755), 0);
        if (c.outputDirExists) {
            ASSERT_EQ(mkdir(outDir.c_str(), 0700), 0);
            ASSERT_EQ(chmod(outDir.c_str(), c.writableOutputDir ? 0777 : 0555), 0);
        }
        const std::string input = inDir + "/song.wav", output = outDir + "/song out.wav";
        writeFile(input, stereo16Wave(testSignal16(2000)));
        ASSERT_EQ(chmod(input.c_str(), c.readableInput ? 0644 : 0200), 0);
        const std::string before = hashFile(input);

        RunResult r = runUnprivileged(user, programPath(GetParam()), {GetParam().program, input, output});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const std::string message =
            c.exitCode == 1 ? "\n\nError(1): Could not open input file \"" + input + "\".\n"
                            : "\nError(2): Could not open output file \"" + output + "\".\n";
        ASSERT_GE(r.out.size(), message.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
        EXPECT_FALSE(fileExists(output));
        EXPECT_EQ(hashFile(input), before) << "the input was changed";
    }
}

// ---------------------------------------------------------------------------------------------
// Names: taken as given, whatever characters they hold.

struct NameCase {
    const char* input;
    const char* output;  // empty: the default name
};

const NameCase nameCases[] = {
    {"my song.wav", "my song (no vocals).wav"},
    {"two  spaces .wav", ""},
    {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE2\x99\xAB.wav", "\xE6\xAD\x8C \xC3\xA9t\xC3\xA9.wav"},
    {"-song.wav", "-out.wav"},
    {"--help", ""},
    {"-", "- -.wav"},
};

TEST_P(FaultTest, NamesWithSpacesNonAsciiCharactersAndLeadingDashes)
{
    const std::string content = stereo16Wave(testSignal16(3000));
    for (const NameCase& c : nameCases) {
        SCOPED_TRACE(c.input);
        const std::string outputName = *c.output ? c.output : std::string(c.input) + ".zolt.wav";
        const std::string input = dir.file(c.input), output = dir.file(outputName);
        writeFile(input, content);
        const std::string before = hashFile(input);

        // Relative names, so that the program sees the leading dash itself.
        std::vector<std::string> args = {GetParam().program, c.input};
        if (*c.output) args.push_back(c.output);
        RunOptions options;
        options.cwd = dir.path;
        RunResult r = runProgram(programPath(GetParam()), args, options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Input: " + std::string(c.input) + " (Windows PCM, 44100 Hz, 16 bit, stereo)\n"),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nOutput: " + outputName + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(hashFile(input), before) << "the input was changed";

        SoxView view = soxView(output);  // an absolute name: sox takes no option from it
        ASSERT_TRUE(view.found) << "sox is needed to read the output back";
        EXPECT_TRUE(view.decodes) << view.text;
        EXPECT_EQ(view.frames, 3000u);
        std::remove(output.c_str());
        std::remove(input.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// A named pipe as input: nothing can be read from it by position, and no writer may ever come,
// so the run must end at once with error 1 instead of waiting in the open.

TEST_P(FaultTest, NamedPipeWithoutWriterAsInputIsRefusedAtOnce)
{
    const std::string fifo = dir.file("song.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string console = dir.file("console.txt");
    pid_t pid = spawnProgram(programPath(GetParam()), {GetParam().program, fifo, dir.file("out.wav")}, console);
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still waiting for a writer on the pipe after 10 s; console so far: " << readFile(console);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = readFile(console);
    const std::string message = "\n\nError(1): Could not open input file \"" + fifo + "\".\n";
    ASSERT_GE(out.size(), message.size()) << out;
    EXPECT_EQ(out.substr(out.size() - message.size()), message);
    EXPECT_FALSE(fileExists(dir.file("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(BothEditions, FaultTest, testing::ValuesIn(editions), editionName);

}  // namespace
