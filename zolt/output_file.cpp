#include "zolt/output_file.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/sample_codec.h"
#include "zolt/wave_pipe_writer.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the codec's little-endian bytes are handed to the library as host values");

bool writeAll(OutputFile& out, const unsigned char* data, std::size_t count)
{
    while (count != 0) {
        ssize_t n = write(out.descriptor, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.failed = true;
            out.error = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        data += n;
        count -= std::size_t(n);
    }
    return true;
}

void countClipped(OutputFile& out, const double* v, std::size_t n)
{
    double top, bottom;
    if (out.format.kind == SampleKind::decoded) {
        top = 1;
        bottom = -1;
    } else if (pcmBits(out.format.kind) != 0) {
        bottom = -fullScale(out.format.kind);
        top = -bottom - 1;
    } else {
        return;
    }
    unsigned long long c = 0;
    for (std::size_t i = 0; i < n; ++i) c += (v[i] > top) | (v[i] < bottom);
    out.clipped += c;
}

template <SampleEncoding E>
void encode(OutputFile& out, const double* v, std::size_t n)
{
    if (out.bytes.size() < n * sampleBytes(E)) out.bytes.resize(n * sampleBytes(E));
    encodeSamples<E>(v, n, out.bytes.data());
}

// The codec's bytes as the library's left-aligned 32-bit integers.
void bytesToIntegers(OutputFile& out, std::size_t n)
{
    if (out.integers.size() < n) out.integers.resize(n);
    const unsigned char* b = out.bytes.data();
    int* to = out.integers.data();
    switch (out.format.kind) {
    case SampleKind::pcm8:
        for (std::size_t i = 0; i < n; ++i) to[i] = int(std::uint32_t(b[i] ^ 0x80) << 24);
        break;
    case SampleKind::pcm16:
        for (std::size_t i = 0; i < n; ++i) to[i] = int(std::uint32_t(b[2 * i] | b[2 * i + 1] << 8) << 16);
        break;
    case SampleKind::pcm24:
        for (std::size_t i = 0; i < n; ++i)
            to[i] = int((std::uint32_t(b[3 * i]) | std::uint32_t(b[3 * i + 1]) << 8 |
                         std::uint32_t(b[3 * i + 2]) << 16) << 8);
        break;
    default: std::memcpy(to, b, 4 * n); break;
    }
}

bool libraryFailed(OutputFile& out)
{
    out.failed = true;
    out.error = std::string("cannot write: ") + sf_strerror(out.file);
    if (errno == ENOSPC) out.error = "cannot write: the disk is full";
    return false;
}

void copyMetadata(SNDFILE* to, SNDFILE* from)
{
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const char* text = sf_get_string(from, type)) sf_set_string(to, type, text);
}

}  // namespace

bool openOutputFile(int fd, const OutputFormat& format, const InputFile& input, double quality,
                    OutputFile& out, std::string& error)
{
    out.format = format;
    out.channels = input.info.channels;
    const double from = input.kind == SampleKind::decoded ? 1 : fullScale(input.kind);
    const double to = format.kind == SampleKind::decoded ? 1 : fullScale(format.kind);
    out.scale = to / from;
    out.descriptor = fd;
    if (format.ownWaveWriter) {
        unsigned char header[80];
        long long frames = input.framesExact ? (long long)input.info.frames : -1;
        std::size_t n = waveStreamHeader(header, format.kind, out.channels, input.info.samplerate, frames);
        if (!writeAll(out, header, n)) return error = out.error, false;
        return true;
    }
    SF_INFO info{};
    info.samplerate = input.info.samplerate;
    info.channels = input.info.channels;
    info.format = format.sfFormat;
    out.file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (out.file == nullptr) {
        return error = std::string("cannot write ") + describeFormat(format.sfFormat) + ": " + sf_strerror(nullptr),
               false;
    }
    if (quality >= 0) {
        double level = 1 - quality;
        sf_command(out.file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    copyMetadata(out.file, input.file);
    return true;
}

bool writeOutputFrames(OutputFile& out, const double* frames, std::size_t count)
{
    if (out.failed) return false;
    const std::size_t n = count * std::size_t(out.channels);
    const double* v = frames;
    if (out.scale != 1) {
        if (out.scaled.size() < n) out.scaled.resize(n);
        for (std::size_t i = 0; i < n; ++i) out.scaled[i] = frames[i] * out.scale;
        v = out.scaled.data();
    }
    countClipped(out, v, n);
    out.frames += count;
    const sf_count_t want = sf_count_t(count);
    switch (out.format.kind) {
    case SampleKind::pcm8: encode<SampleEncoding::pcm8>(out, v, n); break;
    case SampleKind::pcm16: encode<SampleEncoding::pcm16>(out, v, n); break;
    case SampleKind::pcm24: encode<SampleEncoding::pcm24>(out, v, n); break;
    case SampleKind::pcm32: encode<SampleEncoding::pcm32>(out, v, n); break;
    case SampleKind::float32: encode<SampleEncoding::float32>(out, v, n); break;
    case SampleKind::float64:
        if (out.file == nullptr) return writeAll(out, reinterpret_cast<const unsigned char*>(v), 8 * n);
        return sf_writef_double(out.file, v, want) == want || libraryFailed(out);
    case SampleKind::decoded: {
        // A lossy encoder takes floats in -1..1; what lies beyond is its own to clip.
        if (out.floats.size() < n) out.floats.resize(n);
        for (std::size_t i = 0; i < n; ++i) out.floats[i] = float(v[i]);
        return sf_writef_float(out.file, out.floats.data(), want) == want || libraryFailed(out);
    }
    }
    if (out.file == nullptr) return writeAll(out, out.bytes.data(), n * (pcmBits(out.format.kind) ? std::size_t(pcmBits(out.format.kind) / 8) : 4));
    if (out.format.kind == SampleKind::float32) {
        if (out.floats.size() < n) out.floats.resize(n);
        std::memcpy(out.floats.data(), out.bytes.data(), 4 * n);
        return sf_writef_float(out.file, out.floats.data(), want) == want || libraryFailed(out);
    }
    bytesToIntegers(out, n);
    return sf_writef_int(out.file, out.integers.data(), want) == want || libraryFailed(out);
}

bool closeOutputFile(OutputFile& out)
{
    bool ok = !out.failed;
    if (out.file) {
        if (sf_close(out.file) != 0 && ok) ok = libraryFailed(out);
        out.file = nullptr;
    }
    if (out.descriptor >= 0) {
        // On the disk before the rename makes it the output (a pipe has nothing to sync).
        if (fsync(out.descriptor) != 0 && errno != EINVAL && errno != EROFS && ok) {
            out.error = std::string("cannot write: ") + std::strerror(errno);
            ok = false;
        }
        if (close(out.descriptor) != 0 && ok) {
            out.error = std::string("cannot write: ") + std::strerror(errno);
            ok = false;
        }
        out.descriptor = -1;
    }
    return ok;
}
