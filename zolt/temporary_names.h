#pragma once

// The names of zolt's temporary outputs where the file system gives it no unnamed file:
// ".zolt-HHHHHHHH-PID-RRRRRRRRRRRR.part" beside the final name, HHHHHHHH a hash of the final
// name (which output it becomes), PID the writing process and R a random part, so that nobody
// can plant the name in advance. It is short whatever the final name's length.

#include <sys/types.h>

#include <string>

// The directory of path with its trailing slash ("" for a bare name), and its last part.
std::string directoryOf(const std::string& path);
std::string baseOf(const std::string& path);

// A fresh random name for a temporary of finalPath written by process pid.
std::string randomTemporaryName(const std::string& finalPath, pid_t pid);

// Removes the temporaries of finalPath that process pid left (a job's child that died).
void removeTemporariesOf(const std::string& finalPath, pid_t pid);

// Removes the temporaries of finalPath whose process no longer runs (one killed outright, or
// the whole process group by the out-of-memory killer), in this form and in the older
// ".NAME.zolt-PID.part". Only files of this user are touched.
void removeOrphanedTemporaries(const std::string& finalPath);
