#include "zolt/file_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "zolt/audio_format.h"
#include "zolt/engine_run.h"
#include "zolt/frame_aligner.h"
#include "zolt/input_file.h"
#include "zolt/input_tags.h"
#include "zolt/output_file.h"
#include "zolt/output_names.h"
#include "zolt/progress.h"
#include "zolt/safe_output.h"


namespace {

constexpr std::size_t readFrames = 8192;

struct FileOutput {
    std::string path;
    std::string temporary;  // empty for standard output
    OutputFile file;
    bool open = false;
};

const char* engineName(EngineKind kind)
{
    return kind == EngineKind::classic ? "classic" : kind == EngineKind::mask ? "mask" : "spectral";
}

std::string displayName(const std::string& path) { return path == "-" ? "(standard input)" : path; }

std::string hertz(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%g Hz", value);
    return text;
}

bool checkCutoffs(const ZoltOptions& o, int rate, std::string& error)
{
    const double half = rate / 2.0;
    const char* option = double(o.high) >= half ? "--high" : double(o.low) >= half ? "--low" : nullptr;
    if (option == nullptr) return true;
    error = std::string(option) + " " + hertz(option[2] == 'h' ? o.high : o.low) +
            " is at or above half the sample rate (" + hertz(half) + "); choose a cutoff below it";
    return false;
}

// A file whose half rate is at or below the default high cutoff gets a cutoff just below
// it (a cutoff the user gave is checked as given).
void lowerDefaultHigh(ZoltOptions& o, int rate, const std::string& name)
{
    const double half = rate / 2.0;
    if (o.highGiven || double(o.high) < half) return;
    const float lowered = float(std::floor(half * 0.975));
    if (lowered <= o.low) return;
    if (o.verbosity > 0)
        std::fprintf(stderr, "zolt: %s: the high cutoff is lowered to %s, below half its sample rate (%s)\n",
                     name.c_str(), hertz(lowered).c_str(), hertz(half).c_str());
    o.high = lowered;
}

bool stdoutIsInput(const InputFile& input)
{
    struct stat out;
    unsigned long long device, inode;
    return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && inputIdentity(input, device, inode) &&
           out.st_dev == device && out.st_ino == inode;
}

// Opens every output of the job; returns false with a message.
bool openOutputs(const FileJob& job, const ZoltOptions& o, const InputFile& input, const InputTags& tags,
                 FileOutput* outputs, std::string& error)
{
    unsigned long long device = 0, inode = 0;
    inputIdentity(input, device, inode);
    for (int k = 0; k < 2; ++k) {
        FileOutput& out = outputs[k];
        out.path = job.outputs[k];
        if (out.path.empty()) continue;
        const bool toStdout = out.path == "-";
        OutputFormat format;
        if (!chooseOutputFormat(input.info, input.traits, job.named ? out.path : std::string(), toStdout, o, format,
                                error))
            return false;
        if (!job.named && !toStdout) out.path = nameForWritten(out.path, format.extension);
        addMediaTags(tags, k == 0 ? o.titleSuffix : std::string(), format);
        const std::string resampled = resampleNote(input.info.samplerate, format, o);
        if (!resampled.empty() && o.verbosity > 0)
            std::fprintf(stderr, "zolt: %s: %s\n", displayName(job.input).c_str(), resampled.c_str());
        int fd;
        if (toStdout) {
            if (stdoutIsInput(input)) return error = "standard output is the input file itself", false;
            fd = dup(STDOUT_FILENO);
        } else {
            if (!checkOutputPath(out.path, o.overwrite, dev_t(device), ino_t(inode), error)) return false;
            out.temporary = temporaryName(out.path, getpid());
            fd = createTemporary(out.temporary, error);
            if (fd < 0) {
                out.temporary.clear();
                return false;
            }
        }
        if (!openOutputFile(fd, format, input, o.quality, out.file, error)) {
            if (fd >= 0) close(fd);
            return false;
        }
        out.file.roundToNearest = o.engine == EngineKind::mask;
        out.open = true;
        if (o.verbosity > 1)
            std::fprintf(stderr, "%s: %d Hz, %d channels, %s -> %s, %s; %s engine, %g to %g Hz\n",
                         displayName(job.input).c_str(), input.info.samplerate, input.info.channels,
                         input.traits.codec.c_str(), toStdout ? "(standard output)" : out.path.c_str(),
                         describeOutputFormat(format).c_str(), engineName(o.engine), double(o.low), double(o.high));
    }
    return true;
}

void abandonOutputs(FileOutput* outputs)
{
    for (int k = 0; k < 2; ++k) {
        if (outputs[k].open) closeOutputFile(outputs[k].file);
        outputs[k].open = false;
        if (!outputs[k].temporary.empty()) discardTemporary(outputs[k].temporary);
    }
}

int fail(const std::string& name, const std::string& message, FileOutput* outputs, InputFile& input)
{
    if (outputs) abandonOutputs(outputs);
    closeInputFile(input);
    printFileError(name, message);
    return exitFileFailed;
}

}  // namespace

