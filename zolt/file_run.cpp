/*
 * Takes one input through an engine to at most two outputs and returns an exit status. Blocks of
 * frames are read, pushed to the aligner and then handed to the engine, whose sinks lead back
 * through the aligner to the output files. Outputs with a name on disk are written as temporaries,
 * which are committed only after the engine has finished, the open files have closed with the full
 * frame count and the tags are in. An error on the way goes through fail, which undoes the outputs
 * still pending and closes the input.
 */
#include "zolt/file_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zolt/audio_format.h"
#include "zolt/channel_blocks.h"
#include "zolt/disk_space.h"
#include "zolt/engine_run.h"
#include "zolt/frame_aligner.h"
#include "zolt/input_file.h"
#include "zolt/input_tags.h"
#include "zolt/output_file.h"
#include "zolt/output_names.h"
#include "zolt/progress.h"
#include "zolt/input_cut.h"
#include "zolt/safe_output.h"
#include "zolt/temporary_names.h"


namespace {

constexpr std::size_t stereoReadFrames = 8192;

// One output and what is still to be undone for it: open means the file must be closed,
// hasTemporary that the temporary must be committed or discarded. Each flag is cleared once its
// step is taken, so abandonOutputs touches only what is left.
struct FileOutput {
    std::string path;
    TemporaryFile temporary;  // unused for standard output and sinks
    bool hasTemporary = false;
    OutputFile file;
    bool open = false;
};

std::string displayName(const std::string& path) { return path == "-" ? "(standard input)" : path; }

std::string hertz(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%g Hz", value);
    return text;
}

// Refuses a cutoff at or above half the rate: at 8000 Hz the limit is 4000, and 4000 itself is
// refused. The high cutoff is tested first, so it is the one named when both are too high.
bool checkCutoffs(const ZoltOptions& o, int rate, std::string& error)
{
    const double half = rate / 2.0;
    const char* option = double(o.high) >= half ? "--high" : double(o.low) >= half ? "--low" : nullptr;
    if (option == nullptr) return true;
    // The third character tells the two options apart: 'h' in --high, 'l' in --low.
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
    // At 11025 Hz half the rate is 5512.5; 0.975 of that is 5374.69, so the cutoff becomes 5374.
    const float lowered = float(std::floor(half * 0.975));
    // Lowering must not close the band or turn it over. The high cutoff then stays as it was, and
    // checkCutoffs, called next, refuses the file.
    if (lowered <= o.low) return;
    if (o.verbosity > 0)
        std::fprintf(stderr, "zolt: %s: the high cutoff is lowered to %s, below half its sample rate (%s)\n",
                     name.c_str(), hertz(lowered).c_str(), hertz(half).c_str());
    o.high = lowered;
}

// Compares device and inode, which identify a file whatever name or redirection led to it. Only a
// regular file counts: a terminal, for one, may well be both input and output.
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
    // A new output is as private as its input (the umask may take more away).
    struct stat source;
    // Only the permission bits are taken over: an input with mode 0640 asks for 0640. Standard
    // input, or an input that is no regular file, has no such mode to pass on and gets 0666.
    const mode_t mode = job.input != "-" && stat(job.input.c_str(), &source) == 0 && S_ISREG(source.st_mode)
                            ? source.st_mode & 0777
                            : 0666;
    for (int k = 0; k < 2; ++k) {
        FileOutput& out = outputs[k];
        out.path = job.outputs[k];
        if (out.path.empty()) continue;
        const bool toStdout = out.path == "-" || namesStandardOutput(out.path);
        if (!job.named && !toStdout) {
            // A name zolt derived takes the extension of the container actually written.
            OutputFormat derived;
            // The format is chosen twice for a derived name: here only for its extension, which
            // completes the path, and again below once it is known whether the output is a stream.
            if (!chooseOutputFormat(input.info, input.traits, std::string(), false, o, derived, error)) return false;
            out.path = nameForWritten(out.path, derived.extension);
        }
        struct stat existing {};
        OutputPlace place = OutputPlace::fresh;
        if (!toStdout) {
            place = checkOutputPath(out.path, o.overwrite, dev_t(device), ino_t(inode), existing, error);
            if (place == OutputPlace::refused) return false;
        }
        int fd = -1;
        // Only a sink is opened here; for the other places fd stays -1 until the format is
        // settled, so a refused format leaves no temporary behind.
        if (place == OutputPlace::sink && (fd = openSink(out.path, error)) < 0) return false;
        // A device or FIFO is written as standard output is, unless it takes seeks (/dev/null);
        // its name chooses the container only where it has a known extension.
        const bool stream = toStdout || (fd >= 0 && lseek(fd, 0, SEEK_CUR) < 0);
        ZoltOptions chosen = o;
        if (place == OutputPlace::sink && chosen.format.empty() && containerOfExtension(out.path))
            chosen.format = containerOfExtension(out.path);
        const bool byName = job.named && place != OutputPlace::sink;
        OutputFormat format;
        if (!chooseOutputFormat(input.info, input.traits, byName ? out.path : std::string(), stream, chosen, format,
                                error)) {
            // The sink's descriptor is not yet recorded in outputs, so abandonOutputs could not
            // close it.
            if (fd >= 0) close(fd);
            return false;
        }
        addMediaTags(tags, k == 0 ? o.titleSuffix : std::string(), format);
        const std::string resampled = resampleNote(input.info.samplerate, format, o);
        if (!resampled.empty() && o.verbosity > 0)
            std::fprintf(stderr, "zolt: %s: %s\n", displayName(job.input).c_str(), resampled.c_str());
        if (toStdout) {
            if (stdoutIsInput(input)) return error = "standard output is the input file itself", false;
            // The output gets a descriptor of its own, so closing it leaves the process's standard
            // output open.
            fd = dup(STDOUT_FILENO);
        } else if (place != OutputPlace::sink) {
            const std::string target = fileBehind(out.path);
            removeOrphanedTemporaries(target);
            fd = createTemporary(target, mode, place == OutputPlace::replaced ? &existing : nullptr,
                                 out.temporary, error);
            if (fd < 0) return false;
            out.hasTemporary = true;
            // -1 tells outputBytesAtMost that the input's length is not known exactly.
            const long long frames = input.framesExact ? (long long)input.info.frames : -1;
            if (!reserveDiskSpace(fd, directoryOf(target), outputBytesAtMost(format, input.info.channels, frames))) {
                close(fd);
                return error = "cannot write: the disk is full (no room for the whole output)", false;
            }
        }
        if (!openOutputFile(fd, format, input, o.quality, out.file, error)) {
            if (fd >= 0) close(fd);
            return false;
        }
        out.file.roundToNearest = engineOf(o).roundsToNearest;
        out.open = true;
        if (o.verbosity > 1)
            std::fprintf(stderr, "%s: %d Hz, %d channels, %s -> %s, %s; %s engine, %g to %g Hz\n",
                         displayName(job.input).c_str(), input.info.samplerate, input.info.channels,
                         input.traits.codec.c_str(), toStdout ? "(standard output)" : out.path.c_str(),
                         describeOutputFormat(format).c_str(), engineOf(o).name, double(o.low), double(o.high));
    }
    return true;
}

