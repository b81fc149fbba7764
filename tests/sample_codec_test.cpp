/*
 * Checks readSample and writeSample by passing real bytes through streams on temporary files.
 * Expected bytes are written as hex text; encode and decode open a fresh file for one value, while
 * the round-trip, short-read and failed-write tests keep one stream open over many samples so that
 * buffer boundaries are crossed too. The tests pin clipping and rounding at the edges, the values
 * read back, format pairs that have no encoding, reads past the end and writes that fail late.
 * Written bytes can be compared only after a flush, which Output::bytes does itself.
 */
#include "core/sample_codec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// "FF FF 7F" -> the three bytes.
std::string hex(const char* text)
{
    std::string bytes;
    // Digits must come in pairs, since each pair moves p by two: a lone last digit would carry it
    // past the terminator. Spaces may stand anywhere between pairs.
    for (const char* p = text; *p;) {
        if (*p == ' ') { ++p; continue; }
        bytes += char(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return bytes;
}

std::string hexOf(const std::string& bytes)
{
    std::string text;
    char part[4];
    // The unsigned type matters: a negative char would be widened to FFFFFF80 and cut short by the
    // buffer, which holds just two digits, the space and the terminator.
    for (unsigned char b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    return text;
}

struct Output {
    std::FILE* file = std::tmpfile();
    std::unique_ptr<OutputStream> stream = std::make_unique<OutputStream>();
    Output() { attachOutput(*stream, file); }
    ~Output() { std::fclose(file); }
    std::string bytes()
    {
        // Samples may still wait in the stream's buffer, so without the flush the file could look
        // shorter than what was written.
        flushOutput(*stream);
        return streamBytes(file);
    }
};

struct Input {
    std::FILE* file = std::tmpfile();
    std::unique_ptr<InputStream> stream = std::make_unique<InputStream>();
    explicit Input(const std::string& bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Puts the position back on the first byte before the stream is attached; the C library
        // also requires such a call between writing to a file and reading from it.
        std::rewind(file);
        attachInput(*stream, file);
    }
    ~Input() { std::fclose(file); }
};

std::string encode(double value, std::uint16_t bits, std::uint16_t tag)
{
    Output out;
    writeSample(value, bits, tag, *out.stream);
    return out.bytes();
}

double decode(const std::string& bytes, std::uint16_t bits, std::uint16_t tag)
{
    Input in(bytes);
    // A start value that no case expects, so a read that reports success without storing anything
    // is noticed.
    double value = 12345;
    // EXPECT, not ASSERT: a fatal assertion returns without a value and so does not compile in a
    // function returning double.
    EXPECT_EQ(readSample(value, bits, tag, *in.stream), 1);
    return value;
}

struct Encoding {
    std::uint16_t bits;
    std::uint16_t tag;
    std::size_t bytes;
};
// The five supported pairs: tag 1 holds integers, tag 3 floats. The byte count must be bits / 8,
// because the round trip cuts its data into samples by it.
const Encoding encodings[] = {{8, 1, 1}, {16, 1, 2}, {24, 1, 3}, {32, 1, 4}, {32, 3, 4}};

struct WriteCase {
    double value;
    std::uint16_t bits;
    std::uint16_t tag;
    const char* bytes;
};

// Clip tests, then the conversion: 8 and 24-bit truncate after an offset (a negative fraction
// goes down), 16 and 32-bit truncate toward zero; a NaN passes the clip tests.
TEST(WriteSample, ClipAndConversionEdges)
{
    // Worked through: at 8 bits -0.5 + 128 = 127.5 truncates to 127, 7F; at 24 bits -1.5 + 2^24 =
    // 16777214.5 truncates to FFFFFE, stored low byte first as FE FF FF; at 16 bits -1.5 has no
    // offset and becomes -1, FF FF.
    const WriteCase cases[] = {
        {127.9, 8, 1, "FF"}, {127, 8, 1, "FF"}, {126.99, 8, 1, "FE"}, {0.7, 8, 1, "80"}, {0, 8, 1, "80"},
        {-0.0, 8, 1, "80"}, {-0.5, 8, 1, "7F"}, {-127.5, 8, 1, "00"}, {-128, 8, 1, "00"}, {-300, 8, 1, "00"},
        {1e300, 8, 1, "FF"}, {inf, 8, 1, "FF"}, {-inf, 8, 1, "00"}, {nan, 8, 1, "00"},
        // The sum is held as a double before it is truncated: 128 - 1e-17 is 128 there.
        {-1e-17, 8, 1, "80"},

        {-1.5, 16, 1, "FF FF"}, {32767.5, 16, 1, "FF 7F"}, {32766.9, 16, 1, "FE 7F"}, {-40000, 16, 1, "00 80"},
        {-32768, 16, 1, "00 80"}, {-32767.9, 16, 1, "01 80"}, {-0.5, 16, 1, "00 00"}, {0.99, 16, 1, "00 00"},
        {inf, 16, 1, "FF 7F"}, {-inf, 16, 1, "00 80"}, {nan, 16, 1, "00 80"},

        {0, 24, 1, "00 00 00"}, {-0.0, 24, 1, "00 00 00"}, {0.5, 24, 1, "00 00 00"}, {1.5, 24, 1, "01 00 00"},
        {-1, 24, 1, "FF FF FF"}, {-0.5, 24, 1, "FF FF FF"}, {-1.5, 24, 1, "FE FF FF"},
        {9000000, 24, 1, "FF FF 7F"}, {8388607, 24, 1, "FF FF 7F"}, {8388606.7, 24, 1, "FE FF 7F"},
        {-8388608, 24, 1, "00 00 80"}, {-9000000, 24, 1, "00 00 80"}, {-8388607.5, 24, 1, "00 00 80"},
        {inf, 24, 1, "FF FF 7F"}, {-inf, 24, 1, "00 00 80"}, {nan, 24, 1, "00 00 00"},
        // 16777216 - 1e-12 is 16777216 as a double: n = 2^24, low bytes 00 00 00.
        {-1e-12, 24, 1, "00 00 00"},

        {-0.5, 32, 1, "00 00 00 00"}, {-1.5, 32, 1, "FF FF FF FF"}, {2147483647.5, 32, 1, "FF FF FF 7F"},
        {3e9, 32, 1, "FF FF FF 7F"}, {-2147483647.5, 32, 1, "01 00 00 80"}, {-3e9, 32, 1, "00 00 00 80"},
        {inf, 32, 1, "FF FF FF 7F"}, {-inf, 32, 1, "00 00 00 80"}, {nan, 32, 1, "00 00 00 80"},

        // Floats are not clipped, only rounded to nearest (ties to even).
        {2.0, 32, 3, "00 00 00 40"}, {-0.5, 32, 3, "00 00 00 BF"}, {40000.5, 32, 3, "80 40 1C 47"},
        {0.1, 32, 3, "CD CC CC 3D"}, {1 + 0x1p-24, 32, 3, "00 00 80 3F"}, {1 + 0x3p-24, 32, 3, "02 00 80 3F"},
        {1e39, 32, 3, "00 00 80 7F"}, {-1e39, 32, 3, "00 00 80 FF"}, {inf, 32, 3, "00 00 80 7F"},
        {-inf, 32, 3, "00 00 80 FF"}, {1e-50, 32, 3, "00 00 00 00"}, {-1e-50, 32, 3, "00 00 00 80"},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(hexOf(encode(c.value, c.bits, c.tag)), hexOf(hex(c.bytes)))
            << "value " << c.value << ", " << c.bits << " bit, tag " << c.tag;

    // A NaN is unequal even to itself and its exact bits are not fixed here, so it is only
    // required to come back as some NaN.
    double value = decode(encode(nan, 32, 3), 32, 3);
    EXPECT_TRUE(std::isnan(value)) << value;
}

struct ReadCase {
    std::uint16_t bits;
    std::uint16_t tag;
    const char* bytes;
    double value;
};

TEST(ReadSample, ValuesOfTheEncodings)
{
    // The 24-bit rows check the sign extension: 00 00 FF is 0xFF0000 = 16711680, less 2^24 gives
    // -65536.
    const ReadCase cases[] = {
        {8, 1, "00", -128}, {8, 1, "80", 0}, {8, 1, "FF", 127}, {8, 1, "7F", -1},
        {16, 1, "00 80", -32768}, {16, 1, "FF 7F", 32767}, {16, 1, "FF FF", -1}, {16, 1, "34 12", 0x1234},
        {24, 1, "00 00 80", -8388608}, {24, 1, "FF FF 7F", 8388607}, {24, 1, "FF FF FF", -1},
        {24, 1, "01 02 03", 0x030201}, {24, 1, "00 00 FF", -65536},
        {32, 1, "00 00 00 80", -2147483648.0}, {32, 1, "FF FF FF 7F", 2147483647}, {32, 1, "FF FF FF FF", -1},
        {32, 3, "00 00 80 3F", 1}, {32, 3, "FF FF 7F 7F", 3.4028234663852886e38}, {32, 3, "01 00 00 00", 0x1p-149},
        {32, 3, "00 00 80 FF", -inf}, {32, 3, "CD CC CC 3D", double(0.1f)},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(decode(hex(c.bytes), c.bits, c.tag), c.value) << c.bytes << ", " << c.bits << " bit";
    EXPECT_TRUE(std::isnan(decode(hex("00 00 C0 7F"), 32, 3)));
    // -0 compares equal to 0, so only the sign bit can show that it was kept.
    EXPECT_TRUE(std::signbit(decode(hex("00 00 00 80"), 32, 3)));
}

// Reading a sample and writing its value back gives the same bytes: every 8 and 16-bit value,
// and random 24-bit, 32-bit and float ones (every float that is a number) with the extremes.
TEST(SampleCodec, RoundTripKeepsTheBytes)
{
    std::mt19937 random(20240601);
    for (const Encoding& e : encodings) {
        std::string raw;
        // Appends the low e.bytes bytes, lowest first. Higher bits fall away, so one list of
        // extremes serves all widths: 0x7FFFFFFF becomes FF FF FF at 24 bits.
        auto add = [&](std::uint32_t bits) {
            for (std::size_t i = 0; i < e.bytes; ++i) raw += char(bits >> (8 * i));
        };
        if (e.bytes <= 2) {
            for (std::uint32_t v = 0; v < (1u << (8 * e.bytes)); ++v) add(v);
        } else {
            for (std::uint32_t v : {0u, 1u, 0x7Fu, 0x80u, 0x7FFFFFu, 0x800000u, 0xFFFFFFu, 0x7FFFFFFFu, 0x80000000u,
                                    0xFFFFFFFFu, 0x00800000u, 0x80800000u, 0x7F800000u, 0xFF800000u})
                add(v);
            for (int i = 0; i < 200000; ++i) {
                std::uint32_t v = random();
                // A signalling NaN usually turns quiet on its way through double, which changes
                // its bytes. The fixed list is not filtered: 0x7FFFFFFF and 0xFFFFFFFF, quiet NaNs
                // as floats, do go through.
                if (e.tag == 3 && std::isnan(std::bit_cast<float>(v))) continue;
                add(v);
            }
        }
        Input in(raw);
        Output out;
        std::size_t count = raw.size() / e.bytes;
        for (std::size_t i = 0; i < count; ++i) {
            double value;
            ASSERT_EQ(readSample(value, e.bits, e.tag, *in.stream), 1);
            ASSERT_EQ(writeSample(value, e.bits, e.tag, *out.stream), 1);
        }
        std::string written = out.bytes();
        // Equal sizes come first, as the substr calls below rely on them.
        ASSERT_EQ(written.size(), raw.size()) << e.bits << " bit, tag " << e.tag;
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(hexOf(written.substr(i * e.bytes, e.bytes)), hexOf(raw.substr(i * e.bytes, e.bytes)))
                << e.bits << " bit, tag " << e.tag << ", sample " << i;
    }
}

// Float with 8, 16 or 24 bits and every pair outside the table: nothing moves, nothing is written.
TEST(SampleCodec, PairsWithoutAnEncodingMoveNothing)
{
    const std::uint16_t pairs[][2] = {{8, 3}, {16, 3}, {24, 3}, {64, 3}, {12, 1}, {0, 1},
                                      {32, 2}, {16, 0}, {16, 0xFFFE}, {32, 0xFFFE}};
    for (const auto& pair : pairs) {
        // Eight bytes are enough even for the 64-bit pair, so a result of 0 cannot come from a
        // short file.
        Input in(hex("81 82 83 84 85 86 87 88"));
        double value = 99;
        EXPECT_EQ(readSample(value, pair[0], pair[1], *in.stream), 0) << pair[0] << "/" << pair[1];
        EXPECT_EQ(value, 0) << pair[0] << "/" << pair[1];
        EXPECT_FALSE(in.stream->endOfFile);
        double first;
        ASSERT_EQ(readSample(first, 8, 1, *in.stream), 1);
        // 0x81 is 129 - 128 = 1; had one byte been consumed, 0x82 would give 2.
        EXPECT_EQ(first, 1) << "the stream moved for " << pair[0] << "/" << pair[1];

        Output out;
        EXPECT_EQ(writeSample(0.25, pair[0], pair[1], *out.stream), 0);
        EXPECT_EQ(out.bytes(), "") << pair[0] << "/" << pair[1];
    }
}

struct ShortCase {
    Encoding encoding;
    std::size_t whole;  // whole samples in the file
    std::size_t extra;  // bytes of one more sample that the file still holds
};

// The end-of-file indicator rises with the read that asks for a byte beyond the end, not with
// the read that reaches it; that read returns 0 and delivers 0. Also across a buffer refill.
TEST(ReadSample, ShortReadRaisesEndOfFileOnlyPastTheEnd)
{
    // The large counts sit around a buffer of 65536 bytes: 32768 * 2 and 16384 * 4 fill it
    // exactly, 21845 * 3 + 1 does so with one stray byte.
    const ShortCase cases[] = {
        {{8, 1, 1}, 0, 0}, {{8, 1, 1}, 3, 0}, {{16, 1, 2}, 0, 1}, {{16, 1, 2}, 5, 0}, {{16, 1, 2}, 5, 1},
        {{24, 1, 3}, 2, 1}, {{24, 1, 3}, 2, 2}, {{32, 1, 4}, 1, 3}, {{32, 3, 4}, 1, 2}, {{32, 3, 4}, 3, 0},
        {{16, 1, 2}, 32768, 0}, {{16, 1, 2}, 32768, 1}, {{24, 1, 3}, 30000, 2}, {{32, 1, 4}, 16384, 3},
        {{24, 1, 3}, 21845, 1},  // the file ends exactly at the first buffer's end
    };
    for (const ShortCase& c : cases) {
        const Encoding& e = c.encoding;
        Input in(std::string(c.whole * e.bytes + c.extra, '\x7F'));
        std::string where = std::to_string(e.bits) + " bit, " + std::to_string(c.whole) + "+" + std::to_string(c.extra);
        for (std::size_t i = 0; i < c.whole; ++i) {
            double value;
            ASSERT_EQ(readSample(value, e.bits, e.tag, *in.stream), 1) << where << " sample " << i;
            // With extra = 0 the last pass has consumed the whole file, and the flag must still be
            // down.
            ASSERT_FALSE(in.stream->endOfFile) << where << " sample " << i;
        }
        double value = 99;
        EXPECT_EQ(readSample(value, e.bits, e.tag, *in.stream), 0) << where;
        EXPECT_EQ(value, 0) << where;
        EXPECT_TRUE(in.stream->endOfFile) << where;
        // Asks again after the end: leftover bytes must not turn up late, and resetting to 99
        // shows that the 0 is stored anew.
        value = 99;
        EXPECT_EQ(readSample(value, e.bits, e.tag, *in.stream), 0) << where;
        EXPECT_EQ(value, 0) << where;
    }
}

// A buffered write that fails is remembered: the codec's later writes report 0 and the flush
// reports the failure.
TEST(WriteSample, FailedWriteIsRecorded)
{
    // This Linux device opens normally but refuses written data as if the disk were full.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    auto out = std::make_unique<OutputStream>();
    attachOutput(*out, full);
    int last = 1;
    // Early writes succeed because they only reach the buffer. The 80000 bytes must exceed its
    // size, or the loop would end with last still 1.
    for (int i = 0; i < 40000 && last == 1; ++i) last = writeSample(1000, 16, 1, *out);
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(flushOutput(*out));
    std::fclose(full);
}

}  // namespace
