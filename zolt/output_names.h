#pragma once

// Where each input's outputs go: the name given with -o, or NAME.karaoke.EXT and
// NAME.vocals.EXT beside the input or in the -o directory.

#include <string>
#include <vector>

#include "zolt/file_run.h"
#include "zolt/options.h"

// Plans one job per input. Returns false with a message (a usage error) when the outputs
// cannot be named; jobs whose outputs clash with another job's or with an input get a
// message in clashes (same index as jobs, empty when the job may run).
bool planJobs(const ZoltOptions& options, std::vector<FileJob>& jobs, std::vector<std::string>& clashes,
              std::string& error);