// Used on every path through fail that has outputs. It also works on a half-filled array, since an
// output never reached has both flags false, and a second call finds nothing to do. The file is
// closed before its temporary is discarded.
void abandonOutputs(FileOutput* outputs)
{
    for (int k = 0; k < 2; ++k) {
        if (outputs[k].open) closeOutputFile(outputs[k].file);
        outputs[k].open = false;
        if (outputs[k].hasTemporary) discardTemporary(outputs[k].temporary);
        outputs[k].hasTemporary = false;
    }
}

// The second reader of a wide input (see copyFromSecondReader): the next count frames.
long readSecond(void* context, double* frames, std::size_t count)
{
    InputFile& in = *static_cast<InputFile*>(context);
    std::string unused;
    std::size_t done = 0;
    // One read may give fewer frames than asked for, and readCopiedBlock takes a short count as
    // the end of the file. So the loop goes on until the block is full: if 4096 are wanted and
    // 3000 come, the next read asks for 1096 and stores them after the first 3000.
    while (done < count) {
        long got = readInputFrames(in, frames + done * std::size_t(in.info.channels), count - done, unused);
        if (got <= 0) break;
        done += std::size_t(got);
    }
    return long(done);
}

// Opens the input a second time, by its descriptor (the same file whatever happened to its
// name), where it is a file that can be read twice.
bool openSecondReader(const InputFile& input, InputFile& second)
{
    // A pipe or terminal gives its data only once, so a second reader would take frames away from
    // the first; only a regular file qualifies.
    struct stat st;
    if (input.descriptor < 0 || fstat(input.descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string unused;
    // Opening the /proc name of a regular file gives a new open file with its own position, which
    // a dup of the descriptor would not: the two readers would then move each other.
    if (!openInputFile("/proc/self/fd/" + std::to_string(input.descriptor), second, unused)) return false;
    // Both readers must see the same layout and length, or copied frames would not line up with
    // the engine's. On false the run goes on without a second reader and the aligner keeps whole
    // frames in its ring.
    if (second.info.channels == input.info.channels && second.info.frames == input.info.frames) return true;
    closeInputFile(second);
    return false;
}

// Closes the second reader on every return from runFile, since fail knows only the first input.
struct ClosedAtEnd {
    InputFile& file;
    ~ClosedAtEnd() { closeInputFile(file); }
};

// Whether a message is of a write that found the disk full (or the user's quota used up): the
// batch then starts no more files.
bool diskFullMessage(const std::string& message)
{
    // The cause is known only as text by now, so it is found by its wording. The message
    // openOutputs gives when space cannot be reserved contains the first of these; rewording it
    // there would change the exit status.
    for (const std::string& text : {std::string("the disk is full"), std::string(std::strerror(ENOSPC)),
                                    std::string(std::strerror(EDQUOT))})
        if (message.find(text) != std::string::npos) return true;
    return false;
}

// The common end of a failed file. outputs is null as long as none have been opened, and the
// status is then exitFileFailed whatever the message says. The caller stops a running engine
// first, as fail has no access to it.
int fail(const std::string& name, const std::string& message, FileOutput* outputs, InputFile& input)
{
    if (outputs) abandonOutputs(outputs);
    closeInputFile(input);
    printFileError(name, message);
    return outputs && diskFullMessage(message) ? exitDiskFull : exitFileFailed;
}

}  // namespace

int runFile(const FileJob& job, const ZoltOptions& options, bool meterAllowed)
{
    const std::string name = displayName(job.input);
    InputFile input;
    // The stream and the raw format are set before the open, because openInputFile receives them
    // through input.
    input.audioStream = options.stream;
    std::string error;
    input.rawFormat = options.rawFormat;
    input.rawRate = options.rawRate;
    input.rawChannels = options.rawChannels;
    if (!openInputFile(job.input, input, error)) return fail(name, error, nullptr, input);
    // A copy, because the high cutoff may be lowered for this file alone; from here on o is used,
    // not options.
    ZoltOptions o = options;
    lowerDefaultHigh(o, input.info.samplerate, name);
    if (!checkCutoffs(o, input.info.samplerate, error)) return fail(name, error, nullptr, input);
    if (input.info.channels > maxChannels)
        return fail(name, "has " + std::to_string(input.info.channels) + " channels; zolt takes at most " +
                              std::to_string(maxChannels),
                    nullptr, input);
    InputTags tags(input);
    if (!tags.error.empty()) return fail(name, tags.error, nullptr, input);

    FileOutput outputs[2];
    if (!openOutputs(job, o, input, tags, outputs, error)) return fail(name, error, outputs, input);

    const int channels = input.info.channels;
    FrameAligner aligner;
    setUpAligner(aligner, channels, input.leftChannel, input.rightChannel, outputs[0].open ? &outputs[0].file : nullptr,
                 outputs[1].open ? &outputs[1].file : nullptr, !engineOf(o).formsStem);
    // The centre speaker of a surround mix carries the voice: it loses what the pair loses.
    if (!o.keepCentre && input.traits.centre >= 0 && input.traits.centre != input.leftChannel &&
        input.traits.centre != input.rightChannel)
        setAlignerCentre(aligner, input.traits.centre, engineOf(o).formsStem ? o.strength : 1.0);
    InputFile second;
    ClosedAtEnd secondClosed{second};
    // With a second reader the ring needs to hold only the pair and perhaps the centre, not every
    // channel, while the karaoke's other channels are read again when they are due. This comes
    // after setAlignerCentre, whose result decides whether the ring holds two or three channels.
    if (channels > 2 && outputs[0].open && openSecondReader(input, second))
        copyFromSecondReader(aligner, readSecond, &second);
    EngineRun engine;
    if (!startEngine(engine, o, std::uint32_t(input.info.samplerate), aligner, error))
        return fail(name, error, outputs, input);

    Progress progress;
    startProgress(progress, name, o.verbosity, meterAllowed, input.info.samplerate,
                  // A stream of unknown length has no fraction done (its count is the library's largest).
                  input.info.frames > 0 && input.info.frames < (sf_count_t(1) << 48) ? (long long)input.info.frames : -1);
    const std::size_t readFrames = blockFrames(stereoReadFrames, channels);
    // A stereo 16-bit, 24-bit or float file whose frames the aligner need not keep goes to an
    // engine that takes 16-bit samples or floats as such, without doubles in between.
    const bool direct = channels == 2 && !aligner.keepsInput;
    const bool asShorts = direct && engineTakesShorts(engine) && inputReadsShorts(input);
    const bool asFloats = direct && !asShorts && engineTakesFloats(engine) && inputReadsFloats(input);
    // Only the buffers of the route taken get memory: a direct 16-bit run fills shorts alone, a
    // six-channel file uses frames and pairs.
    std::vector<short> shorts(asShorts ? 2 * readFrames : 0);
    std::vector<float> floats(asFloats ? 2 * readFrames : 0);
    std::vector<double> frames(asShorts || asFloats ? 0 : readFrames * std::size_t(channels));
    std::vector<double> pairs(channels != 2 ? 2 * readFrames : 0);
    long long total = 0;
    for (;;) {
        long got = asShorts   ? readInputShorts(input, shorts.data(), readFrames)
                   : asFloats ? readInputFloats(input, floats.data(), readFrames)
                              : readInputFrames(input, frames.data(), readFrames, error);
        if (got < 0) {
            clearProgress(progress);
            stopEngine(engine);
            return fail(name, error, outputs, input);
        }
        if (got == 0) break;
        if (asShorts || asFloats) {
            // The push comes before the engine sees the block, here and below: the aligner drops
            // output beyond the frames it has counted. The null pointer is allowed because direct
            // implies that keepsInput is false, and then the frames are not read.
            pushInputFrames(aligner, nullptr, std::size_t(got));  // counted only
            if (asShorts) engineConsumeShorts(engine, shorts.data(), std::size_t(got));
            else engineConsumeFloats(engine, floats.data(), std::size_t(got));
        } else {
            pushInputFrames(aligner, frames.data(), std::size_t(got));
            const double* pair = frames.data();
            if (channels != 2) {
                // Picks the front pair out of the interleaved channels. With six channels, left at
                // 0 and right at 2, frame 10 gives samples 60 and 62.
                for (long i = 0; i < got; ++i) {
                    pairs[2 * i] = frames[std::size_t(i) * channels + input.leftChannel];
                    pairs[2 * i + 1] = frames[std::size_t(i) * channels + input.rightChannel];
                }
                pair = pairs.data();
            }
            engineConsume(engine, pair, std::size_t(got));
        }
        total += got;
        // The sinks return nothing, so a failed write shows only in the file's flag. Looking after
        // each block ends the run early instead of decoding the rest for nothing.
        for (const FileOutput& out : outputs)
            if (out.open && out.file.failed) {
                clearProgress(progress);
                stopEngine(engine);
                return fail(name, out.file.error, outputs, input);
            }
        updateProgress(progress, total);
    }
    if (total == 0) {
        // Nothing to write: refused alike for every format (an encoder would leave an empty
        // file that is no valid one of its kind).
        clearProgress(progress);
        stopEngine(engine);
        return fail(name, input.stoppedEarly ? "holds no audio that can be read: " + input.stopReason
                                             : "holds no audio (no sample frames)",
                    outputs, input);
    }
    // The frames the engine still holds pass through the sinks now, so the outputs must be open
    // and the aligner alive. Only then may the instance go.
    engineFinish(engine);
    stopEngine(engine);
    // Tested after the finish because the last frames, too, may draw on the second reader.
    if (aligner.copiedShort) {
        clearProgress(progress);
        return fail(name, "changed while it was read (its second reading ended first)", outputs, input);
    }

    std::string written;
    for (FileOutput& out : outputs) {
        if (!out.open) continue;
        // Cleared before the close, so that a failure below does not make abandonOutputs close the
        // file again.
        out.open = false;
        bool complete = out.file.frames == (unsigned long long)total;
        if (!closeOutputFile(out.file) || !complete) {
            clearProgress(progress);
            // A write that failed at the end also leaves frames unwritten: its message names the cause.
            return fail(name, !out.file.error.empty() ? out.file.error : "the engine did not hand over every frame",
                        outputs, input);
        }
        written += (written.empty() ? "" : ", ") + (out.path == "-" ? std::string("(standard output)") : out.path);
    }
    // The tags go into the temporaries after both outputs have closed and before either is
    // committed: if tagging the vocals fails, the karaoke has not taken its final name either.
    for (int k = 0; k < 2; ++k) {
        FileOutput& out = outputs[k];
        if (!out.hasTemporary) continue;
        // An unnamed temporary is reached through its descriptor.
        const std::string path = out.temporary.name.empty()
                                     ? "/proc/self/fd/" + std::to_string(out.temporary.descriptor)
                                     : out.temporary.name;
        if (!writeInputTags(tags, path, out.file.format.extension, k == 0 ? o.titleSuffix : std::string(), error)) {
            clearProgress(progress);
            return fail(name, error, outputs, input);
        }
    }
    // An input that stopped early: what was decoded is there, under its name only on request.
    const bool keep = !input.stoppedEarly || o.keepPartial;
    // Worked out before the next loop, which clears hasTemporary and would leave no trace of which
    // outputs were files.
    bool toFiles = false;
    for (const FileOutput& out : outputs) toFiles = toFiles || out.hasTemporary;
    for (FileOutput& out : outputs) {
        if (!out.hasTemporary) continue;
        if (!keep) {
            discardTemporary(out.temporary);
        } else if (!commitTemporary(out.temporary, o.overwrite, error)) {
            out.hasTemporary = false;
            clearProgress(progress);
            return fail(name, error, outputs, input);
        }
        out.hasTemporary = false;
    }
    if (input.stoppedEarly) {
        clearProgress(progress);
        // What went to standard output or a sink cannot be taken back, so without any temporary
        // the audio counts as written even when keep is false. The exit status is a failure in
        // both cases.
        closeInputFile(input);
        // A warning where its outputs stand, else an error as for any file that gave nothing.
        const bool written = keep || !toFiles;
        const std::string text = "stops at " + audioTime(total, input.info.samplerate) + ": " + input.stopReason +
                                 (written ? "; what came before it was written"
                                          : "; nothing was written (--keep-partial keeps what came before)");
        if (written) printFileWarning(name, text);
        else printFileError(name, text);
        return exitFileFailed;
    }
    closeInputFile(input);
    finishProgress(progress, total, written);
    for (const FileOutput& out : outputs) {
        if (out.path.empty() || out.file.clipped == 0) continue;
        char text[160];
        // The share is of samples, not frames: 441 clipped in 44100 stereo frames are 441 of
        // 88200, or 0.5%.
        std::snprintf(text, sizeof text, "%llu samples clipped (%.3g%%) in %s", out.file.clipped,
                      100.0 * double(out.file.clipped) / double(total * channels),
                      out.path == "-" ? "(standard output)" : out.path.c_str());
        printFileWarning(name, text);
    }
    return exitSuccess;
}
