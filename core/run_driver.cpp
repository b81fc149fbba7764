#include "core/run_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/number_scan.h"
#include "core/progress_meter.h"
#include "core/sample_codec.h"
#include "core/standard_descriptors.h"
#include "core/wave_container.h"
#include "core/wave_sink.h"

namespace {

const char webAddress[] = "(https://zolt.example.org/)";

void printUsage(const char* program, const EditionProfile& profile)
{
    std::printf("\nUsage: %s <infile> [outfile] [options]\n", program);
    std::printf("%s", profile.optionsLine);
    std::printf("\n<lowpass>: Cutoff frequency (in Hz) for low-pass filter\n");
    std::printf("<highpass>: Cutoff frequency (in Hz) for high-pass filter\n");
    for (const char* const* line = profile.extraUsageLines; line && *line; ++line)
        std::printf("%s", *line);
    std::printf("\nExample: %s input.wav output.wav 200 8000\n", program);
}

void printHeaderError(int status, const RunSettings& settings, const WaveFormat& format)
{
    const char* name = settings.inputName.c_str();
    switch (status) {
    case headerNoRiff: std::printf("\n\nError(3): \"%s\" is not a standrad RIFF file.\n", name); break;
    case headerNoWave: std::printf("\n\nError(4): Could not find correct WAVE header form \"%s\".\n", name); break;
    case headerNoFmt: std::printf("\n\nError(5): Could not find correct chunk header form \"%s\".\n", name); break;
    case headerNotPcmOrFloat: std::printf("\nError(6): \"%s\" is not a PCM or IEEE float wave file.\n", name); break;
    case headerNotStereo: std::printf("\nError(7): \"%s\" is not stereo.\n", name); break;
    case headerBadBits: std::printf("\nError(8): Zolt could not process %d bit wave files.\n", int(format.bitsPerSample)); break;
    case headerNonStandard: std::printf("\nError(9): Zolt could not process non-standrad wave files.\n"); break;
    case headerNoData: std::printf("\nError(10): Could not find correct data header form \"%s\".\n", name); break;
    }
}

// The size patches and the container's skips move the file position, which a pipe or a
// terminal cannot do.
bool canSeek(int fd) { return lseek(fd, 0, SEEK_CUR) != -1; }

// Opened for reading only: a read-only input works like any other. Opened without blocking,
// so that a named pipe nobody writes to is refused at once instead of waiting for a writer.
std::FILE* openInput(const char* name)
{
    int fd = open(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
        S_ISSOCK(info.st_mode) || !canSeek(fd) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opened without truncation first, so that an output that is the input itself (by any path
// or link) is refused before a byte of it is lost; only then is it emptied. A regular file
// that is also standard output is refused the same way: the console text would land inside
// the audio (a device such as /dev/null may be both).
std::FILE* openOutput(const char* name, std::FILE* input)
{
    int fd = open(name, O_RDWR | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    struct stat in, out, console;
    bool clash = fstat(fileno(input), &in) != 0 || fstat(fd, &out) != 0 || sameFile(in, out) ||
                 (S_ISREG(out.st_mode) && fstat(STDOUT_FILENO, &console) == 0 && sameFile(out, console));
    if (clash || !canSeek(fd)) {
        close(fd);
        return nullptr;
    }
    if (S_ISREG(out.st_mode) && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb+");
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    // The output stream's own queue gathers the samples. Without a stdio buffer behind it,
    // each position change of the size patches is one seek, where a buffered update stream
    // reads the block it lands in back from the file first.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

void boundCutoffs(RunSettings& settings, std::uint32_t sampleRate)
{
    std::uint32_t limit = sampleRate / 2 - 1;
    // Compared as real numbers: both values are exact in double.
    if (double(settings.lowpass) < 1 || double(settings.lowpass) > double(limit)) settings.lowpass = 1;
    if (double(settings.highpass) < 1 || double(settings.highpass) > double(limit))
        settings.highpass = float(limit);
    if (settings.lowpass > settings.highpass) settings.highpass = settings.lowpass;
    std::printf("(i)Lowpass: %.1f Hz, Highpass: %.1f Hz\n", double(settings.lowpass),
                double(settings.highpass));
}

// The remover of this run: a flush of the output (and with it every size patch and close)
// first has it hand over the frames it holds, so that the file never lacks a consumed frame
// when anyone can look at it.
const RemoverEngine* runningEngine = nullptr;

void drainRunningEngine(OutputStream&) { runningEngine->drain(); }

void readOptions(int argc, char** argv, const EditionProfile& profile, RunSettings& settings)
{
    float* options[] = {&settings.lowpass, &settings.highpass, &settings.invert, &settings.pan,
                        &settings.gain};
    for (int i = 0; i < profile.numericOptions && 3 + i < argc; ++i) *options[i] = scanNumber(argv[3 + i]);
    if (profile.numericOptions >= 5) {
        if (settings.pan <= -100 || settings.pan >= 100) settings.pan = 0;
        if (settings.gain < -20 || settings.gain > 20) settings.gain = 0;
    }
}

// Queued samples go to the file before it is closed, on every path.
void closeOutput(OutputStream& output)
{
    flushOutput(output);
    std::fclose(output.file);
}

// The most frames decoded for one consumeFrames call.
constexpr std::size_t framePiece = 1024;

// Frames 1 to totalFrames of the input, in encoding E (chosen once for the run, not per
// sample). Returns false when a frame begins with the input's end-of-file indicator set.
template <SampleEncoding E>
bool frameLoop(InputStream& input, ProgressMeter& meter, const RemoverEngine& engine, const BlockCodec& codec)
{
    constexpr std::size_t sample = sampleBytes(E);
    constexpr std::size_t frameBytes = 2 * sample;
    const std::uint32_t totalFrames = meter.totalFrames;
    void (*const consumeFrame)(double, double) = engine.consumeFrame;
    void (*const consumeFrames)(const double*, std::size_t) = engine.consumeFrames;
    // The profile's block decoder for E, or the plain loop, chosen once like the sink's encoder.
    void (*decode)(const unsigned char*, std::size_t, double*) = decodeSamples<E>;
    if constexpr (E == SampleEncoding::pcm24) {
        if (codec.decodePcm24) decode = codec.decodePcm24;
    } else if constexpr (E == SampleEncoding::pcm16) {
        if (codec.decodePcm16) decode = codec.decodePcm16;
    }
    std::uint32_t frameNumber = 1;
    while (frameNumber <= totalFrames && frameNumber != 0) {
        if (input.endOfFile) return false;
        if constexpr (frameBytes != 0) {
            // A run of frames whose bytes are all in the buffer and that end before the next
            // rise of the meter: none of them can come up short, find the end-of-file
            // indicator set or have the meter print or patch, so the run skips those checks.
            std::uint64_t run = (input.length - input.position) / frameBytes;
            std::uint64_t beforeRise = meter.nextRise > frameNumber ? meter.nextRise - frameNumber : 0;
            std::uint64_t left = std::uint64_t(totalFrames) - frameNumber + 1;
            if (beforeRise < run) run = beforeRise;
            if (left < run) run = left;
            if (run != 0) {
                const unsigned char* bytes = input.buffer + input.position;
                input.position += run * frameBytes;
                frameNumber += std::uint32_t(run);
                if (consumeFrames) {
                    // A call per piece rather than per frame.
                    double frames[2 * framePiece];
                    while (run != 0) {
                        std::size_t n = run < framePiece ? std::size_t(run) : framePiece;
                        decode(bytes, 2 * n, frames);
                        bytes += 2 * n * sample;
                        consumeFrames(frames, n);
                        run -= n;
                    }
                    continue;
                }
                for (std::uint64_t i = 0; i < run; ++i, bytes += frameBytes)
                    consumeFrame(decodeSample<E>(bytes), decodeSample<E>(bytes + sample));
                continue;
            }
        }
        double left, right;
        readSampleAs<E>(left, input);
        readSampleAs<E>(right, input);
        advance(meter, frameNumber);
        consumeFrame(left, right);
        ++frameNumber;
    }
    return true;
}

}  // namespace

int runDriver(int argc, char** argv, const EditionProfile& profile, const RemoverEngine& engine)
{
    openClosedStandardDescriptors();
    std::printf("Zolt Version %s\n%s\n", profile.versionString, webAddress);
    if (argc < 2) {
        printUsage(argc > 0 && argv[0] ? argv[0] : "", profile);
        return exitOk;
    }

    RunSettings settings;
    settings.inputName = argv[1];
    settings.outputName = argc >= 3 ? std::string(argv[2]) : settings.inputName + ".zolt.wav";
    std::printf("Input: %s ", settings.inputName.c_str());
    readOptions(argc, argv, profile, settings);

    std::FILE* inputFile = openInput(settings.inputName.c_str());
    if (inputFile == nullptr) {
        std::printf("\n\nError(1): Could not open input file \"%s\".\n", settings.inputName.c_str());
        return exitInputOpen;
    }

    WaveFormat format;
    std::uint32_t dataSize = 0;
    int status = readWaveHeader(inputFile, format, dataSize);
    if (status != headerOk) {
        printHeaderError(status, settings, format);
        std::fclose(inputFile);
        return status;
    }

    std::printf("Output: %s\n", settings.outputName.c_str());
    std::FILE* outputFile = openOutput(settings.outputName.c_str(), inputFile);
    if (outputFile == nullptr) {
        std::printf("\nError(2): Could not open output file \"%s\".\n", settings.outputName.c_str());
        std::fclose(inputFile);
        return exitOutputOpen;
    }

    // Both stream buffers live for this one run.
    auto input = std::make_unique<InputStream>();
    auto output = std::make_unique<OutputStream>();
    attachInput(*input, inputFile);
    attachOutput(*output, outputFile);
    writeWaveHeader(*output, format);

    boundCutoffs(settings, format.sampleRate);
    if (profile.printSettings != nullptr) profile.printSettings(settings);
    WaveSink waveSink;
    FrameSink sink = attachWaveSink(waveSink, *output, format, profile.codec);
    runningEngine = &engine;
    output->writePending = drainRunningEngine;
    engine.prepare(format.sampleRate, sink, settings);
    std::printf("(!)Press [Ctrl+C] to exit\n(i)Process: ");

    const std::uint32_t totalFrames = dataSize / format.blockAlign;
    ProgressMeter meter;
    meter.totalFrames = totalFrames;
    meter.blockAlign = format.blockAlign;
    meter.patchOutput = profile.patchOnProgress ? output.get() : nullptr;
    bool completed = false;
    switch (sampleEncoding(format.bitsPerSample, format.formatTag)) {
    case SampleEncoding::pcm8: completed = frameLoop<SampleEncoding::pcm8>(*input, meter, engine, profile.codec); break;
    case SampleEncoding::pcm16: completed = frameLoop<SampleEncoding::pcm16>(*input, meter, engine, profile.codec); break;
    case SampleEncoding::pcm24: completed = frameLoop<SampleEncoding::pcm24>(*input, meter, engine, profile.codec); break;
    case SampleEncoding::pcm32: completed = frameLoop<SampleEncoding::pcm32>(*input, meter, engine, profile.codec); break;
    case SampleEncoding::float32: completed = frameLoop<SampleEncoding::float32>(*input, meter, engine, profile.codec); break;
    case SampleEncoding::none: completed = frameLoop<SampleEncoding::none>(*input, meter, engine, profile.codec); break;
    }
    if (!completed) {
        std::printf("\nError(11): EOF(End of file) of input file detected.\n");
        std::fclose(inputFile);
        closeOutput(*output);
        return exitInputEnded;
    }
    engine.finish();

    // The whole frames that were read, so that a trailing partial frame is not claimed.
    patchSizes(*output, totalFrames * format.blockAlign);
    if (!flushOutput(*output)) {
        std::printf("\nError(12): Could not write output file \"%s\".\n", settings.outputName.c_str());
        std::fclose(inputFile);
        std::fclose(outputFile);
        return exitOutputWrite;
    }
    std::printf("\n(i)Done processing file!\n");
    std::fclose(inputFile);
    std::fclose(outputFile);
    return exitOk;
}
