// Writes the seed corpus of the fuzz targets: valid and broken WAVE headers of every kind
// (all five encodings, extensible fmt chunks good and bad, short and long fmt bodies, chunks
// to pass over, odd and huge sizes, data sizes that lie, files cut at every header byte).
//
// Usage: zolt-make-corpus DIR [--option-byte]
// With --option-byte each file is preceded by the byte that driver_fuzz reads as its choice
// of numeric arguments (cycling through all of them).

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as WAVE stores its numbers, whatever the host's byte order. Bits above 16 are
// dropped, so 0xFFFE becomes FE FF.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Copies exactly four characters without a terminator, so a shorter id must carry its own padding,
// as "fmt " does.
void putId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// The size is written as given and never compared with the body, which is how the seeds get
// headers that lie. No pad byte is added after an odd body either; a caller that wants one puts it
// into the body.
void putChunk(Bytes& b, const char* id, std::uint32_t size, const Bytes& body)
{
    putId(b, id);
    put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
}

// The seeds fill this by position: tag, channels, rate, bits, blockAlign. Nothing derives
// blockAlign from the other fields, so a seed can make it disagree with them.
struct Format {
    std::uint32_t tag = 1, channels = 2, rate = 44100, bits = 16, blockAlign = 4;
};

Bytes fmtBody(const Format& f)
{
    Bytes b;
    put16(b, f.tag);
    put16(b, f.channels);
    put32(b, f.rate);
    // The product wraps modulo 2^32: a rate of 0x80000000 with a block of 4 gives a byte rate of
    // 0.
    put32(b, f.rate * f.blockAlign);
    put16(b, f.blockAlign);
    put16(b, f.bits);
    return b;
}

const std::uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The 24 bytes after the first 16 of an extensible body: cbSize 22, valid bits, channel mask,
// sub-format GUID.
Bytes extension(std::uint32_t subFormat, std::uint32_t validBits, bool goodGuid = true)
{
    Bytes b;
    put16(b, 22);
    put16(b, validBits);
    put32(b, 3);
    put16(b, subFormat);
    b.insert(b.end(), guidTail, guidTail + 14);
    // Only the last byte changes, 0x71 to 0x8E, so the format code stays valid and the GUID's tail
    // is the sole reason to refuse it.
    if (!goodGuid) b.back() ^= 0xFF;
    return b;
}

// Sample bytes for frames of the given format: a ramp through the whole range, with the
// extremes, zero and, for float, the special values among them.
Bytes samples(const Format& f, int frames)
{
    Bytes b;
    int bytes = int(f.bits / 8);
    // Counts single samples, with the channels interleaved: 64 stereo frames make 128 rounds.
    for (int i = 0; i < frames * int(f.channels); ++i) {
        if (f.tag == 3 && bytes == 4) {
            static const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e30f, -3.4e38f,
                                             std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(),
                                             std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::denorm_min(), 32767.5f, -0.5f};
            // Every third sample is a special value, so 36 samples go once through all twelve; i =
            // 3 takes index 1, the negative zero. The sine between them stays within 0.8 of zero.
            float v = i % 3 == 0 ? specials[(i / 3) % 12] : float(std::sin(i * 0.3) * 0.8);
            std::uint32_t u;
            // Copies the bit pattern rather than converting the value, so NaN, the infinities and
            // negative zero reach the file unchanged.
            std::memcpy(&u, &v, 4);
            put32(b, u);
        } else {
            // Wraps modulo 2^32, and depends only on i, so each run writes the same bytes.
            std::uint32_t v = std::uint32_t(i) * 0x9E3779B9u;
            if (i % 7 == 0) v = 0;
            if (i % 7 == 1) v = 0xFFFFFFFFu;
            if (i % 7 == 2) v = 0x80000000u >> (32 - 8 * bytes);
            for (int k = 0; k < bytes; ++k) b.push_back(std::uint8_t(v >> (8 * k)));
        }
    }
    return b;
}

// A whole file: RIFF header, fmt chunk (size and body as given), other chunks, data chunk.
Bytes wave(const Bytes& fmt, std::uint32_t fmtSize, const Bytes& between, std::uint32_t dataSize,
           const Bytes& data)
{
    Bytes b;
    putId(b, "RIFF");
    // Adds up the bytes really present after this field, not the sizes the chunks claim. Four
    // frames of 16-bit stereo give 4 + 8 + 16 + 0 + 8 + 16 = 52, in a file of 60 bytes.
    put32(b, std::uint32_t(4 + 8 + fmt.size() + between.size() + 8 + data.size()));
    putId(b, "WAVE");
    putChunk(b, "fmt ", fmtSize, fmt);
    b.insert(b.end(), between.begin(), between.end());
    putChunk(b, "data", dataSize, data);
    return b;
}

