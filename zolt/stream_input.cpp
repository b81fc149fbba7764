#include "zolt/stream_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zolt/input_file.h"
#include "zolt/progress.h"

struct StreamSource {
    int fd = -1;
    std::vector<unsigned char> head;   // bytes 0.. of the stream, kept while keeping is set
    bool keeping = true;
    unsigned long long position = 0;   // of the next read, from the stream's start
    unsigned long long received = 0;   // bytes taken from fd so far
    unsigned long long base = 0;       // the library's offset 0 (the WAV samples' start)
    unsigned long long length = 0;     // bytes the library may read from base
    int readErrno = 0;
};

namespace {

// What the library is told of a stream of unknown length: its frame count then reads as far
// beyond any real stream as the library's arithmetic allows, and the run ends at the stream's end.
constexpr unsigned long long unknownLength = 1ull << 62;

// Reads up to count bytes at the source's position: from the kept head, else from the stream,
// waiting for the whole count unless the stream ends (the library takes a short read as the end).
std::size_t sourceRead(StreamSource& s, unsigned char* to, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        if (s.position < s.head.size()) {
            std::size_t n = std::size_t(s.head.size() - s.position);
            if (n > count - done) n = count - done;
            std::memcpy(to + done, s.head.data() + s.position, n);
            s.position += n;
            done += n;
            continue;
        }
        if (s.position != s.received) break;  // behind the stream, and no longer kept
        ssize_t n = read(s.fd, to + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) s.readErrno = errno;
            break;
        }
        if (s.keeping) s.head.insert(s.head.end(), to + done, to + done + n);
        s.position += std::size_t(n);
        s.received += std::size_t(n);
        done += std::size_t(n);
    }
    return done;
}

// Moves to a position the source can serve: one kept, the current one, or one ahead (read
// past). Returns false for a place the stream has gone by.
bool sourceSeek(StreamSource& s, unsigned long long to)
{
    if (to <= s.head.size() || to == s.position) {
        s.position = to;
        return true;
    }
    if (to < s.position) return false;
    unsigned char scratch[4096];
    while (s.position < to) {
        std::size_t want = to - s.position < sizeof scratch ? std::size_t(to - s.position) : sizeof scratch;
        if (sourceRead(s, scratch, want) != want) return false;
    }
    return true;
}

sf_count_t ioLength(void* context)
{
    const StreamSource& s = *static_cast<StreamSource*>(context);
    return sf_count_t(s.length);
}

sf_count_t ioSeek(sf_count_t offset, int whence, void* context)
{
    StreamSource& s = *static_cast<StreamSource*>(context);
    long long at = (long long)(s.position - s.base);
    long long to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? at + offset : (long long)s.length + offset;
    if (to < 0 || !sourceSeek(s, s.base + (unsigned long long)to)) return -1;
    return sf_count_t(to);
}

sf_count_t ioRead(void* to, sf_count_t count, void* context)
{
    StreamSource& s = *static_cast<StreamSource*>(context);
    unsigned long long left = s.base + s.length > s.position ? s.base + s.length - s.position : 0;
    std::size_t n = (unsigned long long)count < left ? std::size_t(count) : std::size_t(left);
    return sf_count_t(sourceRead(s, static_cast<unsigned char*>(to), n));
}

sf_count_t ioWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ioTell(void* context)
{
    const StreamSource& s = *static_cast<StreamSource*>(context);
    return sf_count_t(s.position - s.base);
}

SF_VIRTUAL_IO sourceIo = {ioLength, ioSeek, ioRead, ioWrite, ioTell};

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
unsigned le16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// The WAV header up to its samples: the library's raw format for them and the size the data
// chunk gives. Returns false for what zolt does not read this way (the reason in why).
struct WaveHeader {
    int rate = 0, channels = 0, rawFormat = 0;
    std::uint32_t dataBytes = 0;
    bool extensible = false;
};

