#pragma once

// The files of a run, each in a child process of its own (a crash or a signal ends one file, not
// the batch), at most a given number at a time. A child that dies leaves no temporary file:
// its parent removes what the child's process id names; and a child outlives no parent, not
// even one killed outright.

#include <string>
#include <vector>

#include "zolt/file_run.h"
#include "zolt/options.h"

struct JobResult {
    int status = -1;        // the file's exit status; -1: never started
    bool brokenPipe = false;  // ended by a closed standard output
    bool diskFull = false;    // failed on a full disk
    double seconds = 0;
    std::string error;        // the job's message when it failed
};

// The most a job takes, whatever its file (the widest zolt reads, both outputs, the engine that
// needs most), with room to spare.
constexpr long long jobMemoryBytes = 64ll << 20;

// Jobs at a time without -j: one per processor, fewer where the memory available would not
// hold that many (never fewer than one).
int defaultParallel();

// Runs jobs (those with a message in skip are reported and not run, those marked existing
// count as done) and returns each one's result. interruptSignal is set when a signal ended
// the run. A job that fails on a full disk stops the others from starting: the run's jobs
// then end as they can, and diskFull is set.
std::vector<JobResult> runJobs(const std::vector<FileJob>& jobs, const std::vector<std::string>& skip,
                               const ZoltOptions& options, int parallel, int& interruptSignal, bool& diskFull);
