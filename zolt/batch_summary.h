#pragma once

// The end of a run: the report of every input (--report), the console's closing lines (after
// Ctrl+C one line of what was done, stopped and never started; after a full disk what was
// done; the failed files), and the run's exit status.

#include <cstddef>
#include <string>
#include <vector>

#include "zolt/batch_inputs.h"
#include "zolt/file_run.h"
#include "zolt/jobs.h"
#include "zolt/options.h"

// jobOf: the job of each input (none for the skipped and failed ones); the rest as runJobs
// and planJobs left them. Returns the exit status.
int summarizeBatch(const ZoltOptions& options, const std::vector<BatchInput>& inputs, const std::vector<std::size_t>& jobOf,
                   const std::vector<FileJob>& jobs, const std::vector<std::string>& clashes,
                   const std::vector<JobResult>& results, bool manyInputs, int interruptSignal, bool diskFull);
