#pragma once

// Containers and sample encodings of zolt's files: what a file holds, which scale its samples
// reach the engines in, and which output a run writes.

#include <sndfile.h>

#include <string>

#include "zolt/options.h"

// How a file's samples are held. The PCM kinds reach the engines as the integer value of a
// sample and the float kinds as the stored value, as the two programs read them; every other
// encoding (the lossy ones, the companded ones) as the library's decoded value, -1 to 1.
enum class SampleKind { pcm8, pcm16, pcm24, pcm32, float32, float64, decoded };

// The value of a full-scale sample of the kind, as a power of two.
double fullScale(SampleKind kind);
int pcmBits(SampleKind kind);  // 8..32 for the PCM kinds, else 0

SampleKind sampleKindOf(int sfFormat);

struct OutputFormat {
    int sfFormat = 0;         // the library's container | encoding
    SampleKind kind = SampleKind::float32;
    const char* extension = "wav";
    bool ownWaveWriter = false;  // WAV on standard output: the library cannot write it to a pipe
};

// The container name ("wav", "flac", ...) an extension stands for, or null.
const char* containerOfExtension(const std::string& path);

// Chooses the output of one input: the container from --format, else outputName's extension
// (when the user named it), else the input's; the encoding from --encoding, else the input's where the
// container holds it. Returns false with a message naming the limit a container sets.
bool chooseOutputFormat(const SF_INFO& input, const std::string& outputName, bool toStdout,
                        const ZoltOptions& options, OutputFormat& chosen, std::string& error);

// "16-bit PCM", "32-bit float", "Vorbis", ...: for messages.
std::string describeFormat(int sfFormat);
