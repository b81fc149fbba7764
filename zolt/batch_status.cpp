/*
 * Keeps one status line on the terminal while job processes print to standard error.
 * startBatchStatus makes a pipe and a shared array of doubles, which has to happen before the jobs
 * are forked so that they inherit both. Each job calls joinBatchStatus, after which
 * publishBatchProgress stores into its slot; the parent calls pumpBatchStatus and noteJobEnded,
 * then stopBatchStatus once the jobs are gone. When the start gives up, active stays false and the
 * other calls do nothing.
 */
#include "zolt/batch_status.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "zolt/progress.h"

namespace {

using Clock = std::chrono::steady_clock;

// The job's own slot, in the job's process.
double* ownSlot = nullptr;

std::size_t terminalWidth()
{
    winsize w{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 10) return w.ws_col;
    return 80;
}

std::string baseName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void draw(BatchStatus& s, const std::vector<std::string>& running, const std::vector<std::size_t>& runningJobs)
{
    // An ended file counts as one whole, failed or not, and a running one as its fraction.
    double progress = double(s.done + s.failed);
    std::string files;
    for (std::size_t i = 0; i < running.size(); ++i) {
        double f = s.slots[runningJobs[i]];
        if (f > 0) progress += f;
        char percent[16] = "";
        if (f >= 0) std::snprintf(percent, sizeof percent, " %d%%", int(f * 100));
        files += (files.empty() ? "  " : ", ") + baseName(running[i]) + percent;
    }
    char head[96];
    std::snprintf(head, sizeof head, "%zu of %zu done", s.done, s.total);
    std::string line = head;
    if (s.failed) line += ", " + std::to_string(s.failed) + " failed";
    const double elapsed = std::chrono::duration<double>(Clock::now() - s.start).count();
    // The time left assumes the same pace for the rest: with 4 files, 1 done, one at 0.5 and 30 s
    // gone, 30 * (4 - 1.5) / 1.5 gives 50 s. The first second is too short to judge by.
    if (progress > 0 && elapsed > 1) line += ", " + clockText(elapsed * (double(s.total) - progress) / progress) + " left";
    line += files;
    // One column short of the edge, so the line does not wrap: "\r" returns only to the start of
    // the last row.
    const std::size_t width = terminalWidth() - 1;
    if (line.size() > width) line.resize(width);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    s.lastDraw = Clock::now();
}

// Prints the jobs' whole lines above the status line.
void printLines(BatchStatus& s, bool all)
{
    // Without all, the text after the last newline waits for its end: of "ab\ncd", "ab\n" is
    // printed and "cd" kept.
    std::size_t end = all ? s.partial.size() : s.partial.rfind('\n');
    if (end == std::string::npos || end == 0) return;
    if (!all) ++end;
    std::fprintf(stderr, "\r\033[K%s", s.partial.substr(0, end).c_str());
    if (all && s.partial.back() != '\n') std::fputc('\n', stderr);
    s.partial.erase(0, end);
}

}  // namespace

void startBatchStatus(BatchStatus& s, std::size_t jobs, std::size_t toRun, int verbosity)
{
    s.active = false;
    if (verbosity < 1 || toRun < 2 || !isatty(STDERR_FILENO)) return;
    void* memory = mmap(nullptr, jobs * sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    if (pipe2(s.lines, O_CLOEXEC) != 0) {
        munmap(memory, jobs * sizeof(double));
        return;
    }
    s.slots = static_cast<double*>(memory);
    for (std::size_t j = 0; j < jobs; ++j) s.slots[j] = -1;
    s.jobCount = jobs;
    s.total = toRun;
    s.active = true;
    s.start = s.lastDraw = Clock::now();
}

void joinBatchStatus(BatchStatus& s, std::size_t job)
{
    if (!s.active) return;
    dup2(s.lines[1], STDERR_FILENO);
    close(s.lines[0]);
    ownSlot = s.slots + job;
}

void publishBatchProgress(long long frames, long long totalFrames)
{
    if (ownSlot == nullptr) return;
    // A decoder's length is an estimate: never beyond the whole.
    double f = totalFrames > 0 ? double(frames) / double(totalFrames) : -1;
    *ownSlot = f > 1 ? 1 : f;
}

void pumpBatchStatus(BatchStatus& s, const std::vector<std::string>& running, const std::vector<std::size_t>& runningJobs,
                     int timeoutMs)
{
    if (!s.active) return;
    // The parent keeps its own write end open until the stop, so poll waits out its timeout when
    // no job runs instead of reporting a hang-up at once.
    pollfd p{s.lines[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
        char buffer[4096];
        ssize_t n = read(s.lines[0], buffer, sizeof buffer);
        if (n > 0) s.partial.append(buffer, std::size_t(n));
        printLines(s, false);
    }
    if (Clock::now() - s.lastDraw >= std::chrono::milliseconds(200)) draw(s, running, runningJobs);
}

void noteJobEnded(BatchStatus& s, std::size_t job, bool succeeded)
{
    if (!s.active) return;
    (succeeded ? s.done : s.failed) += 1;
    // The next job to take this slot starts as unknown, not at the last one's fraction.
    s.slots[job] = -1;
    // The line is drawn anew at the next pump.
    s.lastDraw = Clock::time_point{};
}

void stopBatchStatus(BatchStatus& s)
{
    if (!s.active) return;
    // The jobs are gone: what is left in the pipe is all they printed.
    close(s.lines[1]);
    // A process that still holds the write end would keep the read below from ever seeing the end;
    // non-blocking, the loop stops when the pipe is empty.
    fcntl(s.lines[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(s.lines[0], buffer, sizeof buffer)) > 0;) s.partial.append(buffer, std::size_t(n));
    close(s.lines[0]);
    printLines(s, true);
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    munmap(s.slots, s.jobCount * sizeof(double));
    s.slots = nullptr;
    s.active = false;
}
