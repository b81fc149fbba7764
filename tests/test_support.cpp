/*
 * Builds WAVE files byte by byte, takes them apart again, and runs other programs for the tests.
 * The integer writers feed the chunk builders, whose strings are joined and wrapped in a RIFF
 * header; the generators supply repeatable samples, and splitWave walks the result back into its
 * parts. Every child process goes through runProgram, on which soxView and runShell rest, and its
 * console text passes through unnamed temporary files that are read after it ends. StdoutCapture
 * uses the same kind of file but swaps descriptor 1 of the test process itself, so it affects the
 * whole process until stopped.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

std::string le16(std::uint16_t value)
{
    return {char(value & 0xFF), char(value >> 8)};
}

// Lowest byte first: 44100 is 0xAC44 and comes out as 44 AC 00 00.
std::string le32(std::uint32_t value)
{
    return {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF), char(value >> 24)};
}

std::string chunkHeader(const char* id, std::uint32_t size)
{
    return std::string(id, 4) + le32(size);
}

std::string chunk(const char* id, const std::string& body)
{
    return chunkHeader(id, std::uint32_t(body.size())) + body;
}

std::string fmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                    std::uint16_t bitsPerSample, int blockAlign, long long byteRate)
{
    // A negative argument asks for the derived value, so an explicit 0 is written as 0. For 16
    // bits and 2 channels align is 4, and at 44100 Hz the rate is 176400. The rate is derived from
    // align, so an overridden blockAlign changes it too unless byteRate is also given.
    std::uint16_t align = blockAlign >= 0 ? std::uint16_t(blockAlign) : std::uint16_t(bitsPerSample / 8 * channels);
    std::uint32_t rate = byteRate >= 0 ? std::uint32_t(byteRate) : sampleRate * align;
    return le16(formatTag) + le16(channels) + le32(sampleRate) + le32(rate) + le16(align) +
           le16(bitsPerSample);
}

std::string extensibleFmtBody(std::uint16_t subFormat, std::uint16_t channels, std::uint32_t sampleRate,
                              std::uint16_t bitsPerSample, bool standardGuid)
{
    static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::string guid = le16(subFormat) + std::string(reinterpret_cast<const char*>(tail), sizeof tail);
    // Changes only the last of the 16 GUID bytes, so subFormat at the front still reads as given.
    if (!standardGuid) guid[15] = char(0x72);
    // cbSize 22, valid bits, channel mask (front left and right), sub-format GUID.
    return fmtBody(0xFFFE, channels, sampleRate, bitsPerSample) + le16(22) + le16(bitsPerSample) +
           le32(3) + guid;
}

std::string riffWave(const std::string& chunks)
{
    // The RIFF size counts "WAVE" and the chunks but not the 8 bytes before them: with no chunks
    // it is 4 in a 12-byte file.
    return "RIFF" + le32(std::uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

std::string stereo16Wave(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate)
{
    std::string data;
    for (std::int16_t s : samples) data += le16(std::uint16_t(s));
    // Both bodies have an even length (16 bytes, and 2 per sample), so no pad byte is needed.
    return riffWave(chunk("fmt ", fmtBody(1, 2, sampleRate, 16)) + chunk("data", data));
}

// The seed is fixed and the unsigned state wraps, so every call gives the same signal. Noise lies
// in -1000..1000 and the tone in -2000..1999, which keeps the sums far from clipping. In the first
// frame noise is -791 and tone -2000, giving -2791 on the left and -1605 on the right.
std::vector<std::int16_t> testSignal16(std::size_t frames)
{
    std::vector<std::int16_t> samples;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1103515245u + 12345u;
        auto noise = std::int16_t((state >> 16) % 2001) - 1000;
        auto tone = std::int16_t((i * 37) % 4000) - 2000;
        samples.push_back(std::int16_t(tone + noise));
        samples.push_back(std::int16_t(tone - noise / 2));
    }
    return samples;
}

std::string testData(std::uint16_t bitsPerSample, std::uint16_t formatTag, std::size_t frames)
{
    std::vector<std::int16_t> samples = testSignal16(frames);
    std::string data;
    for (std::int16_t s : samples) {
        // Float is chosen by the tag alone, whatever bitsPerSample says. The samples stay within
        // +-3000, so dividing by 4096 keeps them below 0.74.
        if (formatTag == 3) {
            float value = float(s) / 4096.0f;
            std::uint32_t bits;
            std::memcpy(&bits, &value, 4);
            data += le32(bits);
        } else if (bitsPerSample == 8) {
            // 8-bit samples are unsigned around 128; with s within +-3000 the bytes run from 35 to
            // 221.
            data += char(128 + s / 32);
        } else {
            // The 16-bit value in the top bytes, a varying low part below it.
            std::uint32_t wide = std::uint32_t(std::int32_t(s)) << 16 | std::uint16_t(s * 7919);
            // Little-endian order puts the top bytes last, so dropping leading bytes keeps the
            // most significant ones: 24 bits drops one, and 16 bits drops two and leaves s itself.
            data += le32(wide).substr(4 - bitsPerSample / 8);
        }
    }
    return data;
}

std::uint16_t get16At(const std::string& bytes, std::size_t offset)
{
    // The cast to unsigned char stops bytes from 0x80 up being sign-extended into the high bits.
    // Reading past the end throws std::out_of_range through at().
    auto b = [&](std::size_t i) { return std::uint16_t(static_cast<unsigned char>(bytes.at(offset + i))); };
    return std::uint16_t(b(0) | b(1) << 8);
}

std::uint32_t get32At(const std::string& bytes, std::size_t offset)
{
    return std::uint32_t(get16At(bytes, offset)) | std::uint32_t(get16At(bytes, offset + 2)) << 16;
}

// Stops at the first data chunk, so ok requires a non-empty fmt chunk before it. Input without the
// RIFF and WAVE marks gives empty parts with ok false.
WaveParts splitWave(const std::string& bytes)
{
    WaveParts parts;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return parts;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        std::size_t size = get32At(bytes, at + 4);
        // substr cuts at the end of the input, so a chunk claiming more than is there yields what
        // remains.
        std::string body = bytes.substr(at + 8, size);
        if (id == "fmt ") parts.fmt = body;
        if (id == "data") {
            parts.data = body;
            parts.ok = !parts.fmt.empty();
            return parts;
        }
        // An odd body is followed by a pad byte that its size does not count: size 5 moves on by
        // 14.
        at += 8 + size + (size & 1);
    }
    return parts;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zolt-test-XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so the string holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    struct stat info;
    // lstat does not follow symbolic links, so a dangling link counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

std::string hashFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return "missing";
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t length = 0;
    for (std::istreambuf_iterator<char> it(file), end; it != end; ++it, ++length) {
        hash ^= static_cast<unsigned char>(*it);
        hash *= 1099511628211ull;
    }
    char text[48];
    // The length stands beside the hash, so an empty file ends in "/0" and differs from "missing".
    std::snprintf(text, sizeof text, "%016llx/%zu", static_cast<unsigned long long>(hash), length);
    return text;
}

namespace {

std::string readAll(int fd)
{
    std::string text;
    // Descriptors made by dup or fork share one file offset, which the writer left at the end of
    // its text.
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
    return text;
}

// An unnamed file for the child's console text: no pipe to drain while it runs.
int anonymousFile()
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr) std::abort();
    // The duplicate keeps the file alive after fclose; the caller must close it.
    int fd = dup(fileno(file));
    std::fclose(file);
    return fd;
}

}  // namespace

namespace {

const std::string launcher = ZOLT_LAUNCHER;

// The added slash makes this match whole directory names, so a sibling whose name merely begins
// like the build directory is not taken for it.
bool builtHere(const std::string& program) { return program.rfind(std::string(ZOLT_BINARY_DIR) + "/", 0) == 0; }

}  // namespace

std::vector<std::string> launchArgv(const std::string& program, const std::vector<std::string>& argv,
                                    std::string& path)
{
    path = program;
    if (launcher.empty() || !builtHere(program)) return argv;
    path = launcher;
    // With argv {"zolt", "-q"} this gives launcher, -0, zolt, program, -q. An empty argv still
    // needs a word after -0, so an empty string stands there.
    std::vector<std::string> words{launcher, "-0", argv.empty() ? std::string() : argv[0], program};
    if (argv.size() > 1) words.insert(words.end(), argv.begin() + 1, argv.end());
    return words;
}

std::string launcherWords() { return launcher.empty() ? std::string() : "'" + launcher + "' "; }

RunResult runProgram(const std::string& program, const std::vector<std::string>& argv, const RunOptions& options)
{
    int outFd = anonymousFile();
    int errFd = anonymousFile();
    int inFds[2] = {-1, -1};
    if (options.feedStdin) {
        if (pipe(inFds) != 0) std::abort();
        // Written whole before the child starts, so a child that never reads cannot block us.
        if (write(inFds[1], options.stdinData.data(), options.stdinData.size()) !=
            ssize_t(options.stdinData.size()))
            std::abort();
        // Closed before the fork, so no write end is left open and the child sees end of file
        // after the data.
        close(inFds[1]);
    }
    std::string path;
    // args points into these strings, so they must live until the exec.
    const std::vector<std::string> words =
        launchArgv(program, options.emptyArgv ? std::vector<std::string>{} : argv, path);
    std::vector<char*> args;
    // With emptyArgv and no launcher, the list holds just the terminating null; with the launcher
    // its words are still needed, since they name the program.
    if (!options.emptyArgv || path != program)
        for (const std::string& arg : words) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int inFd = options.feedStdin ? inFds[0] : open("/dev/null", O_RDONLY);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        // The group goes first: once the uid is no longer root, setgid would be refused.
        if (options.asUser >= 0 && (setgid(gid_t(options.asUser)) != 0 || setuid(uid_t(options.asUser)) != 0))
            _exit(126);
        // An ignored signal stays ignored across exec, so the default is restored in case the test
        // process ignores SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        alarm(60);  // survives exec: a hanging child ends with SIGALRM
        execvp(path.c_str(), args.data());
        // Reached only when exec fails. 127 is what soxView takes to mean that sox was not found;
        // _exit skips the exit handlers copied from the parent.
        _exit(127);
    }
    if (options.feedStdin) close(inFds[0]);
    RunResult result;
    int status = 0;
    // A child ended by the alarm gives 128 + 14 = 142; if fork or waitpid fails, exitCode stays
    // -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readAll(outFd);
    result.err = readAll(errFd);
    close(outFd);
    close(errFd);
    return result;
}

StdoutCapture::StdoutCapture()
{
    // Text buffered earlier must reach the real stdout before descriptor 1 is switched.
    std::fflush(stdout);
    savedFd_ = dup(1);
    fileFd_ = anonymousFile();
    dup2(fileFd_, 1);
}

std::string StdoutCapture::stop()
{
    // A savedFd_ of -1 marks a finished capture, so the destructor's call after an explicit stop
    // does nothing.
    if (savedFd_ < 0) return {};
    // Flushed while descriptor 1 still points to the file; after the switch this text would escape
    // the capture.
    std::fflush(stdout);
    dup2(savedFd_, 1);
    close(savedFd_);
    savedFd_ = -1;
    std::string text = readAll(fileFd_);
    close(fileFd_);
    return text;
}

StdoutCapture::~StdoutCapture() { stop(); }

SoxView soxView(const std::string& path)
{
    SoxView view;
    RunResult info = runProgram("sox", {"sox", "--i", path});
    view.text = info.out + info.err;
    view.found = info.exitCode != 127;
    if (info.exitCode != 0) return view;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
        // Only the first colon separates key and value, so the colons in a duration's clock time
        // stay in the value.
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, line.find_last_not_of(' ', colon - 1) + 1);
        std::string value = line.substr(colon + 1 + (colon + 1 < line.size() && line[colon + 1] == ' '));
        if (key == "Channels") view.channels = unsigned(std::stoul(value));
        else if (key == "Sample Rate") view.sampleRate = unsigned(std::stoul(value));
        else if (key == "Sample Encoding") {
            view.encoding = value;
            // stoul stops at the first non-digit, so "16-bit Signed Integer PCM" gives 16.
            view.bits = unsigned(std::stoul(value));
        } else if (key == "Duration") {
            std::size_t equals = value.find("= ");
            if (equals != std::string::npos) view.frames = std::stoull(value.substr(equals + 2));
        }
    }
    // Reading the header proves little about the samples, so the whole file is decoded to sox's
    // null output.
    RunResult decode = runProgram("sox", {"sox", path, "-n"});
    view.decodes = decode.exitCode == 0;
    view.text += decode.err;
    return view;
}

// pread takes its own offset and leaves the stream's position alone. It bypasses stdio, so writes
// must be flushed first to be seen.
std::string streamBytes(std::FILE* file)
{
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    for (off_t at = 0; (got = pread(fileno(file), buffer, sizeof buffer, at)) > 0; at += got)
        bytes.append(buffer, std::size_t(got));
    return bytes;
}

std::string expectedSampleBytes(double v, std::uint16_t bitsPerSample, std::uint16_t formatTag)
{
    std::string b;
    auto put = [&](std::uint32_t n, int count) {
        for (int i = 0; i < count; ++i) b += char(n >> (8 * i) & 0xFF);
    };
    if (formatTag == 3) {
        float x = float(v);
        std::uint32_t n;
        std::memcpy(&n, &x, 4);
        put(n, 4);
    } else if (bitsPerSample == 8) {
        v = v >= 127 ? 127 : v <= -128 ? -128 : v;
        // Truncation follows the offset, so it rounds down: -0.5 becomes 127.5 and then 127.
        put(std::uint32_t(std::trunc(v + 128)), 1);
    } else if (bitsPerSample == 16) {
        v = v >= 32767 ? 32767 : v <= -32768 ? -32768 : v;
        // Goes through a signed integer because converting a negative double straight to unsigned
        // is undefined. Here -1.5 becomes -1, bytes FF FF.
        put(std::uint32_t(std::int32_t(std::trunc(v))), 2);
    } else if (bitsPerSample == 24) {
        v = v >= 8388607 ? 8388607 : v <= -8388608 ? -8388608 : v;
        // Adding 2^24 makes negative values positive with the same low three bytes. -1.5 becomes
        // 16777214.5, then FE FF FF, which is -2; 0 becomes 2^24, whose low three bytes are zero.
        if (v <= 0) v += 16777216;
        put(std::uint32_t(std::trunc(v)), 3);
    } else {
        v = v >= 2147483647 ? 2147483647 : v <= -2147483648.0 ? -2147483648.0 : v;
        put(std::uint32_t(std::int32_t(std::trunc(v))), 4);
    }
    return b;
}

RunResult runShell(const std::string& command, const std::string& cwd)
{
    RunOptions options;
    options.cwd = cwd;
    // With pipefail a failing early stage shows in exitCode: "false | cat" gives 1 instead of 0.
    return runProgram("bash", {"bash", "-c", "set -o pipefail; " + command}, options);
}

std::vector<double> fadedTone(double hz, double left, double right, std::size_t frames)
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> x(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = double(n) / 44100, end = double(frames - n) / 44100;
        // The distance to the nearer end, as a share of 0.2 s and at most 1, drives a
        // raised-cosine gain: 0.1 s from an end gives 0.5. A tone shorter than 0.4 s does not
        // reach full level.
        const double fade = std::min({1.0, t / 0.2, end / 0.2});
        const double v = std::sin(2 * pi * hz * t) * (0.5 - 0.5 * std::cos(pi * fade));
        x[2 * n] = left * v;
        x[2 * n + 1] = right * v;
    }
    return x;
}
