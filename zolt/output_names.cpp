#include "zolt/output_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
    // of them: the later job is refused.
    clashes.assign(jobs.size(), std::string());
    for (std::size_t j = 0; j < jobs.size(); ++j)
        for (const std::string& out : jobs[j].outputs) {
            if (out.empty() || out == "-") continue;
            for (std::size_t i = 0; i < j && clashes[j].empty(); ++i)
                for (const std::string& other : jobs[i].outputs)
                    if (out == other) clashes[j] = "its output \"" + out + "\" is also the output of " + jobs[i].input;
            for (std::size_t i = 0; i < jobs.size() && clashes[j].empty(); ++i)
                if (i != j && jobs[i].input != "-" && (out == jobs[i].input || sameFile(out, jobs[i].input)))
                    clashes[j] = "its output \"" + out + "\" is the input " + jobs[i].input;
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
