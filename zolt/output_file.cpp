#include "zolt/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/sample_codec.h"
#include "kernels/dispatch.h"
#include "zolt/channel_blocks.h"
#include "zolt/disk_space.h"
#include "zolt/wave_pipe_writer.h"

#ifdef ZOLT_WITH_MEDIA
#include "zolt/media/ffmpeg_output.h"
#include "zolt/media/resample.h"
#endif

namespace {

constexpr std::size_t stereoPendingFrames = 16384;  // frames gathered before a write

static_assert(std::endian::native == std::endian::little,
              "the codec's little-endian bytes are handed to the library as host values");

bool writeAll(OutputFile& out, const unsigned char* data, std::size_t count)
{
    noteWritten(out.writeBack, out.descriptor, count);
    while (count != 0) {
        ssize_t n = write(out.descriptor, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.failed = true;
            out.error = errno == ENOSPC ? std::string("cannot write: the disk is full")
                                        : std::string("cannot write: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        count -= std::size_t(n);
    }
    return true;
}

// The range beyond which the output's samples are clipped; false for float samples, which are not.
bool clipRange(const OutputFile& out, double& bottom, double& top)
{
    if (out.format.kind == SampleKind::decoded) {
        bottom = -1;
        top = 1;
        return true;
    }
    if (pcmBits(out.format.kind) == 0) return false;
    bottom = -fullScale(out.format.kind);
    top = -bottom - 1;
    return true;
}

// The codec's bytes as the library's left-aligned 32-bit integers.
void bytesToIntegers(OutputFile& out, std::size_t n)
{
    const unsigned char* b = out.bytes.data();
    int* to = out.integers.data();
    switch (out.format.kind) {
    case SampleKind::pcm8:
        for (std::size_t i = 0; i < n; ++i) to[i] = int(std::uint32_t(b[i] ^ 0x80) << 24);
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
    // The write that failed underneath said why.
    if (out.failed) return false;
    out.failed = true;
    out.error = std::string("cannot write: ") + sf_strerror(out.file);
    if (errno == ENOSPC) out.error = "cannot write: the disk is full";
    return false;
}

void copyMetadata(SNDFILE* to, SNDFILE* from)
{
    if (from == nullptr) return;
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const char* text = sf_get_string(from, type)) sf_set_string(to, type, text);
}

// A pipe through the library: its encoders seek back at the end to complete their headers (the
// FLAC stream information), and a seek that seemed to work would append those bytes to the
// stream. Here a seek anywhere but the current position fails, so the encoders leave the
// headers as a stream's. The library's FLAC writer does not look at the seek's result and
// writes its header update anyway: what follows a refused seek is such an update and is
// dropped.
sf_count_t pipeLength(void* context) { return sf_count_t(static_cast<OutputFile*>(context)->streamed); }

sf_count_t pipeSeek(sf_count_t offset, int whence, void* context)
{
    OutputFile& out = *static_cast<OutputFile*>(context);
    const sf_count_t at = sf_count_t(out.streamed);
    if ((whence == SEEK_SET && offset == at) || (whence != SEEK_SET && offset == 0)) return at;
    out.seekRefused = true;
    return -1;
}

sf_count_t pipeRead(void*, sf_count_t, void*) { return 0; }

sf_count_t pipeWrite(const void* data, sf_count_t count, void* context)
{
    OutputFile& out = *static_cast<OutputFile*>(context);
    if (out.seekRefused) return count;
    if (!writeAll(out, static_cast<const unsigned char*>(data), std::size_t(count))) return 0;
    out.streamed += std::uint64_t(count);
    return count;
}

sf_count_t pipeTell(void* context) { return sf_count_t(static_cast<OutputFile*>(context)->streamed); }

// A file through the library by the same way, so that every write's error reaches the run: an
// encoder that does not check what its writes return (the MP3 writer) would otherwise end a
// full disk's output as a success.
sf_count_t fileLength(void* context)
{
    struct stat st;
    return fstat(static_cast<OutputFile*>(context)->descriptor, &st) == 0 ? sf_count_t(st.st_size) : -1;
}

sf_count_t fileSeek(sf_count_t offset, int whence, void* context)
{
    return sf_count_t(lseek(static_cast<OutputFile*>(context)->descriptor, off_t(offset), whence));
}

sf_count_t fileRead(void* data, sf_count_t count, void* context)
{
    for (;;) {
        ssize_t n = read(static_cast<OutputFile*>(context)->descriptor, data, std::size_t(count));
        if (n >= 0 || errno != EINTR) return n < 0 ? 0 : sf_count_t(n);
    }
}

sf_count_t fileWrite(const void* data, sf_count_t count, void* context)
{
    OutputFile& out = *static_cast<OutputFile*>(context);
    return writeAll(out, static_cast<const unsigned char*>(data), std::size_t(count)) ? count : 0;
}

sf_count_t fileTell(void* context) { return fileSeek(0, SEEK_CUR, context); }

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
    initWriteBack(out.writeBack, fd);
    const int rate = format.rate > 0 ? format.rate : input.info.samplerate;
#ifdef ZOLT_WITH_MEDIA
    if (rate != input.info.samplerate &&
        (out.resampler = startResampler(out.channels, input.info.samplerate, rate, error)) == nullptr)
        return false;
    if (format.muxer != nullptr) {
        out.media = openMediaOutput(fd, format, out.channels, input.traits, input.descriptor, input.audioStream, error);
        return out.media != nullptr;
    }
#else
    if (rate != input.info.samplerate) return error = "this zolt was built without a resampler", false;
#endif
    if (format.ownWaveWriter) {
        unsigned char header[80];
        long long frames = input.framesExact && out.resampler == nullptr ? (long long)input.info.frames : -1;
        std::size_t n = waveStreamHeader(header, format.kind, out.channels, rate, frames);
        if (!writeAll(out, header, n)) return error = out.error, false;
        return true;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = input.info.channels;
    info.format = format.sfFormat;
    // A surround WAV keeps its speakers: the extensible header carries the channel mask.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && info.channels > 2 && !input.traits.channelMap.empty())
        info.format = SF_FORMAT_WAVEX | (info.format & SF_FORMAT_SUBMASK);
    if (lseek(fd, 0, SEEK_CUR) < 0) {
        static SF_VIRTUAL_IO pipeIo = {pipeLength, pipeSeek, pipeRead, pipeWrite, pipeTell};
        out.file = sf_open_virtual(&pipeIo, SFM_WRITE, &info, &out);
    } else {
        static SF_VIRTUAL_IO fileIo = {fileLength, fileSeek, fileRead, fileWrite, fileTell};
        out.file = sf_open_virtual(&fileIo, SFM_WRITE, &info, &out);
    }
    if (out.file == nullptr) {
        return error = std::string("cannot write ") + describeFormat(format.sfFormat) + ": " + sf_strerror(nullptr),
               false;
    }
    // The mode first: the library reads the level in the light of it.
    int mode = format.bitrateMode;
    if (mode >= 0) sf_command(out.file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    if (format.compression >= 0 || quality >= 0) {
        double level = format.compression >= 0 ? format.compression : 1 - quality;
        sf_command(out.file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    if (info.channels > 2 && !input.traits.channelMap.empty()) {
        std::vector<int> map = input.traits.channelMap;
        sf_command(out.file, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)));
    }
    copyMetadata(out.file, input.file);
    const int major = info.format & SF_FORMAT_TYPEMASK;
    out.rawBytes = (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_W64 ||
                    major == SF_FORMAT_RF64) && format.kind != SampleKind::decoded;
    return true;
}

namespace {

// Bytes a sample takes in the pending block.
std::size_t unitBytes(SampleKind kind)
{
    if (int bits = pcmBits(kind)) return std::size_t(bits / 8);
    return kind == SampleKind::float64 ? 8 : 4;
}

// Where the codec writes a block: 16-bit and float samples straight into the arrays the library
// takes (the codec's little-endian bytes are the host's values), the others into bytes.
unsigned char* pendingBytes(OutputFile& out)
{
    if (out.format.kind == SampleKind::pcm16) return reinterpret_cast<unsigned char*>(out.shorts.data());
    if (out.format.kind == SampleKind::float32) return reinterpret_cast<unsigned char*>(out.floats.data());
    return out.bytes.data();
}

// Hands the pending block to the file in one call, so that the library (or the pipe) sees
// large writes whatever the engine's block size.
bool flushPending(OutputFile& out)
{
    const std::size_t frames = out.pendingFrames, n = frames * std::size_t(out.channels);
    out.pendingFrames = 0;
    if (frames == 0 || out.failed) return !out.failed;
    const sf_count_t want = sf_count_t(frames);
    const SampleKind kind = out.format.kind;
#ifdef ZOLT_WITH_MEDIA
    if (out.media) {
        const void* samples = kind == SampleKind::decoded ? static_cast<const void*>(out.floats.data())
                            : kind == SampleKind::pcm16   ? static_cast<const void*>(out.shorts.data())
                                                          : static_cast<const void*>(out.integers.data());
        if (kind != SampleKind::decoded && kind != SampleKind::pcm16) bytesToIntegers(out, n);
        if (!writeMediaFrames(out.media, samples, frames, out.error)) out.failed = true;
        return !out.failed;
    }
#endif
    if (out.file == nullptr) {
        if (kind == SampleKind::float64)
            return writeAll(out, reinterpret_cast<const unsigned char*>(out.doubles.data()), 8 * n);
        return writeAll(out, pendingBytes(out), n * unitBytes(kind));
    }
    if (out.rawBytes) {
        const unsigned char* data = kind == SampleKind::float64 ? reinterpret_cast<const unsigned char*>(out.doubles.data())
                                                                : pendingBytes(out);
        const sf_count_t bytes = sf_count_t(n * unitBytes(kind));
        return sf_write_raw(out.file, data, bytes) == bytes || libraryFailed(out);
    }
    sf_count_t done;
    switch (kind) {
    case SampleKind::float64: done = sf_writef_double(out.file, out.doubles.data(), want); break;
    case SampleKind::decoded: done = sf_writef_float(out.file, out.floats.data(), want); break;
    case SampleKind::float32: done = sf_writef_float(out.file, out.floats.data(), want); break;
    case SampleKind::pcm16: done = sf_writef_short(out.file, out.shorts.data(), want); break;
    default:
        bytesToIntegers(out, n);
        done = sf_writef_int(out.file, out.integers.data(), want);
        break;
    }
    return done == want || libraryFailed(out);
}

template <SampleEncoding E>
void encodeAt(OutputFile& out, const double* v, std::size_t n, std::size_t at)
{
    encodeSamples<E>(v, n, pendingBytes(out) + at * sampleBytes(E));
}

void appendPending(OutputFile& out, const double* v, std::size_t frames)
{
    const std::size_t n = frames * std::size_t(out.channels);
    const std::size_t at = out.pendingFrames * std::size_t(out.channels);
    switch (out.format.kind) {
    case SampleKind::pcm8: encodeAt<SampleEncoding::pcm8>(out, v, n, at); break;
    // The programs' 16-bit encoder: the fastest form the processor has, with the same bytes.
    case SampleKind::pcm16: encodePcm16(v, n, pendingBytes(out) + 2 * at); break;
    // And the 24-bit one (a vector form where the processor has one).
    case SampleKind::pcm24: encodePcm24(v, n, pendingBytes(out) + 3 * at); break;
    case SampleKind::pcm32: encodeAt<SampleEncoding::pcm32>(out, v, n, at); break;
    case SampleKind::float32: encodeAt<SampleEncoding::float32>(out, v, n, at); break;
    case SampleKind::float64: std::memcpy(out.doubles.data() + at, v, 8 * n); break;
    case SampleKind::decoded:
        // A lossy encoder takes floats in -1..1; what lies beyond is its own to clip.
        for (std::size_t i = 0; i < n; ++i) out.floats[at + i] = float(v[i]);
        break;
    }
    out.pendingFrames += frames;
}

bool writeConvertedFrames(OutputFile& out, const double* frames, std::size_t count);

}  // namespace

bool writeOutputFrames(OutputFile& out, const double* frames, std::size_t count)
{
#ifdef ZOLT_WITH_MEDIA
    if (out.resampler) {
        // The count of input frames is kept: the completeness check is the input's.
        out.frames += count;
        const std::size_t c = std::size_t(out.channels), capacity = 4096;
        if (out.resampled.empty()) out.resampled.resize(capacity * c);
        do {
            std::size_t taken = 0;
            std::size_t made = resampleFrames(out.resampler, frames, count, out.resampled.data(), capacity, taken);
            frames += taken * c;
            count -= taken;
            const unsigned long long before = out.frames;
            if (made && !writeConvertedFrames(out, out.resampled.data(), made)) return false;
            out.frames = before;
        } while (count != 0 && !out.failed);
        return !out.failed;
    }
#endif
    return writeConvertedFrames(out, frames, count);
}

namespace {

bool writeConvertedFrames(OutputFile& out, const double* frames, std::size_t count)
{
    const std::size_t c = std::size_t(out.channels);
    if (out.bytes.empty()) {
        out.pendingCapacity = blockFrames(stereoPendingFrames, out.channels);
        const std::size_t n = out.pendingCapacity * c;
        // Only the arrays the output's kind is written through (see flushPending).
        const SampleKind kind = out.format.kind;
        out.bytes.resize(n * unitBytes(kind));
        if (kind == SampleKind::pcm16) out.shorts.resize(n);
        if (pcmBits(kind) != 0 && kind != SampleKind::pcm16) out.integers.resize(n);
        if (kind == SampleKind::decoded || kind == SampleKind::float32) out.floats.resize(n);
        if (kind == SampleKind::float64) out.doubles.resize(n);
        out.scaled.resize(n);
    }
    while (count != 0 && !out.failed) {
        std::size_t m = out.pendingCapacity - out.pendingFrames;
        if (m > count) m = count;
        const double* v = frames;
        if (out.scale != 1) {
            for (std::size_t i = 0; i < m * c; ++i) out.scaled[i] = frames[i] * out.scale;
            v = out.scaled.data();
        }
        double bottom, top;
        if (out.roundToNearest && pcmBits(out.format.kind) != 0 && clipRange(out, bottom, top)) {
            out.clipped += roundCountBeyond(v, out.scaled.data(), m * c, bottom, top);
            v = out.scaled.data();
        } else if (clipRange(out, bottom, top)) {
            out.clipped += countBeyond(v, m * c, bottom, top);
        }
        appendPending(out, v, m);
        out.frames += m;
        out.encoded += m;
        frames += m * c;
        count -= m;
        if (out.pendingFrames == out.pendingCapacity) flushPending(out);
    }
    return !out.failed;
}

}  // namespace

bool closeOutputFile(OutputFile& out)
{
#ifdef ZOLT_WITH_MEDIA
    if (out.resampler && !out.failed) {
        // What the filter still holds after the last input frame.
        const unsigned long long before = out.frames;
        for (;;) {
            std::size_t taken = 0;
            std::size_t made = resampleFrames(out.resampler, nullptr, 0, out.resampled.data(),
                                              out.resampled.size() / std::size_t(out.channels), taken);
            if (made == 0 || !writeConvertedFrames(out, out.resampled.data(), made)) break;
        }
        out.frames = before;
    }
    endResampler(out.resampler);
    out.resampler = nullptr;
#endif
    bool ok = flushPending(out);
    // A few frames at a very high rate can resample to none, and an Ogg Opus or MP3 file of no
    // audio is one that no reader opens.
    if (ok && out.frames != 0 && out.encoded == 0) {
        out.error = "holds no audio once resampled to " + std::to_string(out.format.rate) +
                    " Hz (too short for that rate); nothing was written";
        ok = false;
    }
    // The library's FLAC writer writes nothing for an input of no frames: the header alone
    // makes it a file of no frames that readers open.
    if (out.file && out.frames == 0 && (out.format.sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command(out.file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
#ifdef ZOLT_WITH_MEDIA
    if (out.media) {
        if (ok && !finishMediaOutput(out.media, out.error)) ok = false;
        closeMediaOutput(out.media);
        out.media = nullptr;
    }
#endif
    if (out.file) {
        if (sf_close(out.file) != 0 && ok) ok = libraryFailed(out);
        out.file = nullptr;
    }
    // A write the encoder made while closing (its last frames) that failed.
    if (out.failed) ok = false;
    if (out.descriptor >= 0) {
        releaseUnusedSpace(out.descriptor);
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
