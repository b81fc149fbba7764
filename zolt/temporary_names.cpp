/*
 * Builds names for temporary outputs and later finds leftovers by parsing the same names back out
 * of the directory. The name is the only record: a hash ties it to its final path and the process
 * id to its writer. Both removal functions share one directory scan and differ only in which
 * writers they choose. The formatting and the parsing must therefore change together, or old
 * temporaries are no longer recognised.
 */
#include "zolt/temporary_names.h"

#include <dirent.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::uint32_t nameHash(const std::string& text)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

std::string hashPrefix(const std::string& finalPath)
{
    char text[32];
    std::snprintf(text, sizeof text, ".zolt-%08x-", unsigned(nameHash(baseOf(finalPath))));
    return text;
}

// The process id that starts at text and ends at the character end, or -1.
pid_t pidBefore(const char* text, char end, const char** after)
{
    char* stop = nullptr;
    // strtol reports overflow only through errno, so a stale value must be cleared first.
    errno = 0;
    long pid = std::strtol(text, &stop, 10);
    if (stop == text || *stop != end || errno != 0 || pid <= 0) return -1;
    *after = stop + 1;
    return pid_t(pid);
}

// The writer's process id when entry is a temporary of finalPath in either form, else -1.
pid_t writerOf(const char* entry, const std::string& finalPath)
{
    const std::string prefix = hashPrefix(finalPath);
    const char* rest = nullptr;
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) == 0) {
        pid_t pid = pidBefore(entry + prefix.size(), '-', &rest);
        // The length test comes first, so rest + 12 stays inside the string: 12 random digits,
        // then the 5 characters of ".part".
        return pid > 0 && std::strlen(rest) == 12 + 5 && std::strcmp(rest + 12, ".part") == 0 ? pid : -1;
    }
    std::string old(1, '.');
    old.append(baseOf(finalPath)).append(".zolt-");
    if (std::strncmp(entry, old.c_str(), old.size()) != 0) return -1;
    pid_t pid = pidBefore(entry + old.size(), '.', &rest);
    // pidBefore has already consumed the dot after the process id, so only "part" remains.
    return pid > 0 && std::strcmp(rest, "part") == 0 ? pid : -1;
}

template <class Chosen>
void removeWhere(const std::string& finalPath, Chosen chosen)
{
    const std::string dir = directoryOf(finalPath);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') continue;
        pid_t pid = writerOf(e->d_name, finalPath);
        if (pid < 0 || !chosen(pid)) continue;
        const std::string path = dir + e->d_name;
        struct stat st;
        // lstat does not follow a symbolic link, so a link bearing a matching name is left alone.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) unlink(path.c_str());
    }
    closedir(d);
}

}  // namespace

std::string directoryOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomTemporaryName(const std::string& finalPath, pid_t pid)
{
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != ssize_t(sizeof bits)) {
        // No random source: the clock and the address space still differ from run to run.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        bits = std::uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(now.tv_sec) ^
               std::uint64_t(reinterpret_cast<std::uintptr_t>(&bits));
    }
    char text[80];
    // The mask keeps 48 bits, which %012llx prints as exactly 12 digits, the length writerOf
    // demands.
    std::snprintf(text, sizeof text, "%s%d-%012llx.part", hashPrefix(finalPath).c_str(), int(pid),
                  (unsigned long long)(bits & 0xFFFFFFFFFFFFull));
    return directoryOf(finalPath) + text;
}

void removeTemporariesOf(const std::string& finalPath, pid_t pid)
{
    removeWhere(finalPath, [pid](pid_t writer) { return writer == pid; });
}

void removeOrphanedTemporaries(const std::string& finalPath)
{
    // Signal 0 only tests for existence. EPERM means the process lives under another user, so only
    // ESRCH counts as gone; a reused process id keeps the file.
    removeWhere(finalPath, [](pid_t writer) { return kill(writer, 0) != 0 && errno == ESRCH; });
}
