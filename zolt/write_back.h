#pragma once

// Early write-back of a growing output file. zolt syncs each finished output before it gives
// it its name (an output is never half there after a crash); started while the file is still
// being written, the disk's work runs beside the engine's instead of after it, and the final
// sync waits only for the last part.

#include <cstddef>
#include <cstdint>

struct WriteBack {
    bool enabled = false;       // a regular file: pipes and devices have nothing to sync
    std::uint64_t pending = 0;  // bytes written since the last start
};

// Enables it where fd is a regular file.
void initWriteBack(WriteBack& state, int fd);
// Counts bytes just written to fd; each time enough have gathered, asks the kernel to start
// writing the file's dirty pages out, without waiting for them. Advisory: a failure here is
// left to the final fsync to report.
void noteWritten(WriteBack& state, int fd, std::size_t bytes);
