#include "zolt/jobs.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "zolt/batch_status.h"
#include "zolt/engine_table.h"
#include "zolt/job_errors.h"
#include "zolt/progress.h"
#include "zolt/safe_output.h"
#include "zolt/temporary_names.h"
#include "zolt/transform_planner.h"

namespace {

volatile sig_atomic_t receivedSignal = 0;

void noteSignal(int signal) { receivedSignal = signal; }

// A job that ends wakes the parent's wait (the default action would drop the signal).
void noteChild(int) {}

// The parent's mask outside its waits: the signals it waits for held back, so that one arriving
// between a look at receivedSignal and the wait cannot be missed (sigsuspend opens the mask and
// waits in one step). Jobs start with the mask the parent had.
sigset_t heldMask, openMask;

using Clock = std::chrono::steady_clock;

struct Running {
    pid_t pid;
    std::size_t job;
    Clock::time_point start;
    std::size_t slot;  // of its message (zolt/job_errors.h)
};

void removeLeftovers(const FileJob& job, pid_t pid)
{
    for (const std::string& out : job.outputs)
        if (!out.empty() && out != "-") removeTemporariesOf(fileBehind(out), pid);
}

pid_t startChild(const FileJob& job, std::size_t index, std::size_t slot, const ZoltOptions& options,
                 bool meterAllowed, BatchStatus& batch)
{
    std::fflush(stderr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The job's own handlers are in place before the signals held back since the fork reach it.
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    removeTemporariesOnSignals();
    sigprocmask(SIG_SETMASK, &openMask, nullptr);
    joinBatchStatus(batch, index);
    useJobErrorSlot(slot);
    // A child outlives no parent: the parent's death (even by SIGKILL) sends it SIGTERM, whose
    // handler removes its temporary files. A parent that died before the request took effect
    // is seen in the parent's id.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(exitInterrupted);
    // The mask engine plans with FFTW: its planner readied while the job is small, the one-time
    // peak of that stays below the run's.
    if (std::strcmp(engineOf(options).name, "mask") == 0) readyTransformPlanner();
    int status = runFile(job, options, meterAllowed);
    std::fflush(stderr);
    _exit(status);
}

// The memory the system can give without swapping, or -1 when it does not say.
long long availableMemory()
{
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        long long kib = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
        std::fclose(f);
        if (kib >= 0) return kib * 1024;
    }
    long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (long long)pages * size : -1;
}

// The batch's line: what the jobs printed, and the running files.
void pumpStatus(BatchStatus& batch, const std::vector<FileJob>& jobs, const std::vector<Running>& running, int timeoutMs)
{
    if (!batch.active) return;
    std::vector<std::string> names;
    std::vector<std::size_t> indices;
    for (const Running& r : running) {
        names.push_back(jobs[r.job].input);
        indices.push_back(r.job);
    }
    pumpBatchStatus(batch, names, indices, timeoutMs);
}

}  // namespace

int defaultParallel()
{
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    long long parallel = processors > 0 ? processors : 1;
    const long long memory = availableMemory();
    if (memory >= 0 && memory / jobMemoryBytes < parallel) parallel = memory / jobMemoryBytes;
    return parallel < 1 ? 1 : int(parallel);
}

std::vector<JobResult> runJobs(const std::vector<FileJob>& jobs, const std::vector<std::string>& skip,
                               const ZoltOptions& options, int parallel, int& interruptSignal, bool& diskFull)
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    struct sigaction child {};
    child.sa_handler = noteChild;
    sigemptyset(&child.sa_mask);
    struct sigaction oldChild {};
    sigaction(SIGCHLD, &child, &oldChild);
    sigemptyset(&heldMask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&heldMask, s);
    sigprocmask(SIG_BLOCK, &heldMask, &openMask);

    std::vector<JobResult> results(jobs.size());
    std::size_t toRun = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) toRun += skip[j].empty() && !jobs[j].existing;
    BatchStatus batch;
    startBatchStatus(batch, jobs.size(), toRun, options.verbosity);
    std::vector<Running> running;
    // The meter redraws one line: only while one file runs at a time, and not under a batch's line.
    const bool meterAllowed = !batch.active && (parallel == 1 || toRun <= 1);
    diskFull = false;
    bool forwarded = false;
    prepareJobErrors(std::size_t(parallel));
    std::size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while (receivedSignal == 0 && !diskFull && next < jobs.size() && int(running.size()) < parallel) {
            std::size_t j = next++;
            if (!skip[j].empty()) {
                printFileError(jobs[j].input, skip[j]);
                results[j].status = exitFileFailed;
                noteJobEnded(batch, j, false);
                continue;
            }
            if (jobs[j].existing) {
                results[j].status = exitSuccess;
                continue;
            }
            // The slot no running job holds.
            std::size_t slot = 0;
            while (std::any_of(running.begin(), running.end(), [&](const Running& r) { return r.slot == slot; })) ++slot;
            pid_t pid = startChild(jobs[j], j, slot, options, meterAllowed, batch);
            if (pid < 0) {
                printFileError(jobs[j].input, std::string("cannot start a process: ") + std::strerror(errno));
                results[j].status = exitFileFailed;
                noteJobEnded(batch, j, false);
                continue;
            }
            running.push_back({pid, j, Clock::now(), slot});
        }
        if (running.empty()) break;
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (receivedSignal != 0 && !forwarded) {
            // The children of a terminal got the signal themselves; one sent to this process
            // alone is handed on.
            for (const Running& r : running) kill(r.pid, receivedSignal);
            forwarded = true;
        }
        if (pid == 0) {
            if (batch.active) {
                // The status line's wait takes the signals as they come (it is short).
                sigprocmask(SIG_SETMASK, &openMask, nullptr);
                pumpStatus(batch, jobs, running, 100);
                sigprocmask(SIG_BLOCK, &heldMask, nullptr);
            } else {
                sigsuspend(&openMask);  // until a job ends or a signal comes
            }
            continue;
        }
        if (pid < 0) {
            if (errno != EINTR) break;
            continue;
        }
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (running[i].pid != pid) continue;
            JobResult& result = results[running[i].job];
            result.seconds = std::chrono::duration<double>(Clock::now() - running[i].start).count();
            result.error = takeJobError(running[i].slot);
            if (WIFEXITED(status)) {
                result.status = WEXITSTATUS(status);
                if (result.status == exitDiskFull) {
                    result.status = exitFileFailed;
                    result.diskFull = diskFull = true;
                }
            } else {
                int signal = WTERMSIG(status);
                result.brokenPipe = signal == SIGPIPE;
                result.status = signal == SIGINT || signal == SIGTERM || signal == SIGHUP ? 128 + signal : exitFileFailed;
                if (!result.brokenPipe && result.status == exitFileFailed) {
                    result.error = std::string("the process ended by ") + strsignal(signal);
                    printFileError(jobs[running[i].job].input, result.error);
                }
            }
            if (result.status != exitSuccess) removeLeftovers(jobs[running[i].job], pid);
            noteJobEnded(batch, running[i].job, result.status == exitSuccess);
            running.erase(running.begin() + long(i));
            pumpStatus(batch, jobs, running, 0);
            break;
        }
    }
    stopBatchStatus(batch);
    sigprocmask(SIG_SETMASK, &openMask, nullptr);
    sigaction(SIGCHLD, &oldChild, nullptr);
    interruptSignal = receivedSignal;
    return results;
}
