#pragma once

// One file through zolt, start to finish: the input opened, the outputs chosen and checked,
// the engine run, the outputs renamed into place only when all went well.

#include <string>

#include "zolt/options.h"

struct FileJob {
    std::string input;        // "-": standard input
    std::string outputs[2];   // the karaoke and the vocals output; empty: not written; "-": standard output
    bool named = false;       // the user named the output (its extension chooses the container)
    bool existing = false;    // every output is there already (--skip-existing): nothing to run
    std::string present[2];   // the outputs left out because they exist (--skip-existing)
};

// Runs one file in this process and returns its exit status (exitSuccess, exitFileFailed, or
// exitDiskFull when a write found the disk full).
int runFile(const FileJob& job, const ZoltOptions& options, bool meterAllowed);
