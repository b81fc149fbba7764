/*
 * Builds a WAVE header in memory, in one pass from front to back, and leaves the writing to the
 * caller. The sizes are worked out first, since the RIFF size near the start already depends on
 * the length of the format chunk and of the data. Multi-byte fields go through put16 and put32,
 * which store the low byte first whatever the machine's own byte order.
 */
#include "zolt/wave_pipe_writer.h"

#include <cstring>

namespace {

void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

int bytesPerSample(SampleKind kind)
{
    // A zero from pcmBits means the kind is not integer PCM, which leaves the floating-point
    // sizes.
    if (int bits = pcmBits(kind)) return bits / 8;
    return kind == SampleKind::float64 ? 8 : 4;
}

}  // namespace

std::size_t waveStreamHeader(unsigned char* h, SampleKind kind, int channels, int rate, long long frames)
{
    const int sample = bytesPerSample(kind);
    const std::uint32_t blockAlign = std::uint32_t(sample * channels);
    const bool isFloat = kind == SampleKind::float32 || kind == SampleKind::float64;
    // Readers expect the extensible form beyond two channels or 16 bits of integer PCM; its
    // sub-format carries the encoding and the channel mask is left unassigned.
    const bool extensible = channels > 2 || (!isFloat && sample > 2);
    const std::uint32_t fmtSize = extensible ? 40 : 16;
    // Comes to 44 bytes for the plain form and 68 for the extensible one; h must have room for
    // that.
    const std::uint32_t headerSize = 12 + 8 + fmtSize + 8;
    std::uint32_t dataBytes = 0xFFFFFFFFu, riffBytes = 0xFFFFFFFFu;
    // The product is taken in 64 bits, and the header is subtracted from the limit so that
    // riffBytes cannot wrap either. For 44100 frames of 16-bit stereo, dataBytes is 176400 and
    // riffBytes 176436.
    if (frames >= 0 && (unsigned long long)frames * blockAlign <= 0xFFFFFFFFull - headerSize) {
        dataBytes = std::uint32_t((unsigned long long)frames * blockAlign);
        riffBytes = dataBytes + headerSize - 8;
    }
    const std::uint16_t tag = isFloat ? 3 : 1;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, riffBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, fmtSize);
    put16(h + 20, extensible ? 0xFFFE : tag);
    put16(h + 22, std::uint32_t(channels));
    put32(h + 24, std::uint32_t(rate));
    put32(h + 28, std::uint32_t(rate) * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, std::uint32_t(sample * 8));
    unsigned char* p = h + 36;
    if (extensible) {
        static const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // Counts the extension bytes after this field: 2 + 4 + 2 + 14 = 22. With the field itself,
        // p moves on by 24.
        put16(p, 22);
        put16(p + 2, std::uint32_t(sample * 8));
        put32(p + 4, 0);
        put16(p + 8, tag);
        std::memcpy(p + 10, guidTail, sizeof guidTail);
        p += 24;
    }
    std::memcpy(p, "data", 4);
    put32(p + 4, dataBytes);
    return headerSize;
}