int runFile(const FileJob& job, const ZoltOptions& options, bool meterAllowed)
{
    const std::string name = displayName(job.input);
    InputFile input;
    input.audioStream = options.stream;
    std::string error;
    if (!openInputFile(job.input, input, error)) return fail(name, error, nullptr, input);
    ZoltOptions o = options;
    lowerDefaultHigh(o, input.info.samplerate, name);
    if (!checkCutoffs(o, input.info.samplerate, error)) return fail(name, error, nullptr, input);
    InputTags tags(input);

    FileOutput outputs[2];
    if (!openOutputs(job, o, input, tags, outputs, error)) return fail(name, error, outputs, input);

    const int channels = input.info.channels;
    FrameAligner aligner;
    setUpAligner(aligner, channels, input.leftChannel, input.rightChannel, outputs[0].open ? &outputs[0].file : nullptr,
                 outputs[1].open ? &outputs[1].file : nullptr, !engineFormsStem(o.engine));
    // The centre speaker of a surround mix carries the voice: it loses what the pair loses.
    if (!o.keepCentre && input.traits.centre >= 0 && input.traits.centre != input.leftChannel &&
        input.traits.centre != input.rightChannel)
        setAlignerCentre(aligner, input.traits.centre, o.engine == EngineKind::mask ? o.strength : 1.0);
    EngineRun engine;
    if (!startEngine(engine, o, std::uint32_t(input.info.samplerate), aligner, error))
        return fail(name, error, outputs, input);

    Progress progress;
    startProgress(progress, name, o.verbosity, meterAllowed, input.info.samplerate,
                  input.info.frames > 0 ? (long long)input.info.frames : -1);
    std::vector<double> frames(readFrames * std::size_t(channels));
    std::vector<double> pairs(2 * readFrames);
    long long total = 0;
    for (;;) {
        long got = readInputFrames(input, frames.data(), readFrames, error);
        if (got < 0) {
            clearProgress(progress);
            stopEngine(engine);
            return fail(name, error, outputs, input);
        }
        if (got == 0) break;
        pushInputFrames(aligner, frames.data(), std::size_t(got));
        const double* pair = frames.data();
        if (channels != 2) {
            for (long i = 0; i < got; ++i) {
                pairs[2 * i] = frames[std::size_t(i) * channels + input.leftChannel];
                pairs[2 * i + 1] = frames[std::size_t(i) * channels + input.rightChannel];
            }
            pair = pairs.data();
        }
        engineConsume(engine, pair, std::size_t(got));
        total += got;
        for (const FileOutput& out : outputs)
            if (out.open && out.file.failed) {
                clearProgress(progress);
                stopEngine(engine);
                return fail(name, out.file.error, outputs, input);
            }
        updateProgress(progress, total);
    }
    engineFinish(engine);
    stopEngine(engine);

    std::string written;
    for (FileOutput& out : outputs) {
        if (!out.open) continue;
        out.open = false;
        bool complete = out.file.frames == (unsigned long long)total;
        if (!closeOutputFile(out.file) || !complete) {
            clearProgress(progress);
            return fail(name, complete ? out.file.error : "the engine did not hand over every frame", outputs, input);
        }
        written += (written.empty() ? "" : ", ") + (out.path == "-" ? std::string("(standard output)") : out.path);
    }
    for (int k = 0; k < 2; ++k) {
        FileOutput& out = outputs[k];
        if (!writeInputTags(tags, out.temporary, out.file.format.extension, k == 0 ? o.titleSuffix : std::string(), error)) {
            clearProgress(progress);
            return fail(name, error, outputs, input);
        }
    }
    for (FileOutput& out : outputs) {
        if (out.temporary.empty()) continue;
        if (!commitTemporary(out.temporary, out.path, o.overwrite, error)) {
            out.temporary.clear();
            clearProgress(progress);
            return fail(name, error, outputs, input);
        }
        out.temporary.clear();
    }
    closeInputFile(input);
    finishProgress(progress, total, written);
    for (const FileOutput& out : outputs) {
        if (out.path.empty() || out.file.clipped == 0) continue;
        char text[160];
        std::snprintf(text, sizeof text, "%llu samples clipped (%.3g%%) in %s", out.file.clipped,
                      100.0 * double(out.file.clipped) / double(total * channels),
                      out.path == "-" ? "(standard output)" : out.path.c_str());
        printFileWarning(name, text);
    }
    return exitSuccess;
}
