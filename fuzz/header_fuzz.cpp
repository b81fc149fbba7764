// libFuzzer target: readWaveHeader over arbitrary bytes.
//
// The reader needs a real seekable FILE* (it skips chunks by position and may seek past the
// end), so each input is written to a memfd and read back through stdio. Besides the
// sanitizers, every result is compared with a small model of the chunk walk over the byte
// buffer itself: status, format, data size and the final read position must all agree, so a
// header that the reader accepts can be trusted by the frame loop.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/wave_container.h"

namespace {

int memoryFile = -1;

// A byte buffer read the way stdio reads a regular file: a read that asks for bytes beyond
// the end takes what is there, leaves the rest as zero and raises the end-of-file indicator;
// a seek may go past the end and clears the indicator.
struct ModelFile {
    const std::uint8_t* bytes;
    std::uint64_t size;
    std::uint64_t position;
    bool endOfFile;
};

void modelRead(ModelFile& f, unsigned char* out, std::size_t count)
{
    std::memset(out, 0, count);
    std::uint64_t got = 0;
    if (f.position < f.size) got = f.size - f.position < count ? f.size - f.position : count;
    if (got != 0) std::memcpy(out, f.bytes + f.position, got);
    f.position += got;
    if (got < count) f.endOfFile = true;
}

void modelSeek(ModelFile& f, std::int64_t offset)
{
    if (offset < 0 && std::uint64_t(-offset) > f.position) std::abort();  // never asked for
    f.position += std::uint64_t(offset);
    f.endOfFile = false;
}

std::uint32_t le(const unsigned char* p, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct ModelResult {
    int status;
    WaveFormat format;
    std::uint32_t dataSize;
    std::uint64_t position;
};

ModelResult modelHeader(const std::uint8_t* data, std::size_t size)
{
    ModelFile f{data, size, 0, false};
    ModelResult r{};
    unsigned char b[40];
    modelRead(f, b, 8);
    if (std::memcmp(b, "RIFF", 4) != 0) return r.status = headerNoRiff, r;
    modelRead(f, b, 4);
    if (std::memcmp(b, "WAVE", 4) != 0) return r.status = headerNoWave, r;
    modelRead(f, b, 8);
    if (std::memcmp(b, "fmt ", 4) != 0) return r.status = headerNoFmt, r;
    std::uint32_t fmtSize = le(b + 4, 4);
    modelRead(f, b, 16);
    r.format.formatTag = std::uint16_t(le(b, 2));
    r.format.channels = std::uint16_t(le(b + 2, 2));
    r.format.sampleRate = le(b + 4, 4);
    r.format.byteRate = le(b + 8, 4);
    r.format.blockAlign = std::uint16_t(le(b + 12, 2));
    r.format.bitsPerSample = std::uint16_t(le(b + 14, 2));
    std::int64_t requested = 16;
    if (r.format.formatTag == 0xFFFE && fmtSize >= 40) {
        modelRead(f, b + 16, 24);
        requested = 40;
        static const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        std::uint32_t sub = le(b + 24, 2);
        if ((sub == 1 || sub == 3) && std::memcmp(b + 26, tail, 14) == 0)
            r.format.formatTag = std::uint16_t(sub);
    }
    modelSeek(f, std::int64_t(fmtSize) - requested);
    const WaveFormat& w = r.format;
    if (w.formatTag != 1 && w.formatTag != 3) return r.status = headerNotPcmOrFloat, r;
    if (w.channels != 2) return r.status = headerNotStereo, r;
    bool bitsOk = w.bitsPerSample == 32 ||
                  (w.formatTag == 1 && (w.bitsPerSample == 8 || w.bitsPerSample == 16 || w.bitsPerSample == 24));
    if (!bitsOk) return r.status = headerBadBits, r;
    if (w.bitsPerSample / 8 * 2 != w.blockAlign || w.sampleRate < 2) return r.status = headerNonStandard, r;
    for (;;) {
        modelRead(f, b, 8);
        if (std::memcmp(b, "data", 4) == 0) break;
        if (f.endOfFile) break;
        modelSeek(f, le(b + 4, 4));
    }
    if (f.endOfFile) return r.status = headerNoData, r;
    r.status = headerOk;
    r.dataSize = le(b + 4, 4);
    r.position = f.position;
    return r;
}

bool sameFormat(const WaveFormat& a, const WaveFormat& b)
{
    return a.formatTag == b.formatTag && a.channels == b.channels && a.sampleRate == b.sampleRate &&
           a.byteRate == b.byteRate && a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

void fail(const char* what)
{
    std::fprintf(stderr, "header_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The format line goes to standard output; libFuzzer reports on standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    memoryFile = memfd_create("zolt-header-fuzz", 0);
    if (memoryFile < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(memoryFile, 0) != 0) std::abort();
    if (size != 0 && pwrite(memoryFile, data, size, 0) != ssize_t(size)) std::abort();
    // A fresh stream per input: glibc serves a seek that lands inside its buffer from the
    // buffer, which would replay the previous input's bytes.
    if (lseek(memoryFile, 0, SEEK_SET) != 0) std::abort();
    std::FILE* input = fdopen(dup(memoryFile), "rb");
    if (input == nullptr) std::abort();

    WaveFormat format;
    std::uint32_t dataSize = 0xDEADBEEF;
    int status = readWaveHeader(input, format, dataSize);

    ModelResult expected = modelHeader(data, size);
    if (status != expected.status) {
        std::fprintf(stderr, "reader %d, model %d\n", status, expected.status);
        fail("status differs from the model");
    }
    if (status >= headerNotPcmOrFloat && !sameFormat(format, expected.format))
        fail("format differs from the model");
    if (status == headerOk) {
        if (dataSize != expected.dataSize) fail("data size differs from the model");
        long position = std::ftell(input);
        if (position < 0 || std::uint64_t(position) != expected.position)
            fail("not positioned at the first byte of sample data");
        if (std::feof(input) || std::ferror(input)) fail("accepted with the end-of-file indicator set");
    }
    std::fclose(input);
    std::fflush(stdout);
    return 0;
}
