#pragma once

#include <cstdint>
#include <cstdio>

#include "core/sample_stream.h"

enum : std::uint16_t {
    formatPcm = 1,
    formatIeeeFloat = 3,
    formatExtensible = 0xFFFE,
};

// The first 16 bytes of a fmt chunk body.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

struct ChunkHeader {
    char id[4] = {0, 0, 0, 0};
    std::uint32_t size = 0;
};

// Header statuses; each is also the run's error number.
enum : int {
    headerOk = 0,
    headerNoRiff = 3,
    headerNoWave = 4,
    headerNoFmt = 5,
    headerNotPcmOrFloat = 6,
    headerNotStereo = 7,
    headerBadBits = 8,
    headerNonStandard = 9,
    headerNoData = 10,
};

constexpr std::uint32_t outputHeaderSize = 44;

// Reads and checks the header of the input, positioned at its start, and prints the format
// line once the fmt chunk has been read. On headerOk the input stands at the first byte of
// sample data and dataSize holds the data chunk's size field. An extensible fmt chunk whose
// sub-format is integer PCM or IEEE float comes back with formatTag 1 or 3.
int readWaveHeader(std::FILE* in, WaveFormat& format, std::uint32_t& dataSize);

// Writes the 44-byte header of an empty data chunk to a new output.
void writeWaveHeader(OutputStream& out, const WaveFormat& format);

// Rewrites the RIFF and data sizes for dataBytes of sample data (the RIFF size wraps modulo
// 2^32), leaving every byte written so far in the file and the write position unchanged.
void patchSizes(OutputStream& out, std::uint32_t dataBytes);
