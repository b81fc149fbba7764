#pragma once

// Where each input's outputs go: the name given with -o, or NAME.karaoke.EXT and
// NAME.vocals.EXT beside the input or in the -o directory.

#include <string>
#include <vector>

#include "zolt/batch_inputs.h"
#include "zolt/file_run.h"
#include "zolt/options.h"

// Plans one job per input (manyInputs: the outputs are named in a directory, or beside each
// input, whatever the number of inputs). Returns false with a message (a usage error) when the
// outputs cannot be named; jobs whose outputs clash with another job's or with an input get a
// message in clashes (same index as jobs, empty when the job may run). With --skip-existing an
// output that exists is left out of its job, and a job left with none is marked existing.
bool planJobs(const ZoltOptions& options, const std::vector<BatchInput>& inputs, bool manyInputs,
              std::vector<FileJob>& jobs, std::vector<std::string>& clashes, std::string& error);

// A derived name with the extension of the container written (a WAV read from "song.mp3" is
// written as "song.karaoke.wav"); kept where its extension stands for that container already.
std::string nameForWritten(const std::string& derived, const char* extension);
