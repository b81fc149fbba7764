// zolt on a live stream: a slow writer feeds a pipe, and the output must flow while the writer
// still holds back the rest of its song; at the end the samples are those of the file run.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

const std::string zolt = std::string(ZOLT_BINARY_DIR) + "/zolt";

bool writeAll(int fd, const char* data, std::size_t n)
{
    while (n != 0) {
        ssize_t w = write(fd, data, n);
        if (w <= 0) return false;
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

// What sox decodes of a sound file's samples, as raw 16-bit PCM.
std::string soxSamples(const std::string& path)
{
    return runShell("sox '" + path + "' -t raw -e signed -b 16 -", "").out;
}

TEST(ZoltStream, OutputFlowsWhileTheWriterHoldsBackTheRest)
{
    TempDir dir;
    // Streams as a pipe from ffmpeg carries them: a WAV with unknown sizes, a FLAC whose stream
    // information holds no total, raw samples.
    ASSERT_EQ(runShell("sox -n -r 44100 -b 16 -c 2 song.wav synth 6 sine 300 sine 2000 gain -3 && "
                       "ffmpeg -v error -i song.wav -f wav - > stream.wav && "
                       "ffmpeg -v error -i song.wav -f flac - > stream.flac && "
                       "ffmpeg -v error -i song.wav -f s16le - > stream.raw",
                       dir.path).exitCode, 0);
    ASSERT_EQ(runShell(zolt + " -q song.wav -o file.wav", dir.path).exitCode, 0);
    const std::string fileRun = soxSamples(dir.file("file.wav"));
    ASSERT_GT(fileRun.size(), 1000000u);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* output;  // the output's container (the input's, WAV for raw samples)
    } streams[] = {
        {"stream.wav", {"zolt", "-q", "-", "-o", "-"}, "wav"},
        {"stream.flac", {"zolt", "-q", "-", "-o", "-"}, "flac"},
        {"stream.raw", {"zolt", "-q", "--raw", "s16le:44100:2", "-", "-o", "-"}, "wav"},
    };
    for (const auto& stream : streams) {
        const char* name = stream.name;
        const std::string bytes = readFile(dir.file(name));
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        std::string path;
        std::vector<std::string> words = launchArgv(zolt, stream.args, path);
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execv(path.c_str(), args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        signal(SIGPIPE, SIG_IGN);
        // The writer sends the first half of the song, then nothing more until output beyond the
        // header has come (or the reader gave up waiting for it).
        std::atomic<bool> release{false};
        std::thread writer([&] {
            const std::size_t half = bytes.size() / 2;
            bool ok = writeAll(in[1], bytes.data(), half);
            while (ok && !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (ok) writeAll(in[1], bytes.data() + half, bytes.size() - half);
            close(in[1]);
        });
        std::string output;
        bool flowedEarly = false;
        char buffer[65536];
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            if (!release && poll(&p, 1, 20000) <= 0) release = true;
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, std::size_t(n));
            if (!release && output.size() >= 4096) flowedEarly = release = true;
        }
        release = true;
        writer.join();
        close(out[0]);
        EXPECT_TRUE(flowedEarly) << name << ": no output before the stream's end";
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status;
        const std::string piped = dir.file(std::string("piped.") + stream.output);
        writeFile(piped, output);
        EXPECT_TRUE(soxSamples(piped) == fileRun) << name << ": not the file run's samples";
    }
}

}  // namespace
