#include "zolt/batch_inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// NAME.karaoke.EXT and NAME.vocals.EXT, as zolt names its outputs.
bool isOwnOutput(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* kind : {".karaoke.", ".vocals."}) {
        std::size_t at = base.rfind(kind);
        if (at != std::string::npos && at > 0 && at + std::strlen(kind) < base.size()) return true;
    }
    return false;
}

std::string joined(const std::string& dir, const std::string& name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The files of dir in name order, with those of its subdirectories (depth first) when recursive.
// Links to directories are not followed, so that a loop of links cannot hold the walk.
void walkDirectory(const std::string& dir, const std::string& below, bool recursive, std::vector<BatchInput>& found,
                   std::string& problem)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        problem = "cannot read the directory \"" + dir + "\": " + std::strerror(errno);
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = joined(dir, e->d_name);
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(e->d_name, isDir);
    }
    closedir(d);
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isDir] : entries) {
        std::string path = joined(dir, name);
        if (isDir) {
            if (recursive) walkDirectory(path, below + name + "/", recursive, found, problem);
            continue;
        }
        BatchInput input;
        input.path = path;
        input.subdirectory = below;
        input.found = true;
        found.push_back(input);
    }
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of a list: NUL-separated when it holds a NUL (find -print0), else one a line.
bool readList(const std::string& from, std::vector<std::string>& names, std::string& error)
{
    int fd = from == "-" ? dup(STDIN_FILENO) : open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = "--files-from: cannot open \"" + from + "\": " + std::strerror(errno), false;
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "--files-from: cannot read \"" + from + "\": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
    }
    close(fd);
    const char separator = text.find('\0') != std::string::npos ? '\0' : '\n';
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        if (end > at) names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// The directory part of path ("" or ending in '/').
std::string directoryOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Gives each list entry the place of its directory below the directory all entries share, so
// that a catalogue keeps its tree in the output directory. A '..' below the shared directory
// would put an output outside the output directory: such an entry fails.
void placeListEntries(std::vector<BatchInput>& entries)
{
    if (entries.empty()) return;
    std::string common = directoryOf(entries[0].path);
    for (const BatchInput& e : entries) {
        std::string dir = directoryOf(e.path);
        std::size_t n = 0;
        while (n < common.size() && n < dir.size() && common[n] == dir[n]) ++n;
        // Back to a whole directory name.
        while (n > 0 && common[n - 1] != '/') --n;
        common.resize(n);
    }
    for (BatchInput& e : entries) {
        e.subdirectory = directoryOf(e.path).substr(common.size());
        const std::string& s = e.subdirectory;
        if (s == "../" || s.rfind("../", 0) == 0 || s.find("/../") != std::string::npos)
            e.failed = "its place below the output directory would be outside it (a '..' in its name)";
    }
}

}  // namespace

bool gatherInputs(const ZoltOptions& o, std::vector<BatchInput>& inputs, bool& manyInputs, std::string& error)
{
    inputs.clear();
    manyInputs = o.inputs.size() > 1 || !o.filesFrom.empty();
    std::vector<BatchInput> named;
    for (const std::string& name : o.inputs) {
        BatchInput input;
        input.path = name;
        named.push_back(input);
    }
    if (!o.filesFrom.empty()) {
        std::vector<std::string> names;
        if (!readList(o.filesFrom, names, error)) return false;
        std::vector<BatchInput> listed;
        for (const std::string& name : names) {
            BatchInput input;
            input.path = name;
            listed.push_back(input);
        }
        placeListEntries(listed);
        named.insert(named.end(), listed.begin(), listed.end());
    }
    for (BatchInput& input : named) {
        if (input.path == "-" || !input.failed.empty() || !isDirectory(input.path)) {
            inputs.push_back(input);
            continue;
        }
        manyInputs = true;
        std::vector<BatchInput> found;
        std::string problem;
        walkDirectory(input.path, input.subdirectory, o.recursive, found, problem);
        if (!problem.empty() || found.empty()) {
            input.failed = !problem.empty() ? problem
                           : o.recursive    ? "is a directory that holds no files"
                                            : "is a directory that holds no files (-r takes in its subdirectories)";
            inputs.push_back(input);
        }
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    if (manyInputs)
        for (BatchInput& input : inputs)
            if (input.failed.empty() && input.path != "-" && isOwnOutput(input.path))
                input.skipped = "an output of zolt";
    return true;
}

bool looksLikeSound(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char m[16] = {};
    ssize_t n = read(fd, m, sizeof m);
    close(fd);
    if (n < 4) return false;
    static const char* const magics[] = {"RIFF", "RIFX", "RF64", "BW64", "riff", "FORM", "fLaC", "OggS",
                                         ".snd", "caff", "wvpk", "MAC ", "ID3",  "\x1A\x45\xDF\xA3"};
    for (const char* magic : magics)
        if (std::memcmp(m, magic, std::strlen(magic)) == 0) return true;
    if (m[0] == 0xFF && (m[1] & 0xE0) == 0xE0) return true;         // an MPEG audio frame
    if (n >= 12 && std::memcmp(m + 4, "ftyp", 4) == 0) return true;  // MP4 and M4A
    // The library's other containers, by its own reading of the header.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    sf_close(file);
    return true;
}

void skipNonSound(std::vector<BatchInput>& inputs, bool batch)
{
    if (!batch) return;
    for (BatchInput& input : inputs) {
        if (!input.skipped.empty() || !input.failed.empty() || input.path == "-") continue;
        struct stat st;
        const bool regular = stat(input.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // A named file that is empty or cannot be read is reported when it runs; one found in a
        // directory is no sound file the user asked for.
        if (!input.found && (!regular || st.st_size == 0 || access(input.path.c_str(), R_OK) != 0)) continue;
        if (!regular || !looksLikeSound(input.path)) input.skipped = "not a sound file";
    }
}
