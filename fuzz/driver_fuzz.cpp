// libFuzzer target: one whole run of an edition (runDriver with its profile and remover) over
// an arbitrary input file. Built once per edition (ZOLT_FUZZ_CLASSIC or ZOLT_FUZZ_SPECTRAL).
//
// Input layout: byte 0 picks a set of numeric arguments from the table below; the rest is the
// content of the input file, written to a real file in a private temporary directory. After
// each run the input must be unchanged, and the output must agree with the exit code: no output
// at all for a header error, and otherwise a 44-byte header whose sizes never claim more sample
// bytes than the file holds, and, for a completed run, exactly the whole frames of the input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/run_driver.h"
#include "core/wave_container.h"

#if defined(ZOLT_FUZZ_CLASSIC)
#include "classic/classic_engine.h"
#include "classic/classic_profile.h"
#define ZOLT_PROFILE classicProfile
#define ZOLT_ENGINE classicEngine
#define ZOLT_PROGRAM "zolt-classic"
#elif defined(ZOLT_FUZZ_SPECTRAL)
#include "spectral/spectral_engine.h"
#include "spectral/spectral_profile.h"
#define ZOLT_PROFILE spectralProfile
#define ZOLT_ENGINE spectralEngine
#define ZOLT_PROGRAM "zolt-spectral"
#else
#error "define ZOLT_FUZZ_CLASSIC or ZOLT_FUZZ_SPECTRAL"
#endif

namespace {

// Numeric arguments after the two names: defaults, cutoffs out of range and crossed, values
// that scan to infinities, zero and junk, and the classic options at and beyond their bounds.
const std::vector<const char*> optionSets[] = {
    {},
    {"200", "8000"},
    {"0", "0"},
    {"30000", "-5"},
    {"5000", "3000", "1", "99.9", "20"},
    {"1e39", "-1e39", "-0", "100", "-20.5"},
    {"abc", "12abc", " 1.e3", "-100", "1e-50"},
    {"1", "1", "2", "-99.9", "-20"},
};
constexpr unsigned optionSetCount = sizeof optionSets / sizeof optionSets[0];

std::string directory;
std::string inputPath;
std::string outputPath;

void removeFiles()
{
    unlink(inputPath.c_str());
    unlink(outputPath.c_str());
    rmdir(directory.c_str());
}

void fail(const char* what)
{
    std::fprintf(stderr, "driver_fuzz (%s): %s\n", ZOLT_PROGRAM, what);
    std::abort();
}

bool readWhole(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes.clear();
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) != 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return true;
}

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The header the reader accepted, read again by the reader itself (already fuzzed on its own).
bool acceptedHeader(WaveFormat& format, std::uint32_t& dataSize)
{
    std::FILE* f = std::fopen(inputPath.c_str(), "rb");
    if (f == nullptr) fail("input vanished");
    int status = readWaveHeader(f, format, dataSize);
    std::fclose(f);
    return status == headerOk;
}

void checkOutput(int exitCode, const std::vector<unsigned char>& output)
{
    WaveFormat format;
    std::uint32_t dataSize = 0;
    if (!acceptedHeader(format, dataSize)) fail("a run went on past a rejected header");
    if (output.size() < outputHeaderSize) fail("output shorter than its header");
    const unsigned char* h = output.data();
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 ||
        std::memcmp(h + 12, "fmt ", 4) != 0 || le32(h + 16) != 16 || std::memcmp(h + 36, "data", 4) != 0)
        fail("output header damaged");
    std::uint32_t declared = le32(h + 40);
    if (le32(h + 4) != declared + 36u) fail("RIFF size does not follow the data size");
    std::uint64_t held = output.size() - outputHeaderSize;
    if (declared > held) fail("header claims more sample bytes than the output holds");
    if (declared % format.blockAlign != 0) fail("header claims a partial sample frame");
    std::uint64_t totalFrames = dataSize / format.blockAlign;
    if (exitCode == exitOk) {
        if (declared != totalFrames * format.blockAlign) fail("final size is not the input's whole frames");
        // Each edition writes one output frame per input frame; the spectral one at least 24576.
        std::uint64_t frames = totalFrames;
#if defined(ZOLT_FUZZ_SPECTRAL)
        if (frames < 24576) frames = 24576;
#endif
        if (held != frames * format.blockAlign) fail("output holds the wrong number of sample bytes");
    }
#if defined(ZOLT_FUZZ_SPECTRAL)
    // The spectral engine writes whole blocks only, each followed by its size patch.
    if (exitCode == exitInputEnded && held != declared) fail("output holds bytes its header does not declare");
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The console text goes to standard output; libFuzzer reports on standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    const char* base = std::getenv("ZOLT_FUZZ_TMPDIR");
    if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/zolt-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) std::abort();
    directory = name.data();
    inputPath = directory + "/in.wav";
    outputPath = directory + "/out.wav";
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::vector<const char*>& options = optionSets[data[0] % optionSetCount];
    const unsigned char* file = data + 1;
    const std::size_t fileSize = size - 1;

    unlink(outputPath.c_str());
    std::FILE* f = std::fopen(inputPath.c_str(), "wb");
    if (f == nullptr || std::fwrite(file, 1, fileSize, f) != fileSize || std::fclose(f) != 0)
        fail("cannot write the input file");

    std::vector<std::string> args = {ZOLT_PROGRAM, inputPath, outputPath};
    for (const char* option : options) args.push_back(option);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int exitCode = runDriver(int(args.size()), argv.data(), ZOLT_PROFILE, ZOLT_ENGINE);
    std::fflush(stdout);

    std::vector<unsigned char> after;
    if (!readWhole(inputPath, after) || after.size() != fileSize ||
        (fileSize != 0 && std::memcmp(after.data(), file, fileSize) != 0))
        fail("the input was changed");

    std::vector<unsigned char> output;
    bool haveOutput = readWhole(outputPath, output);
    switch (exitCode) {
    case exitOk:
    case exitInputEnded:
        if (!haveOutput) fail("no output after the header was accepted");
        checkOutput(exitCode, output);
        break;
    case headerNoRiff:
    case headerNoWave:
    case headerNoFmt:
    case headerNotPcmOrFloat:
    case headerNotStereo:
    case headerBadBits:
    case headerNonStandard:
    case headerNoData:
        if (haveOutput) fail("an output was created for a rejected input");
        break;
    default: fail("unexpected exit code");
    }
    return 0;
}
