#include "zolt/safe_output.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zolt/temporary_names.h"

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

std::string directoryName(const std::string& path)
{
    std::string dir = directoryOf(path);
    return dir.empty() ? "." : dir;
}

// Creates a file under a fresh random name, retried while a name is taken.
int createNamed(const std::string& finalPath, mode_t mode, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomTemporaryName(finalPath, getpid());
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the unnamed file a name: through /proc, which any user may do, else by the descriptor
// itself (which needs a capability).
int linkUnnamed(int fd, const std::string& to)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return -1;
    return linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
}

// Renames without replacing an existing name (a hard link where the file system lacks the flag).
int renameNoReplace(const std::string& from, const std::string& to)
{
    int status = int(syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
        status = link(from.c_str(), to.c_str());
        if (status == 0) unlink(from.c_str());
    }
    return status;
}

// The replaced file's mode as it was (not the umask's choice), and its owner where the user
// may give it, else at least its group. Neither is an error where it is not allowed: the file
// is then the user's own, as any new one.
void keepModeAndOwner(int fd, const struct stat& replaced)
{
    if (replaced.st_uid != geteuid() || replaced.st_gid != getegid()) {
        if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
            int groupOnly = fchown(fd, uid_t(-1), replaced.st_gid);
            (void)groupOnly;
        }
    }
    int mode = fchmod(fd, replaced.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
    (void)mode;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

OutputPlace checkOutputPath(const std::string& finalPath, bool overwrite, dev_t device, ino_t inode,
                            struct stat& st, std::string& error)
{
    const std::string quoted = "the output \"" + finalPath + "\"";
    if (stat(finalPath.c_str(), &st) != 0) return OutputPlace::fresh;
    if (st.st_dev == device && st.st_ino == inode) return error = quoted + " is the input itself", OutputPlace::refused;
    if (S_ISDIR(st.st_mode)) return error = quoted + " is a directory", OutputPlace::refused;
    // Writing into a device or FIFO replaces nothing: it takes the stream as it comes.
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return OutputPlace::sink;
    if (!S_ISREG(st.st_mode))
        return error = quoted + " is " + (S_ISSOCK(st.st_mode) ? "a socket" : "a block device") +
                       ", which zolt neither writes nor replaces", OutputPlace::refused;
    if (!overwrite) return error = quoted + " exists (-y or --overwrite replaces it)", OutputPlace::refused;
    return OutputPlace::replaced;
}

bool namesStandardOutput(const std::string& path)
{
    struct stat link, target, out;
    return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && stat(path.c_str(), &target) == 0 &&
           fstat(STDOUT_FILENO, &out) == 0 && target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

std::string fileBehind(const std::string& path)
{
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

int openSink(const std::string& finalPath, std::string& error)
{
    int fd = open(finalPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    // Checked again on what was opened: the name may have changed since it was looked at.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))) {
        close(fd);
        return error = "the output \"" + finalPath + "\" changed while it was opened", -1;
    }
    if (fd < 0) error = "cannot open \"" + finalPath + "\": " + std::strerror(errno);
    return fd;
}

int createTemporary(const std::string& finalPath, mode_t mode, const struct stat* replaced, TemporaryFile& t,
                    std::string& error)
{
    t = TemporaryFile{};
    t.finalPath = finalPath;
    const std::string dir = directoryName(finalPath);
    if (replaced) mode = replaced->st_mode & 0777;
    // An unnamed file is named at the end through /proc (see linkUnnamed): without it, the
    // named form from the start.
    const bool proc = access("/proc/self/fd", X_OK) == 0;
    int fd = proc ? open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode) : -1;
    if (!proc || (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT))) {
        fd = createNamed(finalPath, mode, t.name);
        if (fd >= 0) remember(t.name);
        else t.name.clear();
    }
    if (fd < 0) return error = "cannot create a file in \"" + dir + "\": " + std::strerror(errno), -1;
    if (replaced) keepModeAndOwner(fd, *replaced);
    t.descriptor = fd;
    int writer = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (writer < 0) {
        error = std::string("cannot create a file: ") + std::strerror(errno);
        discardTemporary(t);
    }
    return writer;
}

bool commitTemporary(TemporaryFile& t, bool overwrite, std::string& error)
{
    int status = 0;
    if (t.name.empty()) {
        if (!overwrite) {
            status = linkUnnamed(t.descriptor, t.finalPath);
        } else {
            // A link cannot replace a name: the file is named first, then renamed over the old.
            for (int attempt = 0; attempt < 100; ++attempt) {
                t.name = randomTemporaryName(t.finalPath, getpid());
                remember(t.name);
                status = linkUnnamed(t.descriptor, t.name);
                if (status == 0 || errno != EEXIST) break;
                forget(t.name);
            }
            if (status != 0) {
                forget(t.name);
                t.name.clear();
            } else {
                status = rename(t.name.c_str(), t.finalPath.c_str());
            }
        }
    } else {
        status = overwrite ? rename(t.name.c_str(), t.finalPath.c_str()) : renameNoReplace(t.name, t.finalPath);
    }
    if (status != 0) {
        error = errno == EEXIST ? "the output \"" + t.finalPath + "\" appeared meanwhile; it was left alone"
                                : "cannot give the finished output its name \"" + t.finalPath + "\": " +
                                      std::strerror(errno);
        discardTemporary(t);
        return false;
    }
    forget(t.name);
    t.name.clear();
    close(t.descriptor);
    t.descriptor = -1;
    return true;
}

void discardTemporary(TemporaryFile& t)
{
    if (!t.name.empty()) {
        unlink(t.name.c_str());
        forget(t.name);
        t.name.clear();
    }
    if (t.descriptor >= 0) close(t.descriptor);
    t.descriptor = -1;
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
