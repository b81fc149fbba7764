/*
 * Opens one input through the stream reader, libsndfile or, in builds with media support, FFmpeg,
 * and hands its frames over as doubles, floats or shorts. Opening tries the readers in that order,
 * refuses fewer than two channels or a rate below 2 Hz, then settles the sample kind, the front
 * pair and whether the data bytes can be read raw. The read functions branch on those fields and
 * share the staging buffers in InputFile. Reads through libsndfile end in settleRead, which counts
 * the frames and records an early stop; after that, further reads return 0.
 */
#include "zolt/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sample_codec.h"
#include "kernels/dispatch.h"
#include "zolt/input_cut.h"
#include "zolt/stream_input.h"

#ifdef ZOLT_WITH_MEDIA
#include "zolt/media/ffmpeg_input.h"
#endif

namespace {

// The map must name both sides, or channels 0 and 1 stand: a mapped left is never paired with a
// default right. A map of centre, left, right gives the pair 1 and 2.
void findFrontPair(InputFile& in)
{
    in.leftChannel = 0;
    in.rightChannel = 1;
    if (in.info.channels <= 2) return;
    std::vector<int> map(std::size_t(in.info.channels), 0);
    if (sf_command(in.file, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) != SF_TRUE)
        return;
    int left = -1, right = -1;
    for (int c = 0; c < in.info.channels; ++c) {
        if (left < 0 && (map[c] == SF_CHANNEL_MAP_FRONT_LEFT || map[c] == SF_CHANNEL_MAP_LEFT)) left = c;
        if (right < 0 && (map[c] == SF_CHANNEL_MAP_FRONT_RIGHT || map[c] == SF_CHANNEL_MAP_RIGHT)) right = c;
    }
    if (left >= 0 && right >= 0) {
        in.leftChannel = left;
        in.rightChannel = right;
    }
}

// libmpg123 prints its notes on a damaged stream to standard error itself; zolt's own message
// names the file instead. Standard error points at /dev/null only while the library runs.
struct QuietStderr {
    int saved = -1;
    // Descriptor 2 belongs to the whole process, so what other threads write to standard error
    // during this scope is lost too. If /dev/null cannot be opened, saved stays -1 and the
    // destructor has nothing to restore.
    explicit QuietStderr(bool quiet)
    {
        if (!quiet) return;
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        // Text still buffered has to go out before the swap, or it would end up in /dev/null.
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr()
    {
        if (saved < 0) return;
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
};

bool isMpeg(int sfFormat) { return (sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG; }

// What the choice of outputs needs to know of a file libsndfile reads.
void describeSndfileInput(InputFile& in)
{
    InputTraits& t = in.traits;
    t.codec = describeFormat(in.info.format);
    // Reads in.kind, so openInputFile has to set the kind before calling this.
    t.lossy = in.kind == SampleKind::decoded;
    if (in.info.channels > 2) {
        std::vector<int> map(std::size_t(in.info.channels), 0);
        if (sf_command(in.file, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) == SF_TRUE) {
            t.channelMap = map;
            for (int c = 0; c < in.info.channels; ++c)
                if (map[std::size_t(c)] == SF_CHANNEL_MAP_CENTER && t.centre < 0) t.centre = c;
        }
    }
}

#ifdef ZOLT_WITH_MEDIA
// The containers libsndfile reads: what it refuses of them FFmpeg is not asked to guess at
// (their own messages name the fault).
bool leftToSndfile(const std::string& kind)
{
    static const char* const names[] = {"wav", "w64", "aiff", "flac", "mp3", "au", "voc", "nistsphere", "ircam"};
    for (const char* n : names)
        if (kind == n) return true;
    return false;
}

// The file through FFmpeg: its stream's traits and scale, as libsndfile's would be.
bool openMediaFile(int fd, InputFile& in, std::string& error)
{
    const std::string kind = mediaKindOf(fd);
    // False with an empty error tells openInputFile to report libsndfile's reason instead. A
    // stream other than 0 goes to FFmpeg even for these containers, since libsndfile is not tried
    // for it.
    if (kind.empty() || (leftToSndfile(kind) && in.audioStream == 0)) return error.clear(), false;
    MediaStreamInfo info;
    in.media = openMediaInput(fd, in.audioStream, info, error);
    if (in.media == nullptr) return false;
    // From here closeInputFile closes the descriptor; after the false returns above, the caller
    // still has to.
    in.descriptor = fd;
    in.info.samplerate = info.rate;
    in.info.channels = info.channels;
    in.info.frames = info.frames > 0 ? info.frames : 0;
    in.info.format = info.kind == SampleKind::decoded ? 0 : subtypeOfKind(info.kind);
    in.kind = info.kind;
    in.framesExact = false;
    in.leftChannel = info.left;
    in.rightChannel = info.right;
    InputTraits& t = in.traits;
    t.codec = info.codec;
    t.codecShort = info.codecShort;
    t.media = true;
    t.mediaContainer = info.container;
    t.lossy = info.lossy;
    t.bitrateKbps = info.bitrateKbps;
    t.video = info.video;
    t.centre = info.centre;
    t.channelMask = info.channelMask;
    return true;
}
#endif

}  // namespace

bool openInputFile(const std::string& name, InputFile& in, std::string& error)
{
    in.fromStdin = name == "-";
    // Standard input is duplicated so that closing the input leaves descriptor 0 open.
    int fd = in.fromStdin ? dup(0) : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = std::string("cannot open: ") + std::strerror(errno), false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return error = "is a directory, not a sound file", false;
    }
    // sf_open_fd wants format 0 for files with a header, so nothing from an earlier open may
    // remain here.
    in.info = SF_INFO{};
    const bool seekable = S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
    int streamed = 0;
    // A regular file under 12 bytes skips the stream reader unless raw samples were asked for; a
    // pipe goes there whatever its st_size says.
    if (!seekable || st.st_size >= 12 || in.rawFormat != 0) {
        // Negative ends the open, 0 leaves the descriptor to libsndfile or FFmpeg, and a positive
        // result skips both.
        streamed = openStreamInput(fd, seekable, in.fromStdin ? "(standard input)" : name, in, error);
        if (streamed < 0) return false;
        // The size is taken again because a pipe may by now have been copied to a temporary file.
        // If that fails, the input counts as empty.
        if (streamed == 0 && fstat(fd, &st) != 0) st.st_size = 0;
    }
    if (streamed == 0 && st.st_size == 0) {
        close(fd);
        return error = "is empty", false;
    }
#ifdef ZOLT_WITH_MEDIA
    // libsndfile closes what it fails to open: FFmpeg gets a descriptor of its own.
    int spare = streamed == 0 ? dup(fd) : -1;
#endif
    if (streamed == 0 && in.audioStream == 0) {
        // Whether the file is MPEG is known only once it is open: the first open is quiet.
        QuietStderr quiet(true);
        // SF_TRUE gives the descriptor to libsndfile, so sf_close closes it and closeInputFile
        // must not do so itself.
        in.file = sf_open_fd(fd, SFM_READ, &in.info, SF_TRUE);
    } else if (streamed == 0) {
        close(fd);
    }
#ifdef ZOLT_WITH_MEDIA
    if (in.file != nullptr) {
        if (spare >= 0) close(spare);
    } else if (spare >= 0) {
        if (!openMediaFile(spare, in, error)) {
            close(spare);
            // FFmpeg left no message of its own, so the text comes from libsndfile, whose
            // sf_strerror(nullptr) tells why the last open failed.
            if (error.empty()) error = std::string("is not a sound file zolt can read (") + sf_strerror(nullptr) + ")";
            return false;
        }
        // libsndfile no longer has a usable descriptor here; in.descriptor must name the one
        // FFmpeg reads.
        fd = spare;
    }
#endif
    if (in.file == nullptr && in.media == nullptr) {
        error = std::string("is not a sound file zolt can read (") + sf_strerror(nullptr) + ")";
        return false;
    }
    // Set before the checks below, because they call closeInputFile, which closes stream and media
    // inputs through this field.
    in.descriptor = fd;
    if (in.info.channels < 2) {
        error = in.info.channels == 1 ? "is mono: zolt needs the two channels of a stereo (or wider) file"
                                      : "holds no channels";
        closeInputFile(in);
        return false;
    }
    if (in.info.samplerate < 2) {
        error = "has a sample rate of " + std::to_string(in.info.samplerate) + " Hz";
        closeInputFile(in);
        return false;
    }
    // openMediaFile has already filled in the kind, pair and traits, and the steps below query
    // in.file, which is null here.
    if (in.media) return true;
    in.kind = sampleKindOf(in.info.format);
    int major = in.info.format & SF_FORMAT_TYPEMASK;
    // A length the stream did not know reads as a frame count beyond any real file (a FLAC
    // stream's total of 0 comes back as the library's largest count).
    in.framesExact = in.kind != SampleKind::decoded && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG &&
                     in.info.frames < (sf_count_t(1) << 48);
    in.headerCut = headerPromisesMore(in.file);
    const int sub = in.info.format & SF_FORMAT_SUBMASK;
    // Other files go through the library's conversions: a 24-bit WAV is read raw, a 24-bit AIFF
    // through sf_readf_int.
    in.rawBytes = (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_W64 ||
                   major == SF_FORMAT_RF64) &&
                  (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 ||
                   sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT);
    findFrontPair(in);
    describeSndfileInput(in);
    return true;
}

namespace {

// After a read of got frames: the count read so far, and whether the input stopped there.
long settleRead(InputFile& in, sf_count_t got)
{
    in.framesRead += got;
    // A decoding error keeps the frames decoded before it; the next call ends the input.
    if (sf_error(in.file) != SF_ERR_NO_ERROR) {
        in.stoppedEarly = true;
        in.stopReason = std::string("it cannot be decoded further (") + sf_strerror(in.file) + ")";
    } else if (got == 0 && (in.headerCut || (in.framesExact && in.framesRead < in.info.frames))) {
        // Only a read that yields nothing gets here. If exactly 1000 frames are expected and 900
        // exist, the read that delivers the last of them returns normally and the next one records
        // the stop.
        in.stoppedEarly = true;
        in.stopReason = "the file ends before its header says";
    }
    return long(got);
}

}  // namespace

// frames needs room for maxFrames times the channel count. Integer samples read through the
// library keep their own scale: a 16-bit -32768 arrives as -32768.0, not -1.0. The staging buffers
// grow but do not shrink, so equal-sized calls allocate once.
long readInputFrames(InputFile& in, double* frames, std::size_t maxFrames, std::string& error)
{
    if (in.stoppedEarly) return 0;
#ifdef ZOLT_WITH_MEDIA
    if (in.media) {
        long got = readMediaFrames(in.media, frames, maxFrames, error);
        // A negative result is passed on as the error and must not lower the count.
        if (got > 0) in.framesRead += got;
        return got;
    }
#endif
    const std::size_t samples = maxFrames * std::size_t(in.info.channels);
    QuietStderr quiet(isMpeg(in.info.format));
    const sf_count_t want = sf_count_t(maxFrames);
    sf_count_t got = 0;
    if (in.rawBytes) {
        const std::size_t unit = in.kind == SampleKind::float32 ? 4 : std::size_t(pcmBits(in.kind) / 8);
        if (in.bytes.size() < samples * unit) in.bytes.resize(samples * unit);
        const sf_count_t bytes = sf_read_raw(in.file, in.bytes.data(), sf_count_t(samples * unit));
        // Only whole frames count: 6005 bytes of 24-bit stereo, at 6 bytes a frame, would give
        // 1000 frames and leave out the last 5 bytes.
        got = bytes <= 0 ? 0 : bytes / sf_count_t(unit * std::size_t(in.info.channels));
        const std::size_t n = std::size_t(got > 0 ? got : 0) * std::size_t(in.info.channels);
        switch (in.kind) {
        case SampleKind::pcm8: decodeSamples<SampleEncoding::pcm8>(in.bytes.data(), n, frames); break;
        case SampleKind::pcm16: decodePcm16(in.bytes.data(), n, frames); break;
        case SampleKind::pcm24: decodePcm24(in.bytes.data(), n, frames); break;
        case SampleKind::pcm32: decodeSamples<SampleEncoding::pcm32>(in.bytes.data(), n, frames); break;
        default: decodeSamples<SampleEncoding::float32>(in.bytes.data(), n, frames); break;
        }
    } else if (in.kind == SampleKind::pcm16) {
        if (in.shorts.size() < samples) in.shorts.resize(samples);
        // A negative result would become a huge size_t in the loop bound below.
        got = std::max<sf_count_t>(0, sf_readf_short(in.file, in.shorts.data(), want));
        for (std::size_t i = 0, n = std::size_t(got) * std::size_t(in.info.channels); i < n; ++i)
            frames[i] = double(in.shorts[i]);
    } else if (int bits = pcmBits(in.kind)) {
        // The library hands PCM over left-aligned in 32 bits; the shift back is exact.
        if (in.integers.size() < samples) in.integers.resize(samples);
        got = std::max<sf_count_t>(0, sf_readf_int(in.file, in.integers.data(), want));
        // For 24 bits the shift is 8, so 0x12345600 becomes 0x123456; shifting a signed int keeps
        // the sign.
        const int shift = 32 - bits;
        for (std::size_t i = 0, n = std::size_t(got) * std::size_t(in.info.channels); i < n; ++i)
            frames[i] = double(in.integers[i] >> shift);
    } else if (in.kind == SampleKind::float32) {
        if (in.floats.size() < samples) in.floats.resize(samples);
        got = std::max<sf_count_t>(0, sf_readf_float(in.file, in.floats.data(), want));
        for (std::size_t i = 0, n = std::size_t(got) * std::size_t(in.info.channels); i < n; ++i)
            frames[i] = double(in.floats[i]);
    } else {
        got = std::max<sf_count_t>(0, sf_readf_double(in.file, frames, want));
    }
    return settleRead(in, got);
}

// Check this before calling readInputShorts, which does not test the kind and would take any raw
// bytes as 16-bit samples.
bool inputReadsShorts(const InputFile& in)
{
    // Raw bytes are the samples as they stand only on a little-endian processor.
    return !in.media && in.kind == SampleKind::pcm16 &&
           (!in.rawBytes || std::endian::native == std::endian::little);
}

// 24-bit integers qualify because a float's significand has 24 bits; 32-bit ones could be rounded,
// so they are left to readInputFrames.
bool inputReadsFloats(const InputFile& in)
{
    return !in.media && (in.kind == SampleKind::float32 || in.kind == SampleKind::pcm24) &&
           (!in.rawBytes || std::endian::native == std::endian::little);
}

// Needs inputReadsFloats to hold: there is no media branch, and any kind but float32 is treated as
// 24-bit.
long readInputFloats(InputFile& in, float* frames, std::size_t maxFrames)
{
    if (in.stoppedEarly) return 0;
    const std::size_t channels = std::size_t(in.info.channels), samples = maxFrames * channels;
    QuietStderr quiet(isMpeg(in.info.format));
    sf_count_t got = 0;
    if (in.rawBytes) {
        // Float samples are read into place; 24-bit ones decoded from their bytes.
        const std::size_t unit = in.kind == SampleKind::float32 ? 4 : 3;
        if (unit == 3 && in.bytes.size() < samples * unit) in.bytes.resize(samples * unit);
        // Raw floats land in the caller's buffer without conversion, hence the little-endian
        // condition in inputReadsFloats.
        void* to = unit == 3 ? static_cast<void*>(in.bytes.data()) : static_cast<void*>(frames);
        const sf_count_t bytes = sf_read_raw(in.file, to, sf_count_t(samples * unit));
        got = bytes <= 0 ? 0 : bytes / sf_count_t(unit * channels);
        if (unit == 3) decodePcm24Floats(in.bytes.data(), std::size_t(got) * channels, frames);
    } else if (in.kind == SampleKind::float32) {
        got = std::max<sf_count_t>(0, sf_readf_float(in.file, frames, sf_count_t(maxFrames)));
    } else {
        // The library hands 24-bit PCM over left-aligned in 32 bits; the shift back is exact.
        if (in.integers.size() < samples) in.integers.resize(samples);
        got = std::max<sf_count_t>(0, sf_readf_int(in.file, in.integers.data(), sf_count_t(maxFrames)));
        for (std::size_t i = 0, n = std::size_t(got) * channels; i < n; ++i) frames[i] = float(in.integers[i] >> 8);
    }
    return settleRead(in, got);
}

long readInputShorts(InputFile& in, short* frames, std::size_t maxFrames)
{
    if (in.stoppedEarly) return 0;
    const std::size_t channels = std::size_t(in.info.channels);
    sf_count_t got = 0;
    if (in.rawBytes) {
        // Two bytes a sample: 4096 stereo frames ask for 16384 bytes, and each 4 bytes returned
        // make one frame.
        const sf_count_t bytes = sf_read_raw(in.file, frames, sf_count_t(maxFrames * channels * 2));
        got = bytes <= 0 ? 0 : bytes / sf_count_t(2 * channels);
    } else {
        QuietStderr quiet(isMpeg(in.info.format));
        got = std::max<sf_count_t>(0, sf_readf_short(in.file, frames, sf_count_t(maxFrames)));
    }
    return settleRead(in, got);
}

// Who closes the descriptor depends on the reader: sf_close does it for a file opened with
// sf_open_fd, while stream and media inputs are closed here.
void closeInputFile(InputFile& in)
{
    if (in.file) sf_close(in.file);
    in.file = nullptr;
    if (in.stream) {
        close(in.descriptor);
        closeStreamInput(in);
    }
#ifdef ZOLT_WITH_MEDIA
    if (in.media) {
        closeMediaInput(in.media);
        close(in.descriptor);
    }
#endif
    in.media = nullptr;
    in.descriptor = -1;
}

// Both numbers are needed, since inodes are unique only within a device. Returns false once the
// input is closed, as the descriptor is then -1.
bool inputIdentity(const InputFile& in, unsigned long long& device, unsigned long long& inode)
{
    struct stat st;
    if (in.descriptor < 0 || fstat(in.descriptor, &st) != 0) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}
