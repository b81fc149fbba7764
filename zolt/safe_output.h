#pragma once

// Outputs that are never lost or half-written: each is written as a temporary file in its own
// directory (unnamed where the file system allows it, else under a random name) and given the
// final name only when the whole run succeeded. An error, a full disk or a signal leaves no
// trace of it. A device or a FIFO named as the output is written directly, never replaced.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// What the final name is now, and so how it is written.
enum class OutputPlace {
    refused,   // the message says why
    fresh,     // nothing there yet
    replaced,  // a regular file, replaced with -y
    sink,      // a character device or FIFO, written in place
};

// Decides how finalPath is written: refuses a directory, a socket, a block device, the input
// itself (by any name or link) and a regular file while overwrite is off. existing receives
// what is there.
OutputPlace checkOutputPath(const std::string& finalPath, bool overwrite, dev_t inputDevice, ino_t inputInode,
                            struct stat& existing, std::string& error);

// Whether path is a link to this process's standard output (/dev/stdout, /proc/self/fd/1):
// written as "-" is, whatever it is.
bool namesStandardOutput(const std::string& path);

// The file that writing path replaces: path itself, or where its links lead, so that -y
// replaces a link's target and never the link (nor a system's /dev entry).
std::string fileBehind(const std::string& path);

// Opens a sink (a device or FIFO) for writing; returns its descriptor or -1 with a message.
int openSink(const std::string& finalPath, std::string& error);

struct TemporaryFile {
    std::string finalPath;
    std::string name;  // the temporary's name while it has one; empty for an unnamed file
    int descriptor = -1;  // kept until the commit (an unnamed file is linked through it)
};

// Creates the temporary of finalPath. A new output gets permission bits mode less the umask;
// with replaced (the file it is to replace) it keeps that file's mode and, where the user may
// give it, its owner and group. Returns a descriptor of its own for the writer, or -1.
int createTemporary(const std::string& finalPath, mode_t mode, const struct stat* replaced, TemporaryFile& t,
                    std::string& error);

// Gives the finished temporary its final name (never replacing a file that appeared meanwhile,
// unless overwrite); removes it on failure.
bool commitTemporary(TemporaryFile& t, bool overwrite, std::string& error);

// Removes a temporary file and forgets it.
void discardTemporary(TemporaryFile& t);

// SIGINT, SIGTERM and SIGHUP remove the named temporary files and end the process with
// 128 + the signal's number (130 for Ctrl+C).
void removeTemporariesOnSignals();

// Whether a and b name the same file.
bool sameFile(const std::string& a, const std::string& b);
