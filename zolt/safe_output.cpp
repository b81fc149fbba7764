/*
 * Manages an output from the check of its final path to the rename that publishes it.
 * createTemporary makes the file and registers its name in a small static table; commitTemporary
 * or discardTemporary takes it out again. The signal handler reads that same table to delete
 * whatever is unfinished, so the order in which files and table entries change matters throughout.
 */
#include "zolt/safe_output.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Fixed storage, so that the signal handler reads it without allocating.
constexpr int maxTemporaries = 2;
char temporaries[maxTemporaries][PATH_MAX];
volatile sig_atomic_t temporaryUsed[maxTemporaries];

void remember(const std::string& path)
{
    for (int i = 0; i < maxTemporaries; ++i) {
        if (temporaryUsed[i] || path.size() >= PATH_MAX) continue;
        std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
        // The flag goes up after the copy, so a signal that lands during the copy finds the slot
        // still unused.
        temporaryUsed[i] = 1;
        return;
    }
}

void forget(const std::string& path)
{
    for (int i = 0; i < maxTemporaries; ++i)
        if (temporaryUsed[i] && path == temporaries[i]) temporaryUsed[i] = 0;
}

void onSignal(int signal)
{
    for (int i = 0; i < maxTemporaries; ++i)
        if (temporaryUsed[i]) unlink(temporaries[i]);
    // Like unlink, _exit may be called from a signal handler; exit is not, as it runs exit
    // handlers and flushes stdio.
    _exit(128 + signal);
}

}  // namespace

std::string temporaryName(const std::string& finalPath, pid_t pid)
{
    std::size_t slash = finalPath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // "out/a.wav" with pid 42 gives "out/.a.wav.zolt-42.part". Staying in the same directory lets
    // the later rename work without crossing file systems.
    return dir + "." + base + ".zolt-" + std::to_string(pid) + ".part";
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool checkOutputPath(const std::string& finalPath, bool overwrite, dev_t device, ino_t inode, std::string& error)
{
    struct stat st;
    if (stat(finalPath.c_str(), &st) != 0) return true;
    // Tested before overwrite is looked at, so that even -y cannot replace the input.
    if (st.st_dev == device && st.st_ino == inode)
        return error = "the output \"" + finalPath + "\" is the input itself", false;
    if (S_ISDIR(st.st_mode)) return error = "the output \"" + finalPath + "\" is a directory", false;
    if (!overwrite)
        return error = "the output \"" + finalPath + "\" exists (-y or --overwrite replaces it)", false;
    return true;
}

int createTemporary(const std::string& temporary, std::string& error)
{
    // O_EXCL makes an existing name an error. Such a file is not registered, so a signal will not
    // delete it.
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::size_t slash = temporary.rfind('/');
        std::string dir = slash == std::string::npos ? "." : temporary.substr(0, slash);
        error = "cannot create a file in \"" + dir + "\": " + std::strerror(errno);
        return -1;
    }
    remember(temporary);
    return fd;
}

bool commitTemporary(const std::string& temporary, const std::string& finalPath, bool overwrite, std::string& error)
{
    int status;
    if (overwrite) {
        status = rename(temporary.c_str(), finalPath.c_str());
    } else {
        status = int(syscall(SYS_renameat2, AT_FDCWD, temporary.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE));
        // A file system without the flag: a hard link also refuses an existing name.
        if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
            status = link(temporary.c_str(), finalPath.c_str());
            // After the link both names refer to one file; dropping the temporary name completes
            // the move.
            if (status == 0) unlink(temporary.c_str());
        }
    }
    if (status != 0) {
        // The message is built before discardTemporary runs, because its unlink can change errno.
        error = errno == EEXIST ? "the output \"" + finalPath + "\" appeared meanwhile; it was left alone"
                                : "cannot rename the finished output to \"" + finalPath + "\": " + std::strerror(errno);
        discardTemporary(temporary);
        return false;
    }
    forget(temporary);
    return true;
}

void discardTemporary(const std::string& temporary)
{
    // Deleting comes first: a signal between the two steps merely repeats the unlink, while the
    // other order could leave the file behind.
    unlink(temporary.c_str());
    forget(temporary);
}

void removeTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Blocks all three signals while the handler runs, so a second one cannot interrupt the
    // cleanup.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}
