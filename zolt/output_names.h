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

// A derived name with the extension of the container written (a WAV read from "song.mp3" is
// written as "song.karaoke.wav"); kept where its extension stands for that container already.
std::string nameForWritten(const std::string& derived, const char* extension);
