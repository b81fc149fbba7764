#include "core/wave_container.h"

#include <sys/types.h>

#include <cstring>

// Positions past 2 GiB (a long WAVE file on a 32-bit system) need 64-bit file offsets.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace {

// A short read leaves the missing bytes as zero, so a cut-off header is judged only on
// bytes that are really there.
void readRaw(std::FILE* in, unsigned char* bytes, std::size_t count)
{
    std::memset(bytes, 0, count);
    std::size_t got = std::fread(bytes, 1, count, in);
    (void)got;
}

std::uint16_t get16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

std::uint32_t get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void put16(unsigned char* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

ChunkHeader readChunkHeader(std::FILE* in)
{
    unsigned char raw[8];
    readRaw(in, raw, sizeof raw);
    ChunkHeader header;
    std::memcpy(header.id, raw, 4);
    header.size = get32(raw + 4);
    return header;
}

bool idIs(const char* id, const char* expected) { return std::memcmp(id, expected, 4) == 0; }

// A read error ends the chunk walk like the end of the file: it can neither loop forever
// nor be taken for a data chunk.
bool inputEnded(std::FILE* in) { return std::feof(in) || std::ferror(in); }

// Sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its first two bytes (the format tag).
const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void printFormatLine(const WaveFormat& format)
{
    if (format.formatTag == formatPcm) std::printf("(Windows PCM");
    else if (format.formatTag == formatIeeeFloat) std::printf("(IEEE float");
    std::printf(", %d Hz, %d bit, ", int(format.sampleRate), int(format.bitsPerSample));
    if (format.channels == 1) std::printf("mono)\n");
    else if (format.channels == 2) std::printf("stereo)\n");
    else std::printf("%d channels)\n", int(format.channels));
}

bool bitsSupported(const WaveFormat& format)
{
    switch (format.bitsPerSample) {
    case 8:
    case 16:
    case 24: return format.formatTag == formatPcm;  // float exists only with 32 bits
    case 32: return true;
    default: return false;
    }
}

}  // namespace

int readWaveHeader(std::FILE* in, WaveFormat& format, std::uint32_t& dataSize)
{
    ChunkHeader riff = readChunkHeader(in);
    if (!idIs(riff.id, "RIFF")) return headerNoRiff;

    unsigned char wave[4];
    readRaw(in, wave, sizeof wave);
    if (!idIs(reinterpret_cast<const char*>(wave), "WAVE")) return headerNoWave;

    ChunkHeader fmt = readChunkHeader(in);
    if (!idIs(fmt.id, "fmt ")) return headerNoFmt;

    unsigned char body[40];
    readRaw(in, body, 16);
    format.formatTag = get16(body);
    format.channels = get16(body + 2);
    format.sampleRate = get32(body + 4);
    format.byteRate = get32(body + 8);
    format.blockAlign = get16(body + 12);
    format.bitsPerSample = get16(body + 14);

    // The body is passed over by its size from where the reads left the position, so a body
    // shorter than what was read moves back (no pad byte either way).
    off_t requested = 16;
    if (format.formatTag == formatExtensible && fmt.size >= 40) {
        readRaw(in, body + 16, 24);
        requested = 40;
        std::uint16_t subFormat = get16(body + 24);
        if ((subFormat == formatPcm || subFormat == formatIeeeFloat) &&
            std::memcmp(body + 26, guidTail, sizeof guidTail) == 0)
            format.formatTag = subFormat;
    }
    fseeko(in, off_t(fmt.size) - requested, SEEK_CUR);

    printFormatLine(format);

    if (format.formatTag != formatPcm && format.formatTag != formatIeeeFloat)
        return headerNotPcmOrFloat;
    if (format.channels != 2) return headerNotStereo;
    if (!bitsSupported(format)) return headerBadBits;
    if ((format.bitsPerSample / 8) * format.channels != format.blockAlign) return headerNonStandard;
    // At 0 Hz the filter angles are infinite and at 1 Hz the cutoff limit wraps around, so
    // neither rate can give a meaningful result.
    if (format.sampleRate < 2) return headerNonStandard;

    ChunkHeader chunk;
    for (;;) {
        chunk = readChunkHeader(in);
        if (idIs(chunk.id, "data")) break;
        if (inputEnded(in)) break;
        fseeko(in, off_t(chunk.size), SEEK_CUR);
    }
    if (inputEnded(in)) return headerNoData;
    dataSize = chunk.size;
    return headerOk;
}

void writeWaveHeader(OutputStream& out, const WaveFormat& format)
{
    unsigned char header[outputHeaderSize];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    put32(header + 16, 16);
    put16(header + 20, format.formatTag);
    put16(header + 22, format.channels);
    put32(header + 24, format.sampleRate);
    put32(header + 28, format.byteRate);
    put16(header + 32, format.blockAlign);
    put16(header + 34, format.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, 0);
    writeBytes(out, header, sizeof header);
}

void patchSizes(OutputStream& out, std::uint32_t dataBytes)
{
    // Every queued sample goes to the file first, so the file holds all that was written,
    // and each seek below hands stdio's own buffer to the file as well.
    flushOutput(out);
    off_t position = ftello(out.file);
    unsigned char size[4];
    fseeko(out.file, 4, SEEK_SET);
    put32(size, dataBytes + 36u);
    if (std::fwrite(size, 1, 4, out.file) != 4) out.writeFailed = true;
    fseeko(out.file, 40, SEEK_SET);
    put32(size, dataBytes);
    if (std::fwrite(size, 1, 4, out.file) != 4) out.writeFailed = true;
    fseeko(out.file, position, SEEK_SET);
}