bool readWaveHeader(StreamSource& s, WaveHeader& h, std::string& why)
{
    unsigned char chunk[8];
    bool haveFormat = false;
    for (;;) {
        if (sourceRead(s, chunk, 8) != 8) return why = "the WAV header ends before its samples", false;
        std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return why = "the WAV samples come before their format", false;
            h.dataBytes = size;
            return true;
        }
        // Chunks before the samples are small (a format, a list of tags); anything larger is no
        // header to hold in memory.
        if (size > (16u << 20)) return why = "a WAV chunk before the samples is too large", false;
        std::vector<unsigned char> body(size + (size & 1));
        if (sourceRead(s, body.data(), body.size()) != body.size())
            return why = "the WAV header ends before its samples", false;
        if (std::memcmp(chunk, "fmt ", 4) != 0 || size < 16) continue;
        unsigned tag = le16(&body[0]);
        h.channels = int(le16(&body[2]));
        h.rate = int(le32(&body[4]));
        unsigned align = le16(&body[12]), bits = le16(&body[14]);
        if (tag == 0xFFFE && size >= 40) {
            tag = le16(&body[24]);
            h.extensible = true;
        }
        int sub = 0;
        if (tag == 1 && bits == 8) sub = SF_FORMAT_PCM_U8;
        else if (tag == 1 && bits == 16) sub = SF_FORMAT_PCM_16;
        else if (tag == 1 && bits == 24) sub = SF_FORMAT_PCM_24;
        else if (tag == 1 && bits == 32) sub = SF_FORMAT_PCM_32;
        else if (tag == 3 && bits == 32) sub = SF_FORMAT_FLOAT;
        else if (tag == 3 && bits == 64) sub = SF_FORMAT_DOUBLE;
        else if (tag == 6 && bits == 8) sub = SF_FORMAT_ALAW;
        else if (tag == 7 && bits == 8) sub = SF_FORMAT_ULAW;
        if (sub == 0 || h.channels < 1 || align != unsigned(h.channels) * (bits / 8)) {
            char text[80];
            std::snprintf(text, sizeof text, "WAV format tag 0x%04X with %u bits is read with seeks", tag, bits);
            return why = text, false;
        }
        h.rawFormat = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | sub;
        haveFormat = true;
    }
}

// Copies the kept bytes and the rest of the stream into a temporary file that is already
// unlinked, so that nothing is left behind whatever ends the run. Returns the new descriptor or -1.
int spoolToTemporary(StreamSource& s, std::string& error)
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zolt-input.XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int to = mkstemp(path.data());
    if (to < 0) return error = std::string("cannot make a temporary copy of the stream: ") + std::strerror(errno), -1;
    unlink(path.data());
    s.keeping = false;
    s.position = 0;
    static unsigned char buffer[1 << 16];
    for (;;) {
        std::size_t n = sourceRead(s, buffer, sizeof buffer);
        if (n == 0 && s.readErrno != 0) {
            error = std::string("cannot read: ") + std::strerror(s.readErrno);
            close(to);
            return -1;
        }
        if (n == 0) break;
        for (std::size_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = std::string("cannot copy the stream to a temporary file: ") + std::strerror(errno);
                close(to);
                return -1;
            }
            done += std::size_t(w);
        }
    }
    lseek(to, 0, SEEK_SET);
    return to;
}

// Why a container that arrives in a pipe is read whole first.
std::string containerReason(const unsigned char* m, std::size_t n)
{
    if (n >= 4 && std::memcmp(m, "OggS", 4) == 0) return "Ogg is read with seeks";
    if (n >= 3 && (std::memcmp(m, "ID3", 3) == 0 || (m[0] == 0xFF && (m[1] & 0xE0) == 0xE0)))
        return "MP3 is read with seeks";
    if (n >= 4 && std::memcmp(m, "FORM", 4) == 0) return "AIFF is read with seeks";
    if (n >= 4 && (std::memcmp(m, "RF64", 4) == 0 || std::memcmp(m, "riff", 4) == 0))
        return "RF64 and W64 are read with seeks";
    return "this container is read with seeks";
}

// The library reading s for in. On a refusal s is freed and fd closed, and error says what was
// refused with the library's reason.
bool openOnSource(StreamSource* s, int fd, SF_INFO& info, InputFile& in, const char* refused, std::string& error)
{
    in.file = sf_open_virtual(&sourceIo, SFM_READ, &info, s);
    if (in.file != nullptr) return true;
    error = std::string(refused) + " (" + sf_strerror(nullptr) + ")";
    delete s;
    close(fd);
    return false;
}

}  // namespace

