#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Fixed-size buffers between the sample codec and stdio, so that a sample costs a few byte
// moves instead of one library call. They keep the observable behaviour of unbuffered
// per-sample stdio: the end-of-file indicator is raised by the first read that asks for a byte
// beyond the end (not by reaching it), and every byte written so far reaches the file whenever
// the output position is moved (patchSizes relies on that).

constexpr std::size_t streamBufferSize = 1 << 16;

struct InputStream {
    std::FILE* file = nullptr;
    std::size_t position = 0;  // next unread byte in buffer
    std::size_t length = 0;    // bytes held in buffer
    bool endOfFile = false;    // a read has asked for bytes the file does not hold
    unsigned char buffer[streamBufferSize];
};

struct OutputStream {
    std::FILE* file = nullptr;
    std::size_t length = 0;    // bytes waiting in buffer
    bool writeFailed = false;  // some write to the file came up short
    // A remover that gathers frames before it computes them registers here; flushOutput
    // has it write every frame it holds first, so that a flush (and with it every size
    // patch and every close) still finds each consumed frame in the file.
    void (*writePending)(OutputStream& out) = nullptr;
    unsigned char buffer[streamBufferSize];
};

void attachInput(InputStream& in, std::FILE* file);
void attachOutput(OutputStream& out, std::FILE* file);

// Queues count bytes for the file; returns count, or 0 once a write has failed.
std::size_t writeBytes(OutputStream& out, const unsigned char* bytes, std::size_t count);

// Has the registered remover write what it holds, then hands every queued byte to stdio and
// stdio's buffer to the file. Returns false when any write so far has failed.
bool flushOutput(OutputStream& out);

// Slow paths of the inline readers and writers below.
std::size_t refillInput(InputStream& in, unsigned char* bytes, std::size_t count);
std::size_t drainOutput(OutputStream& out, const unsigned char* bytes, std::size_t count);

// Reads count bytes into bytes; returns how many were available. A short count raises
// endOfFile; the missing bytes are left as zero.
inline std::size_t readBytesInline(InputStream& in, unsigned char* bytes, std::size_t count)
{
    if (in.length - in.position >= count) {
        const unsigned char* from = in.buffer + in.position;
        for (std::size_t i = 0; i < count; ++i) bytes[i] = from[i];
        in.position += count;
        return count;
    }
    return refillInput(in, bytes, count);
}

// Room for count bytes (at most streamBufferSize) at the end of the queue, written by the
// caller and then committed with commitOutput; the bytes before it go to the file if needed.
inline unsigned char* outputSpace(OutputStream& out, std::size_t count)
{
    if (streamBufferSize - out.length < count) drainOutput(out, nullptr, 0);
    return out.buffer + out.length;
}

inline void commitOutput(OutputStream& out, std::size_t count) { out.length += count; }

inline std::size_t writeBytesInline(OutputStream& out, const unsigned char* bytes, std::size_t count)
{
    if (streamBufferSize - out.length >= count) {
        unsigned char* to = out.buffer + out.length;
        for (std::size_t i = 0; i < count; ++i) to[i] = bytes[i];
        out.length += count;
        return out.writeFailed ? 0 : count;
    }
    return drainOutput(out, bytes, count);
}
