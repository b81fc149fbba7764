#include "zolt/output_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zolt/audio_format.h"
#include "zolt/safe_output.h"

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p
bool makeDirectories(const std::string& path, std::string& error)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return error = "cannot create the directory \"" + part + "\": " + std::strerror(errno), false;
    }
    if (!isDirectory(path)) return error = "\"" + path + "\" is not a directory", false;
    return true;
}

// NAME.KIND.EXT for input in dir (empty: the input's own directory).
std::string derivedName(const std::string& input, const std::string& dir, const char* kind, const ZoltOptions& o)
{
    std::string base = input == "-" ? "stdin" : input;
    std::size_t slash = base.rfind('/');
    std::string inputDir = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    base = slash == std::string::npos ? base : base.substr(slash + 1);
    std::string ext;
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        ext = base.substr(dot + 1);
        base = base.substr(0, dot);
    }
    // A chosen format names the extension; else the input's own, which the file's run replaces
    // where the container it writes is another (nameForWritten).
    if (!o.format.empty()) ext = o.format;
    else if (ext.empty()) ext = "wav";
    std::string where = dir.empty() ? inputDir : dir + (dir.back() == '/' ? "" : "/");
    return where + base + "." + kind + "." + ext;
}

}  // namespace

bool planJobs(const ZoltOptions& o, const std::vector<BatchInput>& inputs, bool manyInputs, std::vector<FileJob>& jobs,
              std::vector<std::string>& clashes, std::string& error)
{
    const bool toDirectory = !o.output.empty() && o.output != "-" &&
                             (manyInputs || o.kinds == OutputKinds::both || isDirectory(o.output) ||
                              o.output.back() == '/');
    if (toDirectory && !makeDirectories(o.output, error)) return false;
    const bool karaoke = o.kinds != OutputKinds::vocals, vocals = o.kinds != OutputKinds::karaoke;
    jobs.clear();
    for (const BatchInput& batchInput : inputs) {
        const std::string& input = batchInput.path;
        FileJob job;
        job.input = input;
        if (!o.output.empty() && !toDirectory) {
            job.outputs[karaoke ? 0 : 1] = o.output;
            job.named = true;
        } else {
            std::string dir = toDirectory ? o.output + (o.output.back() == '/' ? "" : "/") + batchInput.subdirectory : "";
            if (toDirectory && !batchInput.subdirectory.empty() && !makeDirectories(dir, error)) return false;
            if (karaoke) job.outputs[0] = derivedName(input, dir, "karaoke", o);
            if (vocals) job.outputs[1] = derivedName(input, dir, "vocals", o);
            // Without an extension of its own (standard input, a bare name) the input lends the
            // name none: the .wav the name gets then chooses the container too.
            std::size_t slash = input.rfind('/');
            std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
            std::size_t dot = base.rfind('.');
            job.named = input == "-" || dot == std::string::npos || dot == 0;
        }
        if (o.skipExisting) {
            bool left = false;
            for (int k = 0; k < 2; ++k) {
                std::string& out = job.outputs[k];
                struct stat st;
                if (!out.empty() && out != "-" && stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    job.present[k] = out;
                    out.clear();
                }
                left = left || !out.empty();
            }
            job.existing = !left;
        }
        jobs.push_back(job);
    }
    // Two jobs writing one file, or a job writing over an input of the batch, would lose one
    // of them: the later job is refused. Each name is looked up once, not against every other
    // job: a batch may have thousands.
    clashes.assign(jobs.size(), std::string());
    std::unordered_map<std::string, std::size_t> writerOf;  // the first job writing the name
    std::unordered_map<std::string, std::vector<std::size_t>> inputsNamed;
    std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> inputsAt;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].input == "-") continue;
        inputsNamed[jobs[i].input].push_back(i);
        struct stat st;
        if (stat(jobs[i].input.c_str(), &st) == 0) inputsAt[{st.st_dev, st.st_ino}].push_back(i);
    }
    // The first input of the list other than job j's own.
    auto firstOther = [](const std::vector<std::size_t>* list, std::size_t j) {
        std::size_t first = std::size_t(-1);
        if (list)
            for (std::size_t i : *list)
                if (i != j && i < first) first = i;
        return first;
    };
    for (std::size_t j = 0; j < jobs.size(); ++j)
        for (const std::string& out : jobs[j].outputs) {
            if (out.empty() || out == "-") continue;
            const auto [writer, fresh] = writerOf.emplace(out, j);
            if (clashes[j].empty() && !fresh && writer->second != j)
                clashes[j] = "its output \"" + out + "\" is also the output of " + jobs[writer->second].input;
            if (!clashes[j].empty()) continue;
            const auto named = inputsNamed.find(out);
            std::size_t i = firstOther(named == inputsNamed.end() ? nullptr : &named->second, j);
            struct stat st;
            if (stat(out.c_str(), &st) == 0) {
                const auto at = inputsAt.find({st.st_dev, st.st_ino});
                i = std::min(i, firstOther(at == inputsAt.end() ? nullptr : &at->second, j));
            }
            if (i != std::size_t(-1)) clashes[j] = "its output \"" + out + "\" is the input " + jobs[i].input;
        }
    return true;
}

std::string nameForWritten(const std::string& derived, const char* extension)
{
    const char* named = containerOfExtension(derived);
    const std::string written = extension;
    // RF64 is at home in .wav.
    if (named && (named == written || (written == "rf64" && std::string(named) == "wav"))) return derived;
    std::size_t slash = derived.rfind('/');
    std::size_t dot = derived.rfind('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? derived.substr(0, dot) : derived) + "." + written;
}
