#pragma once

// Small fixtures shared by the tests: WAVE bytes built by hand, temporary directories, files,
// running a program with its console text captured, and reading stdout of the test process.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bytes are held in std::string: easy to concatenate and to compare in failure messages.
std::string le16(std::uint16_t value);
std::string le32(std::uint32_t value);

// An 8-byte chunk header followed by body (no pad byte is added for an odd body).
std::string chunk(const char* id, const std::string& body);
// A chunk header that claims size, whatever follows it.
std::string chunkHeader(const char* id, std::uint32_t size);

// The 16 leading bytes of a fmt body; blockAlign and byteRate follow from the other fields
// unless given.
std::string fmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                    std::uint16_t bitsPerSample, int blockAlign = -1, long long byteRate = -1);

// A 40-byte WAVE_FORMAT_EXTENSIBLE body whose sub-format GUID starts with subFormat; with
// standardGuid false the fixed part of the GUID is changed, so that no known sub-format matches.
std::string extensibleFmtBody(std::uint16_t subFormat, std::uint16_t channels,
                              std::uint32_t sampleRate, std::uint16_t bitsPerSample,
                              bool standardGuid = true);

// "RIFF", a RIFF size that matches the rest, "WAVE", then the chunks as given.
std::string riffWave(const std::string& chunks);

// A plain stereo 16-bit PCM file of the given frames (left, right interleaved).
std::string stereo16Wave(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate = 44100);
// A short stereo 16-bit signal of frames sample frames, different in the two channels.
std::vector<std::int16_t> testSignal16(std::size_t frames);

// frames of interleaved stereo at 44.1 kHz: a tone of hz at amplitudes left and right, faded in
// and out over 0.2 s so that nothing of it spreads over other bands.
std::vector<double> fadedTone(double hz, double left, double right, std::size_t frames);

// Sample bytes of frames stereo sample frames in the given encoding (float: values within +-1),
// different in the two channels.
std::string testData(std::uint16_t bitsPerSample, std::uint16_t formatTag, std::size_t frames);

// The fmt and data bodies of a WAVE file found by walking its chunks (empty when absent).
struct WaveParts {
    std::string fmt;
    std::string data;
    bool ok = false;
};
WaveParts splitWave(const std::string& bytes);

std::uint32_t get32At(const std::string& bytes, std::size_t offset);
std::uint16_t get16At(const std::string& bytes, std::size_t offset);

// A fresh directory under the system's temporary directory, removed with all it holds.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Every byte of an open file, read without moving its position.
std::string streamBytes(std::FILE* file);
// FNV-1a over the file's bytes; "missing" when it cannot be read.
std::string hashFile(const std::string& path);

struct RunResult {
    int exitCode = -1;  // the exit status, or 128 + signal number
    std::string out;    // standard output
    std::string err;    // standard error
};

struct RunOptions {
    std::string cwd;             // working directory of the child (empty: unchanged)
    bool feedStdin = false;      // stdin is a pipe holding stdinData; else /dev/null
    std::string stdinData;       // at most 64 KiB, written before the child starts
    int asUser = -1;             // uid and gid to run as (when the test runs as root)
    bool emptyArgv = false;      // start the program with no argument at all, not even argv[0]
};

// Runs program (searched in PATH when it has no slash) with argv (argv[0] included), waits for
// it and returns its exit code and console text. A child that hangs is ended after a minute.
RunResult runProgram(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

// How a test starts a program: in a cross build whose programs need an emulator (the build's
// launcher, ZOLT_LAUNCHER), a program of the build directory is started as the launcher with
// "-0 argv[0] program arguments..."; every other program as it is. Returns the argv to exec and
// sets path to the file to exec.
std::vector<std::string> launchArgv(const std::string& program, const std::vector<std::string>& argv,
                                    std::string& path);

// What a shell command line puts before a program of the build ("" or the quoted launcher and
// a space).
std::string launcherWords();

// Runs command with bash (pipefail set) in the directory cwd.
RunResult runShell(const std::string& command, const std::string& cwd);

// Captures what the test process itself prints on stdout between start and stop.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string stop();

private:
    int savedFd_ = -1;
    int fileFd_ = -1;
};

// What sox reads from a WAVE file's header, and whether it decodes the whole file.
struct SoxView {
    bool found = false;  // sox ran at all
    bool decodes = false;
    unsigned channels = 0, sampleRate = 0, bits = 0;
    unsigned long long frames = 0;
    std::string encoding;
    std::string text;  // sox's own words, for failure messages
};
SoxView soxView(const std::string& path);

// The bytes of one sample as the codec must write them, worked out independently of it: the
// clip tests, then the conversion of the encoding (8 and 24-bit after an offset, 16 and 32-bit
// truncated toward zero, float rounded). Any formatTag other than 3 counts as integer PCM.
std::string expectedSampleBytes(double value, std::uint16_t bitsPerSample, std::uint16_t formatTag);
