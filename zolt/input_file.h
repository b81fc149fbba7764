#pragma once

// One input of zolt, read through libsndfile in blocks of frames, each sample in the scale the
// engines take (see SampleKind).

#include <sndfile.h>

#include <cstddef>
#include <string>
#include <vector>

#include "zolt/audio_format.h"

struct MediaInput;  // zolt/media/ffmpeg_input.h: what FFmpeg decodes where libsndfile cannot

struct InputFile {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    SampleKind kind = SampleKind::pcm16;
    int leftChannel = 0, rightChannel = 1;  // the pair the engines process
    bool fromStdin = false;
    bool framesExact = false;  // info.frames is the count, not the library's estimate
    long long framesRead = 0;
    bool headerCut = false;    // the header promises more than the file holds
    // The input stopped before its end (cut short, or a decoding error part way); what was
    // read until then stands. stopReason says why.
    bool stoppedEarly = false;
    std::string stopReason;
    int descriptor = -1;       // what the library reads: the file, the pipe, or the copy of a pipe
    struct StreamSource* stream = nullptr;  // a stream read as it arrives (zolt/stream_input.h)
    int audioStream = 0;       // which audio stream of a multi-stream container (--stream)
    MediaInput* media = nullptr;
    InputTraits traits;
    int rawFormat = 0, rawRate = 0, rawChannels = 0;  // set before the open: raw samples of this form
    // A little-endian WAVE-family file (WAV, W64, RF64) of 8 to 32-bit PCM or float: its data
    // bytes read raw and decoded by the programs' codec, as they decode them.
    bool rawBytes = false;
    std::vector<unsigned char> bytes;
    std::vector<short> shorts;
    std::vector<int> integers;
    std::vector<float> floats;
};

// Opens name ("-": standard input). A WAV or FLAC stream is read as it arrives; a pipe holding
// another container is first copied to an unnamed temporary file, since it is read with seeks.
// Returns false with a message for the user.
bool openInputFile(const std::string& name, InputFile& input, std::string& error);

// Reads up to maxFrames frames, every channel, into frames. Returns how many were read, 0 at
// the end: also where the input stopped early (stoppedEarly and stopReason say so), or -1 with
// a message.
long readInputFrames(InputFile& input, double* frames, std::size_t maxFrames, std::string& error);

// Whether the input's samples are 16-bit integers that readInputShorts can hand over as they
// stand, for an engine that takes them so.
bool inputReadsShorts(const InputFile& input);
// As readInputFrames, the samples as 16-bit integers (where inputReadsShorts).
long readInputShorts(InputFile& input, short* frames, std::size_t maxFrames);

// Whether the input's samples are floats or 24-bit integers, which readInputFloats hands over
// as floats (exactly), for an engine that takes them so.
bool inputReadsFloats(const InputFile& input);
long readInputFloats(InputFile& input, float* frames, std::size_t maxFrames);

void closeInputFile(InputFile& input);

// Device and inode of what the input reads (for the same-file check of the outputs).
bool inputIdentity(const InputFile& input, unsigned long long& device, unsigned long long& inode);
