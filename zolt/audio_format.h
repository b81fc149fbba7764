#pragma once

// Containers and sample encodings of zolt's files: what a file holds, which scale its samples
// reach the engines in, and which output a run writes.

#include <sndfile.h>

#include <string>
#include <utility>
#include <vector>

#include "zolt/options.h"

// How a file's samples are held. The PCM kinds reach the engines as the integer value of a
// sample and the float kinds as the stored value, as the two programs read them; every other
// encoding (the lossy ones, the companded ones) as the library's decoded value, -1 to 1.
enum class SampleKind { pcm8, pcm16, pcm24, pcm32, float32, float64, decoded };

// The value of a full-scale sample of the kind, as a power of two.
double fullScale(SampleKind kind);
int pcmBits(SampleKind kind);  // 8..32 for the PCM kinds, else 0

SampleKind sampleKindOf(int sfFormat);

// What the choice of a file's outputs needs to know of it beyond libsndfile's SF_INFO.
struct InputTraits {
    std::string codec;             // for messages: "16-bit PCM", "AAC (Advanced Audio Coding)", ...
    std::string codecShort;        // FFmpeg's decoder name ("aac", "alac", "opus"); empty for libsndfile's
    bool media = false;            // read through FFmpeg
    std::string mediaContainer;    // where a video of it is written: "mp4", "mov", "mkv", "webm"
    bool lossy = false;
    int bitrateKbps = 0;           // a lossy stream's bitrate, 0 unknown
    bool video = false;            // picture streams to carry over into a video output
    int centre = -1;               // the front centre channel of a surround file, else -1
    unsigned long long channelMask = 0;  // WAVE speaker bits of FFmpeg's layout, 0 unknown
    std::vector<int> channelMap;   // libsndfile's channel map, empty unknown
};

struct OutputFormat {
    int sfFormat = 0;         // the library's container | encoding
    SampleKind kind = SampleKind::float32;
    const char* extension = "wav";
    bool ownWaveWriter = false;  // WAV on standard output: the library cannot write it to a pipe
    int rate = 0;             // the output's sample rate: the input's, unless resampled
    // The lossy encoders: libsndfile's bitrate mode and compression level (-1: its default),
    // and the bitrate they aim at in kbit/s (0: none stated).
    int bitrateMode = -1;
    double compression = -1;
    int bitrateKbps = 0;
    int flacLevel = -1;       // FLAC's compression level 0..8 (-1: the encoder's default)
    // Containers written through FFmpeg: its muxer and audio encoder (else null).
    const char* muxer = nullptr;
    const char* encoder = nullptr;
    bool withVideo = false;   // the input's other streams copied around the new audio
    // Matroska's tags, which TagLib does not write: the input's text tags (FFmpeg's names) and
    // the suffix for the title.
    std::vector<std::pair<std::string, std::string>> tags;
    std::string titleSuffix;
};

// libsndfile's encoding for a PCM or float kind (SF_FORMAT_PCM_16, ...).
int subtypeOfKind(SampleKind kind);

// The container name ("wav", "flac", ...) an extension stands for, or null.
const char* containerOfExtension(const std::string& path);

// Chooses the output of one input: the container from --format, else outputName's extension
// (when the user named it), else the input's; the encoding from --encoding, else the input's where the
// container holds it; the rate the input's, or the nearest the container holds (--rate); the
// lossy bitrate from --bitrate, else the input's for the same codec, else a transparent one. Returns false with a message naming the limit a container sets.
bool chooseOutputFormat(const SF_INFO& input, const InputTraits& traits, const std::string& outputName,
                        bool toStdout, const ZoltOptions& options, OutputFormat& chosen, std::string& error);

// A note for the user when the output is resampled, else empty.
std::string resampleNote(int inputRate, const OutputFormat& chosen, const ZoltOptions& options);

// "16-bit PCM", "32-bit float", "Vorbis", ...: for messages.
std::string describeFormat(int sfFormat);
// The same of an output, with its bitrate and its copied streams ("aac 256 kbit/s", ...).
std::string describeOutputFormat(const OutputFormat& format);
