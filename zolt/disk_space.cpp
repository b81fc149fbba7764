#include "zolt/disk_space.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

unsigned long long outputBytesAtMost(const OutputFormat& format, int channels, long long frames)
{
    const int major = format.sfFormat & SF_FORMAT_TYPEMASK;
    const bool uncompressed = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF ||
                              major == SF_FORMAT_W64 || major == SF_FORMAT_RF64;
    if (!uncompressed || frames <= 0 || format.kind == SampleKind::decoded) return 0;
    const int bits = pcmBits(format.kind);
    const unsigned long long bytes = bits ? unsigned(bits / 8) : format.kind == SampleKind::float64 ? 8 : 4;
    // The headers and the tags copied from the input stay well within the allowance.
    return (unsigned long long)frames * unsigned(channels) * bytes + 16384;
}

namespace {

// The reservations that may run at once in one directory: a batch's jobs, at most one a
// processor unless -j asks for more. docs/disk_reservation.md shows why those that each take at
// most 1/(2 n) of the room they find never all fail where one of them fits.
unsigned long long reservationsAtOnce()
{
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 32 ? (unsigned long long)processors : 32;
}

bool ampleRoom(int fd, unsigned long long bytes)
{
    struct statvfs fs;
    if (fstatvfs(fd, &fs) != 0) return false;
    const unsigned long long room = (unsigned long long)fs.f_bavail * fs.f_frsize;
    return room / 2 / reservationsAtOnce() >= bytes;
}

}  // namespace

bool reserveDiskSpace(int fd, const std::string& directory, unsigned long long bytes)
{
    if (bytes == 0) return true;
    int lock = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A reservation small beside the room reserves beside the others of its kind (on tmpfs a
    // reservation allocates and clears its pages, and one at a time the jobs queued for it);
    // the room is looked at again once the lock is held, as a reservation that finds it short
    // takes the directory for itself.
    bool shared = false;
    if (lock >= 0 && ampleRoom(fd, bytes)) {
        flock(lock, LOCK_SH);
        shared = ampleRoom(fd, bytes);
        if (!shared) flock(lock, LOCK_UN);
    }
    if (lock >= 0 && !shared) flock(lock, LOCK_EX);
    const bool reserved = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes)) == 0;
    const int cause = errno;
    if (lock >= 0) close(lock);
    return reserved || (cause != ENOSPC && cause != EDQUOT);
}

void releaseUnusedSpace(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A file system that refuses keeps the reservation: space, not data, so the file is whole.
    int refused = ftruncate(fd, st.st_size);
    (void)refused;
}
