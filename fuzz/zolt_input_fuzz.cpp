// libFuzzer target: arbitrary bytes as a file through zolt's whole input path (libsndfile's
// readers and, for what they refuse, FFmpeg's; the front pair, the engine, the sink) to a
// finished output.
//
// Input layout: byte 0 picks the engine (bits 0-1: spectral, classic, mask), the outputs (bits
// 2-3: karaoke, vocals or both), the output container (bits 4-6: WAV, FLAC, Ogg Vorbis, MP3,
// Opus, AIFF, W64, RF64) and --keep-partial (bit 7); the rest is the file. After each run the
// input must be unchanged and no temporary file left; a run that succeeded leaves outputs the
// library reads back with the input's channels (and, lossless, exactly its frames), a failed
// one none unless partial outputs were asked for.

#include <dirent.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zolt/engine_table.h"
#include "zolt/file_run.h"
#include "zolt/input_file.h"
#include "zolt/options.h"

namespace {

std::string directory;

void fail(const char* what)
{
    std::fprintf(stderr, "zolt_input_fuzz: %s\n", what);
    std::abort();
}

std::vector<std::string> entries()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(directory.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

long long framesOf(const std::string& path, int& channels)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return -1;
    sf_close(f);
    channels = info.channels;
    return info.frames;
}

void cleanUp()
{
    for (const std::string& name : entries()) unlink((directory + "/" + name).c_str());
    rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/zolt-input-fuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("no temporary directory");
    directory = pattern;
    std::atexit(cleanUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const unsigned control = data[0];
    const std::string input = directory + "/input";
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        fail("cannot write the input");
    }

    ZoltOptions options;
    static const char* const engines[] = {"spectral", "classic", "mask", "mask"};
    options.engine = findEngine(engines[control & 3]);
    // Cutoffs below half of any common rate, so that the small seeds reach the engines.
    options.low = 200;
    options.high = 1000;
    options.verbosity = 0;
    options.overwrite = true;
    options.keepPartial = (control & 0x80) != 0;
    static const char* const extensions[] = {".wav", ".flac", ".ogg", ".mp3", ".opus", ".aiff", ".w64", ".rf64"};
    const unsigned container = (control >> 4) & 7;
    const char* extension = extensions[container];
    const bool lossy = container >= 2 && container <= 4;
    FileJob job;
    job.input = input;
    const unsigned kinds = (control >> 2) & 3;
    if (kinds != 1) job.outputs[0] = directory + "/karaoke" + extension;
    if (kinds != 0) job.outputs[1] = directory + "/vocals" + extension;
    job.named = true;
    const int status = runFile(job, options, false);

    SF_INFO inputInfo{};
    SNDFILE* in = sf_open(input.c_str(), SFM_READ, &inputInfo);
    if (in) {
        sf_close(in);
    } else if (status == 0) {
        // A file FFmpeg decoded: its channels as zolt's input layer reads them.
        InputFile again;
        std::string error;
        if (!openInputFile(input, again, error)) fail("a file that ran cannot be opened again");
        inputInfo.channels = again.info.channels;
        closeInputFile(again);
    }
    for (const std::string& name : entries()) {
        if (name.find(".part") != std::string::npos) fail("a temporary file was left behind");
    }
    for (const std::string& out : job.outputs) {
        if (out.empty()) continue;
        const bool exists = access(out.c_str(), F_OK) == 0;
        if (status != 0 && exists && !options.keepPartial) fail("a failed run left an output");
        if (status == 0) {
            if (!exists) fail("a run that succeeded left no output");
            int channels = 0;
            long long frames = framesOf(out, channels);
            if (frames < 0) fail("the output cannot be read back");
            if (channels != inputInfo.channels) fail("the output lost channels");
            // A lossy input's length is the decoder's; a lossless one's is exact.
            int sub = inputInfo.format & SF_FORMAT_SUBMASK;
            bool exact = sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 ||
                         sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_FLOAT ||
                         sub == SF_FORMAT_DOUBLE;
            // FLAC's stream information cannot state a length of no samples (0 stands for
            // "unknown"): an empty input gives a FLAC file of unknown length and no frames.
            const bool emptyFlac = inputInfo.frames == 0 && container == 1 && frames == SF_COUNT_MAX;
            if (exact && !lossy && frames != inputInfo.frames && !emptyFlac) fail("the output's frames are not the input's");
        }
        unlink(out.c_str());
    }
    unlink(input.c_str());
    return 0;
}