// The chunk sizes are true here, so whatever a reader objects to comes from the fields of f.
Bytes plain(const Format& f, int frames)
{
    Bytes data = samples(f, frames);
    return wave(fmtBody(f), 16, {}, std::uint32_t(data.size()), data);
}

// Takes its first argument by value and extends that copy, so calls can be nested and the caller's
// vectors stay as they were.
Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Seed {
    std::string name;
    Bytes bytes;
};

// The order matters: main numbers the files by position and derives the option byte from the same
// index, so a seed inserted in the middle renames all later files and shifts their options.
std::vector<Seed> seeds()
{
    std::vector<Seed> s;
    const Format pcm8{1, 2, 8000, 8, 2}, pcm16{1, 2, 44100, 16, 4}, pcm24{1, 2, 48000, 24, 6},
        pcm32{1, 2, 96000, 32, 8}, float32{3, 2, 44100, 32, 8};
    s.push_back({"pcm8", plain(pcm8, 64)});
    s.push_back({"pcm16", plain(pcm16, 64)});
    s.push_back({"pcm24", plain(pcm24, 64)});
    s.push_back({"pcm32", plain(pcm32, 64)});
    s.push_back({"float32", plain(float32, 64)});
    s.push_back({"pcm16-long", plain(pcm16, 1000)});
    s.push_back({"pcm8-long", plain(pcm8, 2000)});
    // Two is the lowest sample rate that the model in header_fuzz.cpp accepts; rate0 and rate1
    // below fall on the other side.
    s.push_back({"pcm16-rate2", plain(Format{1, 2, 2, 16, 4}, 16)});
    s.push_back({"pcm16-rate-2^31", plain(Format{1, 2, 0x80000000u, 16, 4}, 16)});
    s.push_back({"pcm16-rate-max", plain(Format{1, 2, 0xFFFFFFFFu, 16, 4}, 16)});

    // Extensible fmt bodies: accepted (PCM and float), wrong GUID, other sub-format, short, long.
    auto extensible = [&](const Format& f, const Bytes& ext, std::uint32_t fmtSize, const Bytes& tail = {}) {
        Format e = f;
        e.tag = 0xFFFE;
        Bytes body = join(join(fmtBody(e), ext), tail);
        // Uses f, not e: samples looks for tag 3 to write floats, and with 0xFFFE it would write
        // integers.
        Bytes data = samples(f, 32);
        return wave(body, fmtSize, {}, std::uint32_t(data.size()), data);
    };
    s.push_back({"ext-pcm24", extensible(pcm24, extension(1, 24), 40)});
    s.push_back({"ext-pcm16", extensible(pcm16, extension(1, 16), 40)});
    s.push_back({"ext-pcm32", extensible(pcm32, extension(1, 32), 40)});
    s.push_back({"ext-float32", extensible(float32, extension(3, 32), 40)});
    s.push_back({"ext-bad-guid", extensible(pcm16, extension(1, 16, false), 40)});
    // The GUID's tail is right but code 2 is neither PCM nor float, so the header model keeps the
    // tag 0xFFFE and refuses it.
    s.push_back({"ext-subformat2", extensible(pcm16, extension(2, 16), 40)});
    s.push_back({"ext-float16", extensible(Format{3, 2, 44100, 16, 4}, extension(3, 16), 40)});
    // 16 + 23 = 39 bytes, one less than the 40 from which the header model looks at the extension
    // at all.
    Bytes cutExtension = extension(1, 16);
    cutExtension.pop_back();
    s.push_back({"ext-short39", extensible(pcm16, cutExtension, 39)});
    s.push_back({"ext-size18", extensible(pcm16, Bytes{0, 0}, 18)});
    s.push_back({"ext-size48", extensible(pcm16, extension(1, 16), 48, Bytes(8, 0x55))});
    s.push_back({"ext-size-huge", extensible(pcm16, extension(1, 16), 0xFFFFFFF0u)});

    // fmt bodies longer, shorter and odder than 16 bytes.
    {
        // 16 frames of 4 bytes are 64 bytes, the data size written out as 64 in the seeds of this
        // block and the next.
        Bytes data = samples(pcm16, 16);
        s.push_back({"fmt18", wave(join(fmtBody(pcm16), Bytes{0, 0}), 18, {}, 64, data)});
        s.push_back({"fmt17-odd", wave(join(fmtBody(pcm16), Bytes{0}), 17, {}, 64, data)});
        Bytes short14 = fmtBody(pcm16);
        // Drops the bits-per-sample field. A reader that always takes 16 bytes gets the "da" of
        // the following "data" in its place and must then step back by two.
        short14.resize(14);
        s.push_back({"fmt14", wave(short14, 14, {}, 64, data)});
        s.push_back({"fmt0", wave({}, 0, {}, 64, data)});
        // Stepping back over the 16 bytes read puts the chunk walk on the fmt body itself: tag and
        // channels pass for an id and the rate, 44100, for a chunk size that leads past the end.
        s.push_back({"fmt0-with-body", wave(fmtBody(pcm16), 0, {}, 64, data)});
        s.push_back({"fmt-beyond-end", wave(fmtBody(pcm16), 5000, {}, 64, data)});
        s.push_back({"fmt-size-max", wave(fmtBody(pcm16), 0xFFFFFFFFu, {}, 64, data)});
    }

    // Chunks to pass over before the data chunk, of even, odd, zero and huge sizes.
    {
        Bytes data = samples(pcm16, 16);
        Bytes list;
        putChunk(list, "LIST", 26, Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 14, 0, 0, 0,
                                         'T', 'e', 's', 't', ' ', 's', 'o', 'n', 'g', ' ', 'x', 0});
        // The literal above holds 24 bytes; two zeros bring the body to the declared 26 and the
        // text inside to its own declared 14.
        list.resize(list.size() + 2, 0);
        Bytes fact;
        putChunk(fact, "fact", 4, Bytes{16, 0, 0, 0});
        Bytes oddPadded;
        // Size 3 with a fourth byte as padding. The header model moves on by the size alone, so it
        // lands on the pad byte and does not see the "data" id that starts one byte later.
        putChunk(oddPadded, "junk", 3, Bytes{1, 2, 3, 0});
        Bytes oddUnpadded;
        putChunk(oddUnpadded, "junk", 3, Bytes{1, 2, 3});
        Bytes empty;
        putChunk(empty, "zero", 0, {});
        Bytes huge;
        // Only the eight header bytes are written, and the real data chunk follows at once. The
        // size has its top bit set, so it would turn negative in a signed 32-bit variable.
        putChunk(huge, "huge", 0x80000000u, {});
        Bytes hugest;
        putChunk(hugest, "huge", 0xFFFFFFFFu, {});
        s.push_back({"list-fact", wave(fmtBody(pcm16), 16, join(list, fact), 64, data)});
        s.push_back({"odd-padded", wave(fmtBody(pcm16), 16, oddPadded, 64, data)});
        s.push_back({"odd-unpadded", wave(fmtBody(pcm16), 16, oddUnpadded, 64, data)});
        s.push_back({"zero-chunks", wave(fmtBody(pcm16), 16, join(join(empty, empty), empty), 64, data)});
        s.push_back({"chunk-2^31", wave(fmtBody(pcm16), 16, huge, 64, data)});
        s.push_back({"chunk-max", wave(fmtBody(pcm16), 16, hugest, 64, data)});
        // Assembled by hand because wave always puts the fmt chunk directly after "WAVE"; the
        // header model expects it there and answers headerNoFmt.
        Bytes before;
        putId(before, "RIFF");
        put32(before, 0);
        putId(before, "WAVE");
        putChunk(before, "LIST", 4, Bytes{'I', 'N', 'F', 'O'});
        putChunk(before, "fmt ", 16, fmtBody(pcm16));
        putChunk(before, "data", 64, data);
        s.push_back({"chunk-before-fmt", before});
        // By hand again, since wave always ends with a data chunk.
        Bytes noData;
        putId(noData, "RIFF");
        put32(noData, 0);
        putId(noData, "WAVE");
        putChunk(noData, "fmt ", 16, fmtBody(pcm16));
        putChunk(noData, "LIST", 4, Bytes{'I', 'N', 'F', 'O'});
        s.push_back({"no-data", noData});
        Bytes twoData = wave(fmtBody(pcm16), 16, {}, 16, samples(pcm16, 4));
        // Appended after wave has computed the RIFF size, so this chunk lies beyond the size the
        // header states.
        putChunk(twoData, "data", 16, samples(pcm16, 4));
        s.push_back({"two-data", twoData});
    }

    // Data sizes that do not match the data.
    {
        Bytes data = samples(pcm16, 16);
        s.push_back({"data0", wave(fmtBody(pcm16), 16, {}, 0, data)});
        s.push_back({"data1", wave(fmtBody(pcm16), 16, {}, 1, data)});
        s.push_back({"data3", wave(fmtBody(pcm16), 16, {}, 3, Bytes(data.begin(), data.begin() + 3))});
        // 62 bytes are 15 frames of 4 and half of another.
        s.push_back({"data-partial-frame", wave(fmtBody(pcm16), 16, {}, 62, data)});
        s.push_back({"data-longer-than-file", wave(fmtBody(pcm16), 16, {}, 6400, data)});
        s.push_back({"data-max", wave(fmtBody(pcm16), 16, {}, 0xFFFFFFFFu, data)});
        s.push_back({"data-cut-in-sample", wave(fmtBody(pcm24), 16, {}, 600, samples(pcm24, 7))});
        Bytes cutMid = plain(pcm24, 8);
        // Eight frames are 48 bytes; the 44 left are seven frames and two bytes, so the file ends
        // inside a three-byte sample while the header still says 48.
        cutMid.resize(cutMid.size() - 4);
        s.push_back({"pcm24-cut", cutMid});
    }

    // Formats the checks refuse, each at its own test.
    {
        // The block size fits the channel count here and in the next seed, so the channel test
        // alone refuses them.
        s.push_back({"mono", plain(Format{1, 1, 44100, 16, 2}, 16)});
        s.push_back({"six-channels", plain(Format{1, 6, 44100, 16, 12}, 16)});
        s.push_back({"bits12", plain(Format{1, 2, 44100, 12, 4}, 16)});
        s.push_back({"bits0", plain(Format{1, 2, 44100, 0, 0}, 16)});
        s.push_back({"float8", plain(Format{3, 2, 44100, 8, 2}, 16)});
        s.push_back({"float16", plain(Format{3, 2, 44100, 16, 4}, 16)});
        s.push_back({"float24", plain(Format{3, 2, 44100, 24, 6}, 16)});
        s.push_back({"float64", plain(Format{3, 2, 44100, 64, 16}, 16)});
        // 16 bits in two channels need 16 / 8 * 2 = 4 bytes per frame, which neither 2 nor 0
        // matches.
        s.push_back({"align2", plain(Format{1, 2, 44100, 16, 2}, 16)});
        s.push_back({"align0", plain(Format{1, 2, 44100, 16, 0}, 16)});
        s.push_back({"rate0", plain(Format{1, 2, 0, 16, 4}, 16)});
        s.push_back({"rate1", plain(Format{1, 2, 1, 16, 4}, 16)});
        s.push_back({"tag2", plain(Format{2, 2, 44100, 16, 4}, 16)});
        s.push_back({"tag0", plain(Format{0, 2, 44100, 16, 4}, 16)});
        Bytes rifx = plain(pcm16, 8);
        std::memcpy(rifx.data(), "RIFX", 4);
        s.push_back({"rifx", rifx});
        Bytes wavx = plain(pcm16, 8);
        std::memcpy(wavx.data() + 8, "WAVX", 4);
        s.push_back({"wavx", wavx});
        Bytes riffSize = plain(pcm16, 8);
        // Overwrites the RIFF size at offset 4. The header model never looks at that field, so it
        // still accepts the file.
        std::memset(riffSize.data() + 4, 0xFF, 4);
        s.push_back({"riff-size-wrong", riffSize});
    }

    // A valid header cut at every length.
    Bytes whole = plain(pcm16, 4);
    // The file has 44 header bytes and 16 of data: cut0 is empty, cut43 lacks the last byte of the
    // data size, and from cut44 on the header is whole but the samples fall short.
    for (std::size_t n = 0; n < whole.size(); ++n)
        s.push_back({"cut" + std::to_string(n), Bytes(whole.begin(), whole.begin() + long(n))});
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [--option-byte]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    bool optionByte = argc > 2 && std::strcmp(argv[2], "--option-byte") == 0;
    // The result is not looked at: an existing directory is fine, and one that could not be made
    // shows up when the first file is opened.
    mkdir(dir.c_str(), 0777);
    int index = 0;
    for (const Seed& seed : seeds()) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%03d-", index);
        std::string path = dir + "/" + prefix + seed.name + ".wav";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        // A raw byte from 0 to 7, not a digit; seed 9 gets 1.
        if (optionByte) std::fputc(index % 8, f);
        std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f);
        // Buffered bytes may be written only at this point, so a full disk can first show up as a
        // failed close.
        if (std::fclose(f) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        ++index;
    }
    std::printf("%d seeds in %s\n", index, dir.c_str());
    return 0;
}
