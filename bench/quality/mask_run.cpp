// A small front end of the mask engine for the quality bench: reads a stereo WAVE file and
// writes the karaoke output, the vocal stem, or both, in the input's format. Integer samples
// are rounded to the nearest value, then clipped. Existing files are never overwritten.
// Usage: zolt-mask-run [--strength S] [--exponent B] [--width DEGREES] [--low HZ] [--high HZ]
//                      [--centre likeness|gentle|phase] IN.wav KARAOKE.wav|- [VOCALS.wav]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/frame_sink.h"
#include "core/sample_codec.h"
#include "core/sample_stream.h"
#include "core/wave_container.h"
#include "mask/mask_engine.h"

namespace {

// One output file and all that writeFrames needs to fill it; the sink carries a plain pointer to
// it as its context, so it must outlive the engine. The scratch array alone takes 2 * 8192 * 8 =
// 131072 bytes, which is why main keeps these objects on the heap. The frame count is what
// closeOut later turns into the data size.
struct WaveOut {
    std::FILE* file = nullptr;
    std::unique_ptr<OutputStream> stream;
    SampleEncoding encoding = SampleEncoding::none;
    std::uint64_t frames = 0;
    double rounded[2 * 8192];
};

// The callback behind both sinks: takes count interleaved stereo frames, that is 2 * count
// doubles, and cuts them into parts that fit the fixed buffers. 20000 frames go out as 8192, 8192
// and 3616.
void writeFrames(void* context, const double* frames, std::size_t count)
{
    WaveOut& w = *static_cast<WaveOut*>(context);
    const bool integer = w.encoding != SampleEncoding::float32;
    const std::size_t bytes = sampleBytes(w.encoding);
    while (count > 0) {
        const std::size_t part = count < 8192 ? count : 8192;
        // Round to nearest (ties to even) by the 2^52 + 2^51 trick: exact for every value
        // below 2^51, which covers all that is not clipped anyway.
        const double magic = 6755399441055744.0;
        for (std::size_t i = 0; i < 2 * part; ++i) {
            const double v = frames[i];
            // The sum lies where neighbouring doubles are 1 apart, so the fraction is lost in the
            // addition: 2.5 gives 2 and 3.5 gives 4. Float output keeps its fractions, and a NaN
            // fails the comparison and passes unchanged. A build that lets the compiler reorder
            // floating-point sums could cancel the two steps and lose the rounding.
            w.rounded[i] = integer && std::fabs(v) < 2251799813685248.0 ? (v + magic) - magic : v;
        }
        // Room for the widest encodings, four bytes a sample.
        unsigned char encoded[2 * 8192 * 4];
        switch (w.encoding) {
        case SampleEncoding::pcm8: encodeSamples<SampleEncoding::pcm8>(w.rounded, 2 * part, encoded); break;
        case SampleEncoding::pcm16: encodeSamples<SampleEncoding::pcm16>(w.rounded, 2 * part, encoded); break;
        case SampleEncoding::pcm24: encodeSamples<SampleEncoding::pcm24>(w.rounded, 2 * part, encoded); break;
        case SampleEncoding::pcm32: encodeSamples<SampleEncoding::pcm32>(w.rounded, 2 * part, encoded); break;
        case SampleEncoding::float32: encodeSamples<SampleEncoding::float32>(w.rounded, 2 * part, encoded); break;
        case SampleEncoding::none: break;
        }
        writeBytes(*w.stream, encoded, 2 * part * bytes);
        w.frames += part;
        frames += 2 * part;
        count -= part;
    }
}

bool openOut(WaveOut& w, const char* name, const WaveFormat& format)
{
    // The x makes fopen fail when the name exists, which is how an existing file is kept from
    // being overwritten.
    w.file = std::fopen(name, "wbx");
    if (!w.file) {
        std::fprintf(stderr, "zolt-mask-run: cannot create %s (it may exist already)\n", name);
        return false;
    }
    w.stream = std::make_unique<OutputStream>();
    attachOutput(*w.stream, w.file);
    w.encoding = sampleEncoding(format.bitsPerSample, format.formatTag);
    // The length is not known yet; closeOut fills in the sizes once the frames have been counted.
    writeWaveHeader(*w.stream, format);
    return true;
}

// Call it once the engine has delivered its last frame, because the size comes from the running
// count: 1000 frames of 16-bit stereo make 4000 bytes. The sizes are patched before the flush, and
// fclose stands first in the return so that the file is closed even when the flush failed.
bool closeOut(WaveOut& w, const WaveFormat& format)
{
    patchSizes(*w.stream, std::uint32_t(w.frames * format.blockAlign));
    const bool ok = flushOutput(*w.stream);
    return std::fclose(w.file) == 0 && ok;
}

// The encoding is a template argument, so it is chosen once for the file in main and not again for
// each sample.
template <SampleEncoding E>
void readAll(InputStream& in, std::uint32_t frames, MaskEngine& engine)
{
    double block[2 * 4096];
    std::uint32_t done = 0;
    while (done < frames) {
        std::size_t count = 0;
        while (count < 4096 && done < frames) {
            // A frame counts only when both its samples were read, so half a frame at the end is
            // dropped. Lowering frames to done also ends the outer loop, after the frames already
            // in the block have gone to the engine. If the very first read of a block fails, that
            // last call passes a count of 0.
            if (!readSampleAs<E>(block[2 * count], in) || !readSampleAs<E>(block[2 * count + 1], in)) {
                frames = done;  // a data chunk that claims more than the file holds
                break;
            }
            ++count;
            ++done;
        }
        maskConsume(engine, block, count);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    MaskSettings settings;
    int at = 1;
    // Options come in pairs of name and value, and two dashes are required so that a lone - still
    // counts as the karaoke name. With --strength 0.8 IN OUT, argc is 5 and at moves from 1 to 3,
    // which leaves the two names. An option not known stops the loop where it stands.
    for (; at + 1 < argc && argv[at][0] == '-' && argv[at][1] == '-'; at += 2) {
        const float value = std::strtof(argv[at + 1], nullptr);
        if (!std::strcmp(argv[at], "--strength")) settings.strength = value;
        else if (!std::strcmp(argv[at], "--exponent")) settings.exponent = value;
        else if (!std::strcmp(argv[at], "--width")) settings.widthDegrees = value;
        else if (!std::strcmp(argv[at], "--low")) settings.lowHz = value;
        else if (!std::strcmp(argv[at], "--high")) settings.highHz = value;
        else if (!std::strcmp(argv[at], "--centre") && !std::strcmp(argv[at + 1], "likeness"))
            settings.centreTest = MaskCentreTest::likeness;
        else if (!std::strcmp(argv[at], "--centre") && !std::strcmp(argv[at + 1], "gentle"))
            settings.centreTest = MaskCentreTest::gentle;
        else if (!std::strcmp(argv[at], "--centre") && !std::strcmp(argv[at + 1], "phase"))
            settings.centreTest = MaskCentreTest::phase;
        else break;
    }
    if (argc - at != 2 && argc - at != 3) {
        std::fprintf(stderr, "usage: zolt-mask-run [--strength S] [--exponent B] [--width DEGREES] "
                             "[--low HZ] [--high HZ] [--centre likeness|gentle|phase] IN.wav KARAOKE.wav|- [VOCALS.wav]\n");
        return 2;
    }
    std::FILE* inFile = std::fopen(argv[at], "rb");
    if (!inFile) {
        std::fprintf(stderr, "zolt-mask-run: cannot open %s\n", argv[at]);
        return 1;
    }
    WaveFormat format;
    std::uint32_t dataSize = 0;
    // The header is read before any output is opened, so an input that is refused leaves no new
    // files behind.
    if (readWaveHeader(inFile, format, dataSize) != headerOk) {
        std::fprintf(stderr, "zolt-mask-run: %s is not a stereo WAVE file this runner reads\n", argv[at]);
        return 1;
    }
    auto karaoke = std::make_unique<WaveOut>();
    auto vocals = std::make_unique<WaveOut>();
    const bool wantKaraoke = std::strcmp(argv[at + 1], "-") != 0;
    const bool wantVocals = argc - at == 3;
    if ((wantKaraoke && !openOut(*karaoke, argv[at + 1], format)) ||
        (wantVocals && !openOut(*vocals, argv[at + 2], format)))
        return 1;
    FrameSink karaokeSink, vocalsSink;
    karaokeSink.context = karaoke.get();
    karaokeSink.writeFrames = writeFrames;
    vocalsSink.context = vocals.get();
    vocalsSink.writeFrames = writeFrames;
    // An output that is not wanted gets a null sink, and its WaveOut stays unopened.
    MaskEngine* engine = createMaskEngine(format.sampleRate, settings, wantKaraoke ? &karaokeSink : nullptr,
                                          wantVocals ? &vocalsSink : nullptr);
    if (!engine) {
        std::fprintf(stderr, "zolt-mask-run: out of memory\n");
        return 1;
    }
    auto input = std::make_unique<InputStream>();
    attachInput(*input, inFile);
    // The division drops an incomplete last frame: 4003 bytes at 4 bytes a frame give 1000 frames.
    const std::uint32_t frames = dataSize / format.blockAlign;
    switch (sampleEncoding(format.bitsPerSample, format.formatTag)) {
    case SampleEncoding::pcm8: readAll<SampleEncoding::pcm8>(*input, frames, *engine); break;
    case SampleEncoding::pcm16: readAll<SampleEncoding::pcm16>(*input, frames, *engine); break;
    case SampleEncoding::pcm24: readAll<SampleEncoding::pcm24>(*input, frames, *engine); break;
    case SampleEncoding::pcm32: readAll<SampleEncoding::pcm32>(*input, frames, *engine); break;
    case SampleEncoding::float32: readAll<SampleEncoding::float32>(*input, frames, *engine); break;
    case SampleEncoding::none: break;
    }
    // Must come before closeOut, so that frames the engine still hands to the sinks here are in
    // the count and in the file.
    maskFinish(*engine);
    destroyMaskEngine(engine);
    std::fclose(inFile);
    bool ok = true;
    // closeOut stands left of the && so that the second file is completed even when the first one
    // failed.
    if (wantKaraoke) ok = closeOut(*karaoke, format) && ok;
    if (wantVocals) ok = closeOut(*vocals, format) && ok;
    return ok ? 0 : 1;
}
