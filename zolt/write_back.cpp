#include "zolt/write_back.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Large enough that the calls cost nothing beside the writes, small enough that most of a
// file is on its way to the disk before it ends.
constexpr std::uint64_t writeBackBytes = 8u << 20;

}  // namespace

void initWriteBack(WriteBack& state, int fd)
{
    struct stat st;
    state.enabled = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    state.pending = 0;
}

void noteWritten(WriteBack& state, int fd, std::size_t bytes)
{
    if (!state.enabled) return;
    state.pending += bytes;
    if (state.pending < writeBackBytes) return;
    state.pending = 0;
#ifdef __linux__
    // The whole file (length 0: to its end): pages already written or on their way are skipped.
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}
