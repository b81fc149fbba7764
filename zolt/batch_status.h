#pragma once

// A batch's console on a terminal: one status line (files done of the total, failures, the
// running files' progress, the time left) kept below what the jobs print. The jobs' standard
// error comes to the parent through a pipe and is printed above the line, whole lines at a
// time; each job publishes its progress in a slot of memory shared with the parent.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct BatchStatus {
    bool active = false;
    int lines[2] = {-1, -1};        // the pipe of the jobs' standard error
    double* slots = nullptr;        // one per job: the fraction done, negative while unknown
    std::size_t jobCount = 0;
    std::size_t total = 0, done = 0, failed = 0;
    std::string partial;            // a line the jobs have not finished yet
    std::chrono::steady_clock::time_point start, lastDraw;
};

// Starts the line when standard error is a terminal, the run prints and the batch has more
// than one job to run.
void startBatchStatus(BatchStatus& status, std::size_t jobs, std::size_t toRun, int verbosity);

// In a job's process: its standard error into the pipe, its progress into slot job.
void joinBatchStatus(BatchStatus& status, std::size_t job);

// Reads what the jobs printed, waiting up to timeoutMs for it; prints it above the line and
// redraws the line for the running jobs (names and slots).
void pumpBatchStatus(BatchStatus& status, const std::vector<std::string>& running,
                     const std::vector<std::size_t>& runningJobs, int timeoutMs);

// A job ended: counted, and its slot cleared.
void noteJobEnded(BatchStatus& status, std::size_t job, bool succeeded);

// Prints what is left of the jobs' text, clears the line and frees the shared memory.
void stopBatchStatus(BatchStatus& status);

// In a job's process: the progress of its file (frames of totalFrames; totalFrames <= 0:
// unknown). Nothing when the job has no slot.
void publishBatchProgress(long long frames, long long totalFrames);