bool parseRawInput(const std::string& text, int& sfFormat, int& rate, int& channels)
{
    static const struct {
        const char* name;
        int format;
    } forms[] = {
        {"u8", SF_FORMAT_PCM_U8},    {"s8", SF_FORMAT_PCM_S8},
        {"s16le", SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE}, {"s16be", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
        {"s24le", SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE}, {"s24be", SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
        {"s32le", SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE}, {"s32be", SF_FORMAT_PCM_32 | SF_ENDIAN_BIG},
        {"f32le", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},  {"f32be", SF_FORMAT_FLOAT | SF_ENDIAN_BIG},
        {"f64le", SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE}, {"f64be", SF_FORMAT_DOUBLE | SF_ENDIAN_BIG},
    };
    std::size_t first = text.find(':'), second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) return false;
    const std::string name = text.substr(0, first);
    auto number = [](const std::string& digits, int highest, int& value) {
        if (digits.empty() || digits.size() > 9) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return value >= 1 && value <= highest;
    };
    if (!number(text.substr(first + 1, second - first - 1), 768000, rate) ||
        !number(text.substr(second + 1), 1024, channels))
        return false;
    for (const auto& f : forms)
        if (name == f.name) {
            sfFormat = SF_FORMAT_RAW | f.format;
            return true;
        }
    return false;
}

int openStreamInput(int& fd, bool seekable, const std::string& displayName, InputFile& in, std::string& error)
{
    StreamSource* s = new StreamSource;
    s->fd = fd;
    if (in.rawFormat != 0) {
        struct stat st;
        s->keeping = false;
        s->length = !seekable ? unknownLength : fstat(fd, &st) == 0 ? (unsigned long long)st.st_size : 0;
        SF_INFO info{};
        info.samplerate = in.rawRate;
        info.channels = in.rawChannels;
        info.format = in.rawFormat;
        if (s->length == 0) {
            error = "is empty";
            delete s;
            close(fd);
            return -1;
        }
        if (!openOnSource(s, fd, info, in, "cannot be read as raw samples", error)) return -1;
        // Its outputs are WAV unless named otherwise: a container that holds its samples.
        info.format = SF_FORMAT_WAV | (in.rawFormat & SF_FORMAT_SUBMASK);
        in.info = info;
        in.stream = s;
        return 1;
    }
    unsigned char magic[12];
    const std::size_t got = sourceRead(*s, magic, sizeof magic);
    if (got == 0 && !seekable) {
        error = s->readErrno ? std::string("cannot read: ") + std::strerror(s->readErrno) : "is empty";
        delete s;
        close(fd);
        return -1;
    }
    const bool wave = got == 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0;
    const bool flac = got >= 4 && std::memcmp(magic, "fLaC", 4) == 0;
    std::string why;
    WaveHeader header;
    SF_INFO info{};
    if (wave && readWaveHeader(*s, header, why)) {
        // A file is taken here only when its sizes were left unknown; a stream's sizes of 0 say
        // the same (its writer could not go back to fill them in).
        const bool unknown = header.dataBytes == 0xFFFFFFFFu || (!seekable && header.dataBytes == 0);
        if (unknown || !seekable) {
            s->base = s->position;
            s->length = unknown ? unknownLength : header.dataBytes;
            s->keeping = false;
            info.samplerate = header.rate;
            info.channels = header.channels;
            info.format = header.rawFormat;
            if (!openOnSource(s, fd, info, in, "is not a sound file zolt can read", error)) return -1;
            // The rest of the run sees the WAV it is (its outputs are named and formed from it).
            info.format = (header.extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | (header.rawFormat & SF_FORMAT_SUBMASK);
            in.info = info;
            in.stream = s;
            return 1;
        }
    } else if (flac && !seekable) {
        s->position = 0;
        s->length = unknownLength;
        if (!openOnSource(s, fd, info, in, "is not a sound file zolt can read", error)) return -1;
        s->keeping = false;
        in.info = info;
        in.stream = s;
        return 1;
    }
    if (seekable) {
        delete s;
        lseek(fd, 0, SEEK_SET);
        return 0;
    }
    if (why.empty()) why = containerReason(magic, got);
    printFileWarning(displayName, "the stream is read to its end before it is processed (" + why +
                                      "; WAV and FLAC are processed as they arrive)");
    int copy = spoolToTemporary(*s, error);
    delete s;
    close(fd);
    if (copy < 0) return -1;
    fd = copy;
    return 0;
}

void closeStreamInput(InputFile& in)
{
    delete in.stream;
    in.stream = nullptr;
}
