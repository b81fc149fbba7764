#pragma once

// Outputs that are never lost or half-written: each is written under a temporary name in its
// own directory and renamed over the final name only when the whole run succeeded. An error,
// a full disk or a signal removes the temporary file.

#include <sys/types.h>

#include <string>

// The temporary name of finalPath while process pid writes it (the parent of a job that died
// finds it by the same rule).
std::string temporaryName(const std::string& finalPath, pid_t pid);

// Refuses a final path that is a directory, that is the input itself (by any name or link), or
// that exists while overwrite is off.
bool checkOutputPath(const std::string& finalPath, bool overwrite, dev_t inputDevice, ino_t inputInode,
                     std::string& error);

// Creates the temporary file (registered for removal on a signal); returns its descriptor.
int createTemporary(const std::string& temporary, std::string& error);

// Renames the finished temporary file to the final name (never replacing a file that appeared
// meanwhile, unless overwrite); removes it on failure.
bool commitTemporary(const std::string& temporary, const std::string& finalPath, bool overwrite,
                     std::string& error);

// Removes a temporary file and forgets it.
void discardTemporary(const std::string& temporary);

// SIGINT, SIGTERM and SIGHUP remove the registered temporary files and end the process with
// 128 + the signal's number (130 for Ctrl+C).
void removeTemporariesOnSignals();

// Whether a and b name the same file.
bool sameFile(const std::string& a, const std::string& b);
