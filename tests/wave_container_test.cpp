/*
 * Checks reading, writing and patching of WAVE headers against bytes put together by hand. The
 * reading tests pass byte strings through readHeaderOf, which places them in a temporary file and
 * gathers the status, the parsed fields, the printed line and the final stream position. Tables
 * cover refused headers, where the order of the checks matters, and accepted ones, where the chunk
 * walk must end at the sample data. The writing tests send output through a stream attached to a
 * temporary file and then read the file itself, so a flush or a patch has to come before the
 * comparison.
 */
#include "core/wave_container.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/test_support.h"

namespace {

// The defaults are values that no case expects, so a field that readWaveHeader leaves unset fails
// the comparison instead of passing by chance.
struct HeaderRead {
    int status = -1;
    WaveFormat format;
    std::uint32_t dataSize = 0xDEADBEEF;
    std::string line;  // what readWaveHeader printed
    long position = -1;
};

HeaderRead readHeaderOf(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Writing leaves the position at the end; the reader has to start at byte 0.
    std::rewind(file);
    HeaderRead result;
    {
        // Capture covers only the call under test. stop() puts stdout back before any expectation
        // can print, and the destructor does so if the call throws.
        StdoutCapture capture;
        result.status = readWaveHeader(file, result.format, result.dataSize);
        result.line = capture.stop();
    }
    // Taken before fclose and kept for refused files too, though only the accepted cases compare
    // it.
    result.position = std::ftell(file);
    std::fclose(file);
    return result;
}

// The strings below are built from this one, and initialisation within a file runs from top to
// bottom, so it has to stay first.
const std::string pcm16 = fmtBody(1, 2, 44100, 16);
// None of the eight bytes is zero, so the literal converts to a std::string at its full length.
const std::string eightDataBytes = chunk("data", "\x01\x02\x03\x04\x05\x06\x07\x08");
// The cut cases rely on this layout of 52 bytes: "WAVE" at 8, the fmt id at 12, its size at 16,
// its body at 20, the data id at 36, its size at 40 and the samples at 44.
const std::string plain = riffWave(chunk("fmt ", pcm16) + eightDataBytes);
const std::string pcmLine = "(Windows PCM, 44100 Hz, 16 bit, stereo)\n";

// Changes only the fmt body. Its length moves the data chunk along, so a 40-byte body puts the
// samples at 20 + 40 + 8 = 68.
std::string withFmt(const std::string& fmt) { return riffWave(chunk("fmt ", fmt) + eightDataBytes); }

// line holds the exact text expected on stdout, newline included; an empty one means that nothing
// may be printed.
struct HeaderCase {
    const char* name;
    std::string bytes;
    int status;
    std::string line;
};

// Statuses 3 to 10, the format line printed before the checks, and which test wins when
// several would fail.
TEST(ReadWaveHeader, StatusesFormatLineAndTheirOrder)
{
    const std::string lateData = chunk("data", "");
    // Taken together the rows fix the order: 3 for RIFF, 4 for WAVE, 5 for the fmt id, 6 for the
    // tag, 7 for channels, 8 for bits, 9 for block align or rate, 10 when no data chunk is found.
    // From status 6 on the format line is expected, and an unaccepted tag leaves its opening part
    // out. Rates 0 and 1 are refused and 2 passes. With fmt size 0 the next header is read at
    // offset 20, where the sample rate 44100 stands in the size field and leads past the end of
    // the file.
    const HeaderCase cases[] = {
        {"plain 16-bit", plain, 0, pcmLine},
        {"empty file", "", 3, ""},
        {"RIFX", "RIFX" + plain.substr(4), 3, ""},
        {"lower-case riff", "riff" + plain.substr(4), 3, ""},
        {"cut inside RIFF", plain.substr(0, 3), 3, ""},
        {"no WAVE", plain.substr(0, 8) + "WAVX" + plain.substr(12), 4, ""},
        {"cut inside WAVE", plain.substr(0, 10), 4, ""},
        {"cut before WAVE", plain.substr(0, 8), 4, ""},
        {"LIST before fmt", riffWave(chunk("LIST", "INFO") + chunk("fmt ", pcm16) + eightDataBytes), 5, ""},
        {"data before fmt", riffWave(eightDataBytes + chunk("fmt ", pcm16)), 5, ""},
        {"fmt without its blank", riffWave(chunk("fmt\0", pcm16) + eightDataBytes), 5, ""},
        {"cut inside fmt id", plain.substr(0, 14), 5, ""},
        {"cut after fmt id", plain.substr(0, 16), 6, ", 0 Hz, 0 bit, 0 channels)\n"},
        // Missing bytes count as zero: the low byte 01 alone makes tag 1.
        {"cut inside format tag", plain.substr(0, 21), 7, "(Windows PCM, 0 Hz, 0 bit, 0 channels)\n"},
        {"cut after channels", plain.substr(0, 24), 8, "(Windows PCM, 0 Hz, 0 bit, stereo)\n"},
        {"cut inside bits", plain.substr(0, 35), 10, pcmLine},
        {"cut after fmt body", plain.substr(0, 36), 10, pcmLine},
        {"cut inside data id", plain.substr(0, 38), 10, pcmLine},
        {"cut inside data size", plain.substr(0, 42), 10, pcmLine},
        {"tag 2", withFmt(fmtBody(2, 2, 44100, 16)), 6, ", 44100 Hz, 16 bit, stereo)\n"},
        {"tag 0", withFmt(fmtBody(0, 2, 44100, 16)), 6, ", 44100 Hz, 16 bit, stereo)\n"},
        {"float 32", withFmt(fmtBody(3, 2, 44100, 32)), 0, "(IEEE float, 44100 Hz, 32 bit, stereo)\n"},
        {"float 8", withFmt(fmtBody(3, 2, 44100, 8)), 8, "(IEEE float, 44100 Hz, 8 bit, stereo)\n"},
        {"float 16", withFmt(fmtBody(3, 2, 44100, 16)), 8, "(IEEE float, 44100 Hz, 16 bit, stereo)\n"},
        {"float 24", withFmt(fmtBody(3, 2, 44100, 24)), 8, "(IEEE float, 44100 Hz, 24 bit, stereo)\n"},
        {"float 64", withFmt(fmtBody(3, 2, 44100, 64)), 8, "(IEEE float, 44100 Hz, 64 bit, stereo)\n"},
        {"pcm 8", withFmt(fmtBody(1, 2, 8000, 8)), 0, "(Windows PCM, 8000 Hz, 8 bit, stereo)\n"},
        {"pcm 24", withFmt(fmtBody(1, 2, 48000, 24)), 0, "(Windows PCM, 48000 Hz, 24 bit, stereo)\n"},
        {"pcm 32", withFmt(fmtBody(1, 2, 192000, 32)), 0, "(Windows PCM, 192000 Hz, 32 bit, stereo)\n"},
        {"mono", withFmt(fmtBody(1, 1, 44100, 16)), 7, "(Windows PCM, 44100 Hz, 16 bit, mono)\n"},
        {"no channels", withFmt(fmtBody(1, 0, 44100, 16)), 7, "(Windows PCM, 44100 Hz, 16 bit, 0 channels)\n"},
        {"six channels", withFmt(fmtBody(1, 6, 44100, 16)), 7, "(Windows PCM, 44100 Hz, 16 bit, 6 channels)\n"},
        {"12 bit", withFmt(fmtBody(1, 2, 44100, 12, 4)), 8, "(Windows PCM, 44100 Hz, 12 bit, stereo)\n"},
        {"0 bit", withFmt(fmtBody(1, 2, 44100, 0, 0)), 8, "(Windows PCM, 44100 Hz, 0 bit, stereo)\n"},
        {"block align 2", withFmt(fmtBody(1, 2, 44100, 16, 2)), 9, pcmLine},
        {"block align 8", withFmt(fmtBody(1, 2, 44100, 16, 8)), 9, pcmLine},
        {"block align 0", withFmt(fmtBody(1, 2, 44100, 16, 0)), 9, pcmLine},
        {"rate 0", withFmt(fmtBody(1, 2, 0, 16)), 9, "(Windows PCM, 0 Hz, 16 bit, stereo)\n"},
        {"rate 1", withFmt(fmtBody(1, 2, 1, 16)), 9, "(Windows PCM, 1 Hz, 16 bit, stereo)\n"},
        {"rate 2", withFmt(fmtBody(1, 2, 2, 16)), 0, "(Windows PCM, 2 Hz, 16 bit, stereo)\n"},
        {"rate 2^31 prints as int", withFmt(fmtBody(1, 2, 0x80000000u, 16, 4, 0)), 0,
         "(Windows PCM, -2147483648 Hz, 16 bit, stereo)\n"},
        {"rate 2^32-1 prints as int", withFmt(fmtBody(1, 2, 0xFFFFFFFFu, 16, 4, 0)), 0,
         "(Windows PCM, -1 Hz, 16 bit, stereo)\n"},
        {"byte rate not checked", withFmt(fmtBody(1, 2, 44100, 16, 4, 7)), 0, pcmLine},
        // Several faults at once: the first test in the order decides.
        {"tag before channels", withFmt(fmtBody(7, 1, 0, 12, 1)), 6, ", 0 Hz, 12 bit, mono)\n"},
        {"channels before bits", withFmt(fmtBody(1, 1, 0, 12, 1)), 7, "(Windows PCM, 0 Hz, 12 bit, mono)\n"},
        {"bits before block align", withFmt(fmtBody(1, 2, 0, 12, 1)), 8, "(Windows PCM, 0 Hz, 12 bit, stereo)\n"},
        {"float bits before block align", withFmt(fmtBody(3, 2, 44100, 16, 1)), 8,
         "(IEEE float, 44100 Hz, 16 bit, stereo)\n"},
        {"format checks before data search", riffWave(chunk("fmt ", fmtBody(1, 1, 44100, 16))), 7,
         "(Windows PCM, 44100 Hz, 16 bit, mono)\n"},
        {"rate before data search", riffWave(chunk("fmt ", fmtBody(1, 2, 1, 16))), 9,
         "(Windows PCM, 1 Hz, 16 bit, stereo)\n"},
        // The 16-byte read takes "da" of the data header as bitsPerSample.
        {"fmt of 14 bytes", riffWave(chunk("fmt ", pcm16.substr(0, 14)) + eightDataBytes), 8,
         "(Windows PCM, 44100 Hz, 24932 bit, stereo)\n"},
        // A fmt size below 16 moves back: with 0 the next header is read from the body itself.
        {"fmt size 0", riffWave(chunkHeader("fmt ", 0) + pcm16 + eightDataBytes), 10, pcmLine},
        {"fmt size 2^32-1", riffWave(chunkHeader("fmt ", 0xFFFFFFFFu) + pcm16 + eightDataBytes), 10, pcmLine},
        {"no data chunk", riffWave(chunk("fmt ", pcm16)), 10, pcmLine},
        {"only other chunks", riffWave(chunk("fmt ", pcm16) + chunk("LIST", "INFOabcd")), 10, pcmLine},
        // No pad byte is passed over: the next header is read one byte early.
        {"odd-size chunk", riffWave(chunk("fmt ", pcm16) + chunk("JUNK", "abc") + std::string(1, '\0') + eightDataBytes),
         10, pcmLine},
        {"chunk size 2^31", riffWave(chunk("fmt ", pcm16) + chunkHeader("JUNK", 0x80000000u) + eightDataBytes), 10,
         pcmLine},
        {"chunk size 2^32-1", riffWave(chunk("fmt ", pcm16) + chunkHeader("JUNK", 0xFFFFFFFFu) + eightDataBytes), 10,
         pcmLine},
        {"extensible PCM", withFmt(extensibleFmtBody(1, 2, 48000, 24)), 0, "(Windows PCM, 48000 Hz, 24 bit, stereo)\n"},
        {"extensible float", withFmt(extensibleFmtBody(3, 2, 96000, 32)), 0, "(IEEE float, 96000 Hz, 32 bit, stereo)\n"},
        {"extensible float 16 bit", withFmt(extensibleFmtBody(3, 2, 48000, 16)), 8,
         "(IEEE float, 48000 Hz, 16 bit, stereo)\n"},
        {"extensible PCM mono", withFmt(extensibleFmtBody(1, 1, 48000, 16)), 7, "(Windows PCM, 48000 Hz, 16 bit, mono)\n"},
        {"extensible sub-format 2", withFmt(extensibleFmtBody(2, 2, 48000, 24)), 6, ", 48000 Hz, 24 bit, stereo)\n"},
        {"extensible other GUID", withFmt(extensibleFmtBody(1, 2, 48000, 24, false)), 6, ", 48000 Hz, 24 bit, stereo)\n"},
        {"extensible body of 18 bytes", withFmt(fmtBody(0xFFFE, 2, 48000, 24) + le16(0)), 6,
         ", 48000 Hz, 24 bit, stereo)\n"},
        {"extensible body of 39 bytes", withFmt(extensibleFmtBody(1, 2, 48000, 24).substr(0, 39)), 6,
         ", 48000 Hz, 24 bit, stereo)\n"},
    };
    for (const HeaderCase& c : cases) {
        HeaderRead got = readHeaderOf(c.bytes);
        // EXPECT lets the loop go on after a failure, so one run reports all the rows that differ,
        // each by its name.
        EXPECT_EQ(got.status, c.status) << c.name;
        EXPECT_EQ(got.line, c.line) << c.name;
    }
}

// format is written as raw bytes rather than as a WaveFormat, so the expected values do not depend
// on how the struct is laid out or filled.
struct AcceptedCase {
    const char* name;
    std::string bytes;
    std::string format;  // the 16 bytes the WaveFormat must hold
    std::uint32_t dataSize;
    long dataOffset;  // where the sample data begins
};

// On status 0: the WaveFormat, the data size as claimed, and the stream at the sample data.
TEST(ReadWaveHeader, AcceptedFilesAndTheChunkWalk)
{
    // For an extensible body the expected format is its first 16 bytes with the tag replaced by
    // the sub-format, which is why the rows join le16(1) or le16(3) to substr(2, 14).
    const std::string ext24 = extensibleFmtBody(1, 2, 48000, 24);
    const std::string extFloat = extensibleFmtBody(3, 2, 44100, 32);
    // A body of 8 + 4 + 4 = 16 bytes, so the whole chunk takes 24. With the 12 bytes of fact the
    // samples move from 44 to 80.
    const std::string list = chunk("LIST", "INFOISFT" + le32(4) + "abcd");
    const std::string fact = chunk("fact", le32(2));
    // An unknown chunk whose id begins with 10 00: a fmt body of 14 bytes reads them as 16 bits
    // and the position moves back to that chunk, which is then passed over.
    const std::string sixteenBitChunk = chunkHeader("\x10\0ab", 0);
    // The offsets can be added up by hand. With a 14-byte fmt body the 16-byte read ends at 36,
    // the position goes back to 34, the empty chunk there takes 8 bytes, the data header starts at
    // 42 and the samples at 50. In the odd JUNK row the three-byte body ends at 47 with no pad
    // byte in the file, so the data header is met there and the samples begin at 55. A claimed
    // data size is returned as it stands, even when the file holds fewer bytes.
    const AcceptedCase cases[] = {
        {"plain", plain, pcm16, 8, 44},
        {"fmt of 18 bytes", riffWave(chunk("fmt ", pcm16 + le16(0)) + eightDataBytes), pcm16, 8, 46},
        {"fmt of 17 bytes, no pad", riffWave(chunk("fmt ", pcm16 + "x") + eightDataBytes), pcm16, 8, 45},
        {"fmt of 14 bytes moves back", riffWave(chunk("fmt ", pcm16.substr(0, 14)) + sixteenBitChunk + eightDataBytes),
         pcm16.substr(0, 14) + le16(16), 8, 50},
        {"LIST and fact passed over", riffWave(chunk("fmt ", pcm16) + list + fact + eightDataBytes), pcm16, 8,
         long(44 + list.size() + fact.size())},
        {"ids compared byte by byte", riffWave(chunk("fmt ", pcm16) + chunk("DATA", "xy") + eightDataBytes), pcm16, 8,
         54},
        {"odd chunk whose misread leads on", riffWave(chunk("fmt ", pcm16) + chunk("JUNK", "abc") + eightDataBytes),
         pcm16, 8, 55},
        {"empty data chunk", riffWave(chunk("fmt ", pcm16) + chunk("data", "")), pcm16, 0, 44},
        {"data larger than the file", riffWave(chunk("fmt ", pcm16) + chunkHeader("data", 1000000) + "abcd"), pcm16,
         1000000, 44},
        {"RIFF size 0", "RIFF" + le32(0) + plain.substr(8), pcm16, 8, 44},
        {"RIFF size 2^32-1", "RIFF" + le32(0xFFFFFFFFu) + plain.substr(8), pcm16, 8, 44},
        {"extensible PCM 24", withFmt(ext24), le16(1) + ext24.substr(2, 14), 8, 68},
        {"extensible float with fact", riffWave(chunk("fmt ", extFloat) + fact + eightDataBytes),
         le16(3) + extFloat.substr(2, 14), 8, 80},
        {"extensible body of 42 bytes", withFmt(ext24 + "zz"), le16(1) + ext24.substr(2, 14), 8, 70},
    };
    for (const AcceptedCase& c : cases) {
        HeaderRead got = readHeaderOf(c.bytes);
        // ASSERT ends the test here, since the fields of a refused header are not worth comparing;
        // the printed line helps to show which check failed.
        ASSERT_EQ(got.status, 0) << c.name << ": " << got.line;
        // The offsets 0, 2, 4, 8, 12 and 14 are those of the fields in a fmt body, in the order
        // fmtBody writes them.
        EXPECT_EQ(got.format.formatTag, get16At(c.format, 0)) << c.name;
        EXPECT_EQ(got.format.channels, get16At(c.format, 2)) << c.name;
        EXPECT_EQ(got.format.sampleRate, get32At(c.format, 4)) << c.name;
        EXPECT_EQ(got.format.byteRate, get32At(c.format, 8)) << c.name;
        EXPECT_EQ(got.format.blockAlign, get16At(c.format, 12)) << c.name;
        EXPECT_EQ(got.format.bitsPerSample, get16At(c.format, 14)) << c.name;
        EXPECT_EQ(got.dataSize, c.dataSize) << c.name;
        EXPECT_EQ(got.position, c.dataOffset) << c.name;
    }
}

// Every cut of a valid header inside its first 44 bytes ends with a status of 3 to 10 and never
// with a usable header.
TEST(ReadWaveHeader, EveryCutOfTheHeaderIsRefused)
{
    // Length 0 is the empty file and 43 lacks only the last byte of the data size.
    for (std::size_t length = 0; length < 44; ++length) {
        HeaderRead got = readHeaderOf(plain.substr(0, length));
        EXPECT_GE(got.status, 3) << length;
        EXPECT_LE(got.status, 10) << length;
    }
    // With 44 bytes the header is whole. It is accepted although the eight data bytes it claims
    // are absent, so the limit of the loop is exact.
    EXPECT_EQ(readHeaderOf(plain.substr(0, 44)).status, 0);
}

// Owns a temporary file and the stream attached to it. file is declared before stream and both are
// set before the constructor body joins them. Nothing here flushes at the end, so a test must
// flush or patch before it reads the file.
struct OutputFile {
    std::FILE* file = std::tmpfile();
    std::unique_ptr<OutputStream> stream = std::make_unique<OutputStream>();
    OutputFile() { attachOutput(*stream, file); }
    ~OutputFile() { std::fclose(file); }
};

// The byte rate 1234567 differs from 96001 * 8 = 768008, so a writer that worked it out again
// would fail. The RIFF size is 36, the 44 header bytes less the first 8.
TEST(WriteWaveHeader, FortyFourBytesClaimingAnEmptyDataChunk)
{
    // Odd field values, to show they are carried over as they are.
    WaveFormat format{3, 2, 96001, 1234567, 8, 32};
    OutputFile out;
    writeWaveHeader(*out.stream, format);
    // Adds what has reached the file to what still waits in the stream, so the sum is 44 however
    // the header is split between them.
    EXPECT_EQ(std::ftell(out.file) + long(out.stream->length), 44);
    // streamBytes reads the file by its descriptor and would miss bytes that are still buffered.
    flushOutput(*out.stream);
    std::string expected = "RIFF" + le32(36) + "WAVE" + "fmt " + le32(16) + le16(3) + le16(2) + le32(96001) +
                           le32(1234567) + le16(8) + le16(32) + "data" + le32(0);
    EXPECT_EQ(streamBytes(out.file), expected);
}

// Patches the sizes several times between writes and compares the file with a separate copy of
// what was written. This shows that each patch pushes out the pending bytes, changes the two size
// fields, and returns to the end so that the next write appends.
TEST(PatchSizes, RewritesBothSizesAndKeepsEverythingWritten)
{
    WaveFormat format{1, 2, 44100, 176400, 4, 16};
    OutputFile out;
    writeWaveHeader(*out.stream, format);
    // Sample bytes only; the 44 header bytes are added or skipped where the file is compared.
    std::string written;
    auto write = [&](const std::string& bytes) {
        writeBytes(*out.stream, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        written += bytes;
    };
    struct Step {
        std::string bytes;  // written before the patch
        std::uint32_t dataBytes;
        std::uint32_t riffSize;
    };
    // The RIFF size is dataBytes + 36 modulo 2^32: 4294967295 gives 35 and 4294967260 gives 0.
    // Most sizes here differ from the amount written, to show that the caller's number is stored
    // as it is. The last one, 70013, is the true total of 7 + 3 + 70000 + 3.
    const Step steps[] = {
        {"abcdefg", 0, 36},
        {"hij", 4294967295u, 35},
        {std::string(70000, 'k'), 7, 43},  // more than the stream's buffer holds
        {"", 4294967260u, 0},
        {"lmn", 70013, 70049},
    };
    for (const Step& step : steps) {
        write(step.bytes);
        patchSizes(*out.stream, step.dataBytes);
        // The file itself, not the stream, holds every byte so far under the new sizes.
        std::string bytes = streamBytes(out.file);
        // Must hold before the reads below, because get32At and substr throw on a file that is too
        // short.
        ASSERT_EQ(bytes.size(), 44 + written.size()) << step.dataBytes;
        EXPECT_EQ(get32At(bytes, 4), step.riffSize) << step.dataBytes;
        EXPECT_EQ(get32At(bytes, 40), step.dataBytes) << step.dataBytes;
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(36, 4), "data");
        // Compared inside EXPECT_TRUE so that a failure does not print some 70000 bytes.
        EXPECT_TRUE(bytes.substr(44) == written) << "sample bytes moved after patch " << step.dataBytes;
    }
    // Writing goes on where it left off.
    write("end");
    // No patch follows the last write, so the flush has to bring "end" into the file.
    ASSERT_TRUE(flushOutput(*out.stream));
    std::string bytes = streamBytes(out.file);
    EXPECT_TRUE(bytes.substr(44) == written);
    // Flushing leaves the sizes alone: the field still says 70013 although 70016 sample bytes are
    // now in the file.
    EXPECT_EQ(get32At(bytes, 40), 70013u);
}

}  // namespace
