#pragma once

// The inputs of a run as the user gives them: files, directories (their sound files, in name
// order; -r for the subdirectories too) and lists (--files-from, one name a line or
// NUL-separated). Each input gets the place its outputs take under an output directory: a
// directory's files their place in its tree, a list's files theirs below the list's common
// directory, a named file none.

#include <string>
#include <vector>

#include "zolt/options.h"

struct BatchInput {
    std::string path;          // "-": standard input
    std::string subdirectory;  // below the output directory: "" or "disc 1/" and the like
    bool found = false;        // found in a directory (not named by the user or a list)
    std::string skipped;       // why it is not processed ("not a sound file", ...); empty: it is
    std::string failed;        // why it cannot be processed (a directory that holds no sound file, ...)
};

// Gathers the names of every input, directories walked (hidden names left out: another run's
// temporary files among them) and zolt's own outputs marked skipped in a batch. Returns false
// with a message when a list cannot be read. manyInputs is set when the inputs make a batch
// (outputs named in a directory) whatever their number.
bool gatherInputs(const ZoltOptions& options, std::vector<BatchInput>& inputs, bool& manyInputs, std::string& error);

// Marks skipped the inputs whose content is no sound (found in a directory: also the empty and
// unreadable ones, which a named input reports as failures when it runs).
void skipNonSound(std::vector<BatchInput>& inputs, bool batch);

// Whether the bytes at a file's start are of a sound container (by its magic numbers, or else
// as the library opens it).
bool looksLikeSound(const std::string& path);
