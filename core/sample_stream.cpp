/*
 * Carries bytes between stdio files and the fixed buffers of the two streams. refillInput serves
 * reads that the input buffer cannot fill, and drainOutput serves writes that the output queue has
 * no room for. A stream must be attached before use, and queued bytes reach stdio only through a
 * drain or a flush.
 */
#include "core/sample_stream.h"

#include <cstring>

void attachInput(InputStream& in, std::FILE* file)
{
    in.file = file;
    in.position = 0;
    in.length = 0;
    in.endOfFile = false;
}

void attachOutput(OutputStream& out, std::FILE* file)
{
    out.file = file;
    out.length = 0;
    out.writeFailed = false;
    out.writePending = nullptr;
}

std::size_t refillInput(InputStream& in, unsigned char* bytes, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        // Asked for 3 bytes with 1 left, the loop copies that 1, refills, then copies 2 more.
        if (in.position == in.length) {
            in.position = 0;
            in.length = 0;
            // A read error ends the input like the end of the file does: both stop the
            // refills, so the run meets the end-of-file test instead of reading zeros.
            if (in.endOfFile || std::ferror(in.file)) break;
            in.length = std::fread(in.buffer, 1, streamBufferSize, in.file);
            if (in.length == 0) break;
        }
        std::size_t take = in.length - in.position;
        if (take > count - got) take = count - got;
        std::memcpy(bytes + got, in.buffer + in.position, take);
        in.position += take;
        got += take;
    }
    if (got < count) {
        std::memset(bytes + got, 0, count - got);
        in.endOfFile = true;
    }
    return got;
}

static void writeQueued(OutputStream& out)
{
    // The queue is emptied even after a short write, so nothing is retried and writeFailed stays
    // set.
    if (out.length != 0 && std::fwrite(out.buffer, 1, out.length, out.file) != out.length)
        out.writeFailed = true;
    out.length = 0;
}

std::size_t drainOutput(OutputStream& out, const unsigned char* bytes, std::size_t count)
{
    // Older bytes go first to keep the file's order. With count 0 this only empties the queue, and
    // bytes may be null.
    writeQueued(out);
    if (count > streamBufferSize) {
        if (std::fwrite(bytes, 1, count, out.file) != count) out.writeFailed = true;
    } else if (count != 0) {
        std::memcpy(out.buffer, bytes, count);
        out.length = count;
    }
    return out.writeFailed ? 0 : count;
}

std::size_t writeBytes(OutputStream& out, const unsigned char* bytes, std::size_t count)
{
    return writeBytesInline(out, bytes, count);
}

bool flushOutput(OutputStream& out)
{
    // Frames written here can land in the queue, so this must precede writeQueued.
    if (out.writePending != nullptr) out.writePending(out);
    writeQueued(out);
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) out.writeFailed = true;
    return !out.writeFailed;
}
