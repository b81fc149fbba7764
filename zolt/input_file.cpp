#include "zolt/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zolt/stream_input.h"

namespace {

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
    explicit QuietStderr(bool quiet)
    {
        if (!quiet) return;
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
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

}  // namespace

bool openInputFile(const std::string& name, InputFile& in, std::string& error)
{
    in.fromStdin = name == "-";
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
    in.info = SF_INFO{};
    const bool seekable = S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
    int streamed = 0;
    if (!seekable || st.st_size >= 12 || in.rawFormat != 0) {
        streamed = openStreamInput(fd, seekable, in.fromStdin ? "(standard input)" : name, in, error);
        if (streamed < 0) return false;
        if (streamed == 0 && fstat(fd, &st) != 0) st.st_size = 0;
    }
    if (streamed == 0 && st.st_size == 0) {
        close(fd);
        return error = "is empty", false;
    }
    if (streamed == 0) {
        // Whether the file is MPEG is known only once it is open: the first open is quiet.
        QuietStderr quiet(true);
        in.file = sf_open_fd(fd, SFM_READ, &in.info, SF_TRUE);
    }
    if (in.file == nullptr) {
        error = std::string("is not a sound file zolt can read (") + sf_strerror(nullptr) + ")";
        return false;
    }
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
    in.kind = sampleKindOf(in.info.format);
    int major = in.info.format & SF_FORMAT_TYPEMASK;
    // A length the stream did not know reads as a frame count beyond any real file (a FLAC
    // stream's total of 0 comes back as the library's largest count).
    in.framesExact = in.kind != SampleKind::decoded && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG &&
                     in.info.frames < (sf_count_t(1) << 48);
    findFrontPair(in);
    return true;
}

long readInputFrames(InputFile& in, double* frames, std::size_t maxFrames, std::string& error)
{
    const std::size_t samples = maxFrames * std::size_t(in.info.channels);
    QuietStderr quiet(isMpeg(in.info.format));
    sf_count_t got = 0;
    if (in.kind == SampleKind::pcm16) {
        if (in.shorts.size() < samples) in.shorts.resize(samples);
        got = sf_readf_short(in.file, in.shorts.data(), sf_count_t(maxFrames));
        for (std::size_t i = 0, n = std::size_t(got) * std::size_t(in.info.channels); i < n; ++i)
            frames[i] = double(in.shorts[i]);
    } else if (int bits = pcmBits(in.kind)) {
        // The library hands PCM over left-aligned in 32 bits; the shift back is exact.
        if (in.integers.size() < samples) in.integers.resize(samples);
        got = sf_readf_int(in.file, in.integers.data(), sf_count_t(maxFrames));
        const int shift = 32 - bits;
        for (std::size_t i = 0, n = std::size_t(got) * std::size_t(in.info.channels); i < n; ++i)
            frames[i] = double(in.integers[i] >> shift);
    } else if (in.kind == SampleKind::float32) {
        if (in.floats.size() < samples) in.floats.resize(samples);
        got = sf_readf_float(in.file, in.floats.data(), sf_count_t(maxFrames));
        for (std::size_t i = 0, n = std::size_t(got) * std::size_t(in.info.channels); i < n; ++i)
            frames[i] = double(in.floats[i]);
    } else {
        got = sf_readf_double(in.file, frames, sf_count_t(maxFrames));
    }
    if (got < 0 || sf_error(in.file) != SF_ERR_NO_ERROR) {
        error = std::string("cannot decode: ") + sf_strerror(in.file);
        return -1;
    }
    in.framesRead += got;
    if (got == 0 && in.framesExact && in.framesRead < in.info.frames) {
        error = "is cut short: it ends after " + std::to_string(in.framesRead) + " of its " +
                std::to_string(in.info.frames) + " frames";
        return -1;
    }
    return long(got);
}

void closeInputFile(InputFile& in)
{
    if (in.file) sf_close(in.file);
    in.file = nullptr;
    if (in.stream) {
        close(in.descriptor);
        closeStreamInput(in);
    }
    in.descriptor = -1;
}

bool inputIdentity(const InputFile& in, unsigned long long& device, unsigned long long& inode)
{
    struct stat st;
    if (in.descriptor < 0 || fstat(in.descriptor, &st) != 0) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}
