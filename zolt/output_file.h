#pragma once

// Where zolt's frames go: a file written by libsndfile, or WAVE on standard output through
// zolt's own writer. Samples arrive in the input's scale; they are brought to the output's
// scale and converted by the two programs' codec (clip, then truncate), and the library is
// handed the integers or floats that result, so that it never rounds or wraps a value itself.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zolt/audio_format.h"
#include "zolt/input_file.h"
#include "zolt/write_back.h"

struct MediaOutput;  // zolt/media/ffmpeg_output.h: the containers FFmpeg writes
struct Resampler;    // zolt/media/resample.h

struct OutputFile {
    SNDFILE* file = nullptr;
    MediaOutput* media = nullptr;
    Resampler* resampler = nullptr;  // where the output's rate is not the input's
    std::vector<double> resampled;
    int descriptor = -1;  // the own writer's (standard output)
    OutputFormat format;
    int channels = 2;
    double scale = 1;     // output full scale over input full scale
    // Integer samples rounded to the nearest value before the codec's clip and truncation
    // (the mask engine's outputs: its figures are its own, not the two programs' bytes).
    bool roundToNearest = false;
    unsigned long long clipped = 0;
    unsigned long long frames = 0;
    unsigned long long encoded = 0;  // frames handed to the encoder (after the resampler)
    std::uint64_t streamed = 0;  // bytes written to a pipe
    WriteBack writeBack;
    bool seekRefused = false;    // the library asked a pipe to seek back
    // A little-endian WAVE-family file (WAV, W64, RF64): the codec's bytes are its data as they
    // stand, handed to the library raw, with no second conversion.
    bool rawBytes = false;
    bool failed = false;
    std::string error;
    std::size_t pendingFrames = 0;  // converted, not yet handed to the file
    std::size_t pendingCapacity = 0;  // frames of the pending block
    std::vector<unsigned char> bytes;
    std::vector<double> doubles;
    std::vector<double> scaled;
    std::vector<short> shorts;
    std::vector<int> integers;
    std::vector<float> floats;
};

// Starts the output on descriptor fd (which it takes over) for input's frames, with the
// metadata of input copied. quality is 0..1, or negative for the library's default.
bool openOutputFile(int fd, const OutputFormat& format, const InputFile& input, double quality,
                    OutputFile& output, std::string& error);

// Converts and writes count frames (channels values each, in the input's scale). Returns
// false once a write has failed (the message is in output.error).
bool writeOutputFrames(OutputFile& output, const double* frames, std::size_t count);

// Finishes the file (the library writes its trailing headers). Returns false when anything
// written did not reach it.
bool closeOutputFile(OutputFile& output);
