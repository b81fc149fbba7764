// The frequency-domain remover: intake, blocks of 8192 output frames after 32768 input frames,
// the drain of finish, header patches; driven through its table, and end to end through
// zolt-spectral.

#include "spectral/spectral_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/biquad.h"
#include "core/sample_stream.h"
#include "core/wave_container.h"
#include "core/wave_sink.h"
#include "tests/test_support.h"

namespace {

constexpr std::uint32_t frameLength = 32768;
constexpr std::uint32_t hop = 8192;
constexpr std::uint32_t fadeIn = 24576;  // output frames before four analysis frames cover one

WaveFormat makeFormat(std::uint16_t formatTag, std::uint16_t bits, std::uint32_t rate = 44100)
{
    WaveFormat f;
    f.formatTag = formatTag;
    f.channels = 2;
    f.sampleRate = rate;
    f.blockAlign = std::uint16_t(bits / 8 * 2);
    f.byteRate = rate * f.blockAlign;
    f.bitsPerSample = bits;
    return f;
}

// One run of the engine through its table, onto a temporary file that starts with the header
// the driver would have written.
class EngineRun {
public:
    explicit EngineRun(const WaveFormat& format, float lowpass = 200, float highpass = 8000)
        : format_(format), out_(std::make_unique<OutputStream>())
    {
        file_ = std::tmpfile();
        attachOutput(*out_, file_);
        writeWaveHeader(*out_, format_);
        RunSettings settings;
        settings.lowpass = lowpass;
        settings.highpass = highpass;
        sink_ = attachWaveSink(wave_, *out_, format_);
        spectralEngine.prepare(format_.sampleRate, sink_, settings);
    }
    ~EngineRun() { std::fclose(file_); }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    void frame(double left, double right) { spectralEngine.consumeFrame(left, right); }
    void frames(const double* frames, std::size_t count) { spectralEngine.consumeFrames(frames, count); }
    void finish() { spectralEngine.finish(); }
    // Hands every queued byte to the file, as the driver's final patch and close would.
    void flush() { flushOutput(*out_); }

    // What the file itself holds right now; nothing queued is pushed out first.
    long bytesInFile() const
    {
        struct stat info;
        return fstat(fileno(file_), &info) == 0 ? long(info.st_size) : -1;
    }
    std::string fileBytes() const
    {
        std::string bytes(std::size_t(std::max(0L, bytesInFile())), '\0');
        ssize_t got = pread(fileno(file_), bytes.data(), bytes.size(), 0);
        bytes.resize(std::size_t(std::max<ssize_t>(got, 0)));
        return bytes;
    }
    std::uint32_t declaredData() const { return header32(40); }
    std::uint32_t declaredRiff() const { return header32(4); }

private:
    std::uint32_t header32(long offset) const
    {
        unsigned char b[4] = {0, 0, 0, 0};
        if (pread(fileno(file_), b, 4, offset) != 4) return 0xFFFFFFFF;
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }

    WaveFormat format_;
    std::unique_ptr<OutputStream> out_;
    WaveSink wave_;
    FrameSink sink_;
    std::FILE* file_ = nullptr;
};

// The bytes of one sample as the codec writes them: clip tests, then the conversion of its
// encoding (8 and 24-bit after an offset, 16 and 32-bit truncated toward zero).
std::string encode(double v, const WaveFormat& f)
{
    return expectedSampleBytes(v, f.bitsPerSample, f.formatTag);
}

std::vector<float> floatSamples(const std::string& bytes, std::size_t from)
{
    std::vector<float> v((bytes.size() - from) / 4);
    std::memcpy(v.data(), bytes.data() + from, v.size() * 4);
    return v;
}

// Interleaved sample frames whose right channel is the exact negative of the left.
std::vector<double> exactNegatives(std::size_t frames, double largest, unsigned seed, bool integers)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-largest, largest);
    std::vector<double> v;
    for (std::size_t i = 0; i < frames; ++i) {
        double x = integers ? std::round(value(random)) : value(random);
        v.push_back(x);
        v.push_back(-x);
    }
    return v;
}

// ---------------------------------------------------------------------------------------------

struct CountCase {
    std::uint32_t frames;         // N, sample frames handed over
    std::uint32_t intakeBlocks;   // blocks run by consumeFrame
    std::uint32_t written;        // sample frames in the output
};

class FrameCount : public testing::TestWithParam<CountCase> {};

// Exact negatives pass unchanged, so the output also shows that output frame n is input frame n.
TEST_P(FrameCount, WritesTheTableNumberOfFramesUnderTheBlockSizes)
{
    const CountCase& c = GetParam();
    WaveFormat f = makeFormat(formatPcm, 16);
    std::vector<double> input = exactNegatives(c.frames, 32767, 3, true);
    EngineRun run(f);
    for (std::uint32_t i = 0; i < c.frames; ++i) run.frame(input[2 * i], input[2 * i + 1]);

    // Between blocks the header declares exactly the full blocks, and the file holds them.
    std::uint32_t intakeBytes = c.intakeBlocks * hop * 4;
    if (c.intakeBlocks > 0) {
        EXPECT_EQ(run.bytesInFile(), long(44 + intakeBytes));
    } else {
        run.flush();  // before any block the header may still be queued
    }
    EXPECT_EQ(run.declaredData(), intakeBytes);
    EXPECT_EQ(run.declaredRiff(), intakeBytes + 36);

    run.finish();
    // finish patches after each of its three blocks, never after the partial one; the driver's
    // final patch would follow.
    std::uint32_t patched = (c.intakeBlocks + 3) * hop * 4;
    EXPECT_EQ(run.declaredData(), patched);
    EXPECT_EQ(run.declaredRiff(), patched + 36);

    run.flush();
    std::string bytes = run.fileBytes();
    ASSERT_EQ(bytes.size(), 44 + std::size_t(c.written) * 4);
    int mismatches = 0;
    for (std::uint32_t i = 0; i < c.written; ++i) {
        std::string expected = i < c.frames ? encode(input[2 * i], f) + encode(input[2 * i + 1], f)
                                            : std::string(4, '\0');
        if (bytes.compare(44 + 4 * i, 4, expected) != 0) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Spectral, FrameCount,
    testing::Values(CountCase{0, 0, 24576}, CountCase{1000, 0, 24576}, CountCase{24576, 0, 24576},
                    CountCase{30000, 0, 30000}, CountCase{32768, 1, 32768}, CountCase{32769, 1, 32769},
                    CountCase{40000, 1, 40000}, CountCase{49152, 3, 49152}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::to_string(info.param.frames) + "Frames"; });

TEST(SpectralEngine, FirstOutputAppearsExactlyAtThe32768thFrame)
{
    WaveFormat f = makeFormat(formatPcm, 16);
    std::vector<double> input = exactNegatives(2 * frameLength, 20000, 9, true);
    EngineRun run(f);
    for (std::uint32_t i = 0; i + 1 < frameLength; ++i) run.frame(input[2 * i], input[2 * i + 1]);
    // Nothing but the header is waiting anywhere.
    run.flush();
    EXPECT_EQ(run.bytesInFile(), 44);
    EXPECT_EQ(run.declaredData(), 0u);
    EXPECT_EQ(run.declaredRiff(), 36u);

    // The 32768th frame runs the first block: 8192 frames and the header that declares them
    // reach the file at once.
    run.frame(input[2 * (frameLength - 1)], input[2 * frameLength - 1]);
    EXPECT_EQ(run.bytesInFile(), 44 + 32768);
    EXPECT_EQ(run.declaredData(), 32768u);
    EXPECT_EQ(run.declaredRiff(), 32804u);
    std::string bytes = run.fileBytes();
    int mismatches = 0;
    for (std::uint32_t i = 0; i < hop; ++i)
        if (bytes.compare(44 + 4 * i, 4, encode(input[2 * i], f) + encode(input[2 * i + 1], f)) != 0)
            ++mismatches;
    EXPECT_EQ(mismatches, 0);

    // Then one block per 8192 frames, and nothing in between.
    for (std::uint32_t i = frameLength; i + 1 < frameLength + hop; ++i) run.frame(input[2 * i], input[2 * i + 1]);
    run.flush();
    EXPECT_EQ(run.bytesInFile(), 44 + 32768);
    EXPECT_EQ(run.declaredData(), 32768u);
    std::uint32_t last = frameLength + hop - 1;
    run.frame(input[2 * last], input[2 * last + 1]);
    EXPECT_EQ(run.bytesInFile(), 44 + 65536);
    EXPECT_EQ(run.declaredData(), 65536u);
    EXPECT_EQ(run.declaredRiff(), 65572u);
}

TEST(SpectralEngine, PrintsNothing)
{
    StdoutCapture capture;
    {
        EngineRun run(makeFormat(formatPcm, 16));
        for (int i = 0; i < 100; ++i) run.frame(i, -i);
        run.finish();
        run.flush();
    }
    EXPECT_EQ(capture.stop(), "");
}

struct EncodingCase {
    const char* name;
    std::uint16_t formatTag;
    std::uint16_t bits;
    double largest;     // the largest magnitude drawn
    bool integers;
    std::vector<double> special;  // left values placed at the start and at the very end
};

class ExactNegatives : public testing::TestWithParam<EncodingCase> {};

// Left and right are exact negatives, so the two spectra are too and no bin has a common part:
// every output sample is its input sample after the rounding to single precision, the codec
// limiting what that rounding pushed out of range. 40000 frames end with a partial block.
TEST_P(ExactNegatives, ComeOutUnchanged)
{
    const EncodingCase& c = GetParam();
    WaveFormat f = makeFormat(c.formatTag, c.bits);
    const std::uint32_t frames = 40000;
    std::vector<double> input = exactNegatives(frames, c.largest, 17, c.integers);
    for (std::size_t k = 0; k < c.special.size(); ++k) {
        std::size_t head = 2 * k, tail = 2 * (frames - 1 - k);
        input[head] = c.special[k];
        input[head + 1] = -c.special[k];
        input[tail] = c.special[k];
        input[tail + 1] = -c.special[k];
    }
    EngineRun run(f);
    for (std::uint32_t i = 0; i < frames; ++i) run.frame(input[2 * i], input[2 * i + 1]);
    run.finish();
    run.flush();
    std::string bytes = run.fileBytes();
    const std::size_t sampleBytes = c.bits / 8;
    ASSERT_EQ(bytes.size(), 44 + std::size_t(frames) * 2 * sampleBytes);
    int mismatches = 0;
    std::size_t firstMismatch = 0;
    for (std::size_t s = 0; s < 2 * std::size_t(frames); ++s) {
        std::string expected = encode(double(float(input[s])), f);
        if (bytes.compare(44 + s * sampleBytes, sampleBytes, expected) != 0 && mismatches++ == 0)
            firstMismatch = s;
    }
    EXPECT_EQ(mismatches, 0) << "first at sample " << firstMismatch << " (frame " << firstMismatch / 2
                             << "), input " << input[firstMismatch];
}

INSTANTIATE_TEST_SUITE_P(
    Spectral, ExactNegatives,
    testing::Values(
        EncodingCase{"Pcm8", formatPcm, 8, 127, true, {127, -127, 1, 0}},
        EncodingCase{"Pcm16", formatPcm, 16, 32767, true, {32767, -32767, 1, -1}},
        EncodingCase{"Pcm24", formatPcm, 24, 8388607, true, {8388607, -8388607, -1, 1}},
        // Beyond 2^24 single precision keeps 24 significant bits: 2147483647 and 2147483584 round
        // up to 2^31, which the codec limits to 2147483647 (their negatives stay at -2^31);
        // 2147483583 rounds down to 2147483520, 16777217 to 16777216.
        EncodingCase{"Pcm32", formatPcm, 32, 2147483647, true,
                     {2147483647, -2147483647, 2147483584, 2147483583, 16777217, -16777219}},
        // Float samples are not limited: values beyond 1 and tiny ones come back as they were.
        EncodingCase{"Float32", formatIeeeFloat, 32, 1.0, false,
                     {0.999999940395355, 3.5, -1234567.875, 1e-30, -2.5e-20}}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// The engine's values do not depend on the encoding, only their last conversion does: the same
// sample values in, each integer encoding must hold what the float run holds, converted by the
// codec's rules. Values within float rounding of a whole number are left out.
TEST(SpectralEngine, EveryEncodingConvertsTheSameValues)
{
    const std::uint32_t frames = 30000;
    std::vector<double> left(frames), right(frames);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-20, 20);
    for (std::uint32_t i = 0; i < frames; ++i) {
        double common = 90 * std::sin(i * 0.07) + 30 * std::sin(i * 0.011);
        left[i] = std::round(common + noise(random));
        right[i] = std::round(0.8 * common + noise(random));
    }
    // The largest values of the 8-bit range, where the output goes beyond it.
    for (std::uint32_t i = 5000; i < 5400; ++i) {
        left[i] = i % 2 ? 127 : -128;
        right[i] = i % 3 ? -128 : 127;
    }
    auto runIn = [&](const WaveFormat& f) {
        EngineRun run(f);
        for (std::uint32_t i = 0; i < frames; ++i) run.frame(left[i], right[i]);
        run.finish();
        run.flush();
        return run.fileBytes();
    };
    std::vector<float> values = floatSamples(runIn(makeFormat(formatIeeeFloat, 32)), 44);
    ASSERT_EQ(values.size(), 2u * frames);
    for (std::uint16_t bits : {8, 16, 24, 32}) {
        WaveFormat f = makeFormat(formatPcm, bits);
        std::string bytes = runIn(f);
        const std::size_t width = bits / 8;
        ASSERT_EQ(bytes.size(), 44 + values.size() * width);
        int mismatches = 0, compared = 0, clipped = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            double v = values[k];
            if (std::fabs(v - std::round(v)) < 1e-4) continue;
            ++compared;
            clipped += bits == 8 && (v > 127 || v < -128);
            if (bytes.compare(44 + k * width, width, encode(v, f)) != 0 && mismatches++ < 5)
                ADD_FAILURE() << bits << "-bit sample " << k << ": value " << v;
        }
        EXPECT_EQ(mismatches, 0) << bits << "-bit";
        EXPECT_GT(compared, int(values.size() * 9 / 10)) << bits << "-bit";
        if (bits == 8) {
            EXPECT_GT(clipped, 20);
        }
    }
}

TEST(SpectralEngine, ExactNegativesShorterThanTheFadeInAreFollowedByZeros)
{
    WaveFormat f = makeFormat(formatPcm, 24);
    std::vector<double> input = exactNegatives(1000, 8388607, 23, true);
    EngineRun run(f);
    for (std::uint32_t i = 0; i < 1000; ++i) run.frame(input[2 * i], input[2 * i + 1]);
    run.finish();
    run.flush();
    std::string bytes = run.fileBytes();
    ASSERT_EQ(bytes.size(), 44 + std::size_t(fadeIn) * 6);
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(bytes.substr(44 + 6 * i, 6), encode(input[2 * i], f) + encode(input[2 * i + 1], f)) << "frame " << i;
    EXPECT_EQ(bytes.substr(44 + 6 * 1000), std::string(std::size_t(fadeIn - 1000) * 6, '\0'));
}

struct SilenceCase {
    const char* name;
    std::uint16_t formatTag;
    std::uint16_t bits;
    std::uint32_t frames;
    std::uint32_t written;
    char zeroByte;  // every byte of the encoding's zero
};

class Silence : public testing::TestWithParam<SilenceCase> {};

TEST_P(Silence, StaysSilence)
{
    const SilenceCase& c = GetParam();
    WaveFormat f = makeFormat(c.formatTag, c.bits);
    EngineRun run(f);
    for (std::uint32_t i = 0; i < c.frames; ++i) run.frame(0, 0);
    run.finish();
    run.flush();
    std::string bytes = run.fileBytes();
    ASSERT_EQ(bytes.size(), 44 + std::size_t(c.written) * f.blockAlign);
    EXPECT_EQ(bytes.substr(44), std::string(bytes.size() - 44, c.zeroByte));
}

INSTANTIATE_TEST_SUITE_P(
    Spectral, Silence,
    testing::Values(SilenceCase{"NoFramesPcm8", formatPcm, 8, 0, 24576, char(0x80)},
                    SilenceCase{"NoFramesPcm16", formatPcm, 16, 0, 24576, 0},
                    SilenceCase{"Pcm24", formatPcm, 24, 33000, 33000, 0},
                    SilenceCase{"Pcm8", formatPcm, 8, 40000, 40000, char(0x80)},
                    SilenceCase{"Float32", formatIeeeFloat, 32, 30000, 30000, 0}),
    [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Identical channels: the common part of every bin but bin 0 is the channel itself. The centre
// signal is then the input faded in over the first 24576 frames by the window's partial sums,
// less what bin 0 held, and the output keeps the two sections' responses to it.

constexpr double pi = 3.14159265358979323846;

// Sines at 44100 Hz with the given frequencies (Hz) and amplitudes, summed, in single precision.
std::vector<double> tones(std::uint32_t frames, const std::vector<std::pair<double, double>>& parts)
{
    std::vector<double> v(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        double x = 0;
        for (const auto& [hz, amplitude] : parts) x += amplitude * std::sin(2 * pi * hz * i / 44100 + hz);
        v[i] = float(x);
    }
    return v;
}

std::vector<float> runIdentical(const std::vector<double>& signal)
{
    WaveFormat f = makeFormat(formatIeeeFloat, 32);
    EngineRun run(f);
    for (double x : signal) run.frame(x, x);
    run.finish();
    run.flush();
    std::string bytes = run.fileBytes();
    EXPECT_EQ(bytes.size(), 44 + signal.size() * 8);
    return floatSamples(bytes, 44);
}

// x less the centre, plus the low-pass and the high-pass section run on the centre.
std::vector<double> outputForCentre(const std::vector<double>& x, const std::vector<double>& centre)
{
    BiquadCoeffs low = designLowPass(44100, 200);
    BiquadCoeffs high = designHighPass(44100, 8000);
    BiquadHistory hl, hh;
    std::vector<double> out(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        out[n] = x[n] - centre[n] + biquadStep(low, hl, centre[n]) + biquadStep(high, hh, centre[n]);
    return out;
}

// The window as it is defined, in double precision: a Hann window displaced by half a sample,
// scaled so that its four copies a hop apart add up to 1/16384.
double windowValue(std::uint32_t i)
{
    const double k = 2 * 3.141592653589 / 32768;
    return (1 - std::cos((i + 0.5) * k)) / 16384 / 4;
}

// The centre signal of two identical channels, transforms taken as exact. Analysis frame k holds
// input frames 8192 k onwards (zeros beyond the end). Its common part is the windowed frame
// times 16384 less bin 0; with the first half of the frame packed into the real parts and the
// second half into the imaginary parts, bin 0 is the windowed sum of the first half in its real
// part and of the second half in its imaginary part, so leaving it out lowers each half by its
// own sum. The centre at frame n adds the frames that cover n.
std::vector<double> identicalChannelsCentre(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> centre(n, 0.0);
    for (std::size_t start = 0; start < n; start += hop) {
        auto sample = [&](std::size_t i) { return start + i < n ? x[start + i] : 0.0; };
        double firstHalf = 0, secondHalf = 0;
        for (std::uint32_t i = 0; i < frameLength / 2; ++i) firstHalf += windowValue(i) * sample(i);
        for (std::uint32_t i = frameLength / 2; i < frameLength; ++i) secondHalf += windowValue(i) * sample(i);
        for (std::uint32_t i = 0; i < frameLength && start + i < n; ++i)
            centre[start + i] += 16384 * windowValue(i) * sample(i) - (i < frameLength / 2 ? firstHalf : secondHalf);
    }
    return centre;
}

// Parts below, between and above the cutoffs; the middle ones are what the engine removes.
const std::vector<std::pair<double, double>> mixedTones = {
    {40, 0.2}, {130, 0.15}, {700, 0.25}, {2500, 0.2}, {5100, 0.1}, {12000, 0.1}};

TEST(SpectralIdenticalChannels, AfterTheFadeInTheOutputIsCloseToTheSectionsResponse)
{
    const std::uint32_t frames = 65536;
    std::vector<double> x = tones(frames, mixedTones);
    std::vector<float> out = runIdentical(x);
    ASSERT_EQ(out.size(), 2u * frames);
    std::vector<double> sections = outputForCentre(x, x);  // low-pass plus high-pass of x

    double worst = 0, removed = 0;
    for (std::uint32_t n = fadeIn; n < frames; ++n) {
        ASSERT_EQ(out[2 * n], out[2 * n + 1]) << "frame " << n;
        worst = std::max(worst, std::fabs(out[2 * n] - sections[n]));
        removed = std::max(removed, std::fabs(x[n] - sections[n]));
    }
    // What bin 0 held leaves small steps at the hop boundaries (at most about 0.3% of the level
    // here, from the lowest tone); the middle band itself, above 0.5, is gone.
    EXPECT_LT(worst, 5e-3);
    EXPECT_GT(removed, 0.5);
}

TEST(SpectralIdenticalChannels, CentreFadesInWithThePartialSumsOfTheWindow)
{
    // Over the first 24576 frames only the analysis frames from the start of the input exist,
    // so the centre is x(n) times 16384 times the sum of their window values at n: every window
    // position takes part, so a wrong shape, scale or half of the window shows here, as does a
    // frame misplaced in time. From there on the output follows the same centre model to within
    // the transforms' single-precision rounding.
    const std::uint32_t frames = 40000;
    std::vector<double> x = tones(frames, mixedTones);
    std::vector<float> out = runIdentical(x);
    ASSERT_EQ(out.size(), 2u * frames);
    std::vector<double> expected = outputForCentre(x, identicalChannelsCentre(x));
    double worstFading = 0, worstAfter = 0;
    std::uint32_t worstAt = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        double e = std::fabs(out[2 * n] - expected[n]);
        double& worst = n < fadeIn ? worstFading : worstAfter;
        if (e > worst) worst = e, worstAt = n;
    }
    EXPECT_LT(worstFading, 2e-4) << "worst at frame " << worstAt;
    EXPECT_LT(worstAfter, 2e-4) << "worst at frame " << worstAt;
    // Half-way through the first hop the centre is a quarter of the input: the output there
    // differs from the input by far more than the tolerance.
    EXPECT_GT(std::fabs(out[2 * 8191] - x[8191]), 1e-2);
}

// ---------------------------------------------------------------------------------------------
// End to end through zolt-spectral.

RunResult runSpectral(const std::vector<std::string>& arguments)
{
    std::string program = std::string(ZOLT_BINARY_DIR) + "/zolt-spectral";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(program, argv);
}

std::vector<std::int16_t> negatives16(std::uint32_t frames)
{
    std::vector<double> v = exactNegatives(frames, 32767, 31, true);
    return std::vector<std::int16_t>(v.begin(), v.end());
}

struct EarlyEndCase {
    const char* name;
    std::uint32_t fullFrames;  // whole frames the file holds of the 50000 its header announces
    std::uint32_t extraBytes;  // bytes of one more frame
    std::uint32_t blocks;      // full blocks run before the end-of-file error
};

class SpectralEarlyEnd : public testing::TestWithParam<EarlyEndCase> {};

// The frame whose reads come up short is still handed over (and may complete a block); the run
// ends at the next one without finish and without the final patch.
TEST_P(SpectralEarlyEnd, LeavesExactlyTheFullBlocksUnderAMatchingHeader)
{
    const EarlyEndCase& c = GetParam();
    const std::uint32_t claimed = 50000;
    TempDir dir;
    std::vector<std::int16_t> input = negatives16(claimed);
    std::string full = stereo16Wave(input);
    ASSERT_EQ(full.size(), 44 + claimed * 4);
    writeFile(dir.file("in.wav"), full.substr(0, 44 + c.fullFrames * 4 + c.extraBytes));

    RunResult r = runSpectral({dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(r.exitCode, 11) << r.out;
    EXPECT_NE(r.out.find("\nError(11): EOF(End of file) of input file detected.\n"), std::string::npos) << r.out;
    std::string out = readFile(dir.file("out.wav"));
    std::uint32_t data = c.blocks * hop * 4;
    ASSERT_EQ(out.size(), 44 + data);
    EXPECT_EQ(get32At(out, 40), data);
    EXPECT_EQ(get32At(out, 4), 36 + data);
    EXPECT_EQ(out.substr(0, 4), "RIFF");
    EXPECT_EQ(out.substr(8, 32), full.substr(8, 32));
    EXPECT_TRUE(out.substr(44) == full.substr(44, data)) << "the written blocks are not the input";
}

INSTANTIATE_TEST_SUITE_P(
    Spectral, SpectralEarlyEnd,
    testing::Values(EarlyEndCase{"NoBlock", 20000, 0, 0},
                    EarlyEndCase{"OneFrameShortOfABlock", 32766, 0, 0},
                    EarlyEndCase{"ShortFrameCompletesTheFirstBlock", 32767, 0, 1},
                    EarlyEndCase{"OneBlock", 40000, 0, 1},
                    EarlyEndCase{"HalfAFrameCompletesTheSecondBlock", 40959, 2, 2}),
    [](const testing::TestParamInfo<EarlyEndCase>& info) { return std::string(info.param.name); });

class SpectralComplete : public testing::TestWithParam<std::uint32_t> {};

TEST_P(SpectralComplete, FinalHeaderDeclaresTheInputsDataSize)
{
    const std::uint32_t frames = GetParam();
    const std::uint32_t written = std::max(frames, fadeIn);
    TempDir dir;
    std::vector<std::int16_t> input = negatives16(frames);
    std::string in = stereo16Wave(input);
    writeFile(dir.file("in.wav"), in);

    RunResult r = runSpectral({dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\n(i)Done processing file!\n"), std::string::npos) << r.out;
    std::string out = readFile(dir.file("out.wav"));
    ASSERT_EQ(out.size(), 44 + std::size_t(written) * 4);
    // Whatever number of frames was written, the driver's last patch declares the input's.
    EXPECT_EQ(get32At(out, 40), frames * 4);
    EXPECT_EQ(get32At(out, 4), 36 + frames * 4);
    EXPECT_TRUE(out.substr(44, frames * 4) == in.substr(44)) << "the output is not the input";
    EXPECT_EQ(out.substr(44 + frames * 4), std::string(std::size_t(written - frames) * 4, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Spectral, SpectralComplete, testing::Values(1000u, 32769u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return std::to_string(info.param) + "Frames";
                         });

// Frames handed over in pieces of any size, mixed with single frames, give the bytes of one
// frame at a time: blocks that fill in the middle of a piece, pieces larger than a block.
TEST(SpectralEngine, FramesInPiecesMatchFrameByFrame)
{
    const WaveFormat format = makeFormat(formatPcm, 16);
    std::mt19937 random(77);
    std::uniform_real_distribution<double> value(-30000, 30000);
    std::vector<double> input(2 * 100000);
    for (double& v : input) v = std::round(value(random));
    // One engine per process: the runs one after the other.
    std::string single, pieces;
    {
        EngineRun run(format);
        for (std::size_t i = 0; i < input.size() / 2; ++i) run.frame(input[2 * i], input[2 * i + 1]);
        run.finish();
        run.flush();
        single = run.fileBytes();
    }
    {
        EngineRun run(format);
        for (std::size_t done = 0; done < input.size() / 2;) {
            std::size_t n = std::min<std::size_t>(input.size() / 2 - done, random() % 3 ? random() % 40000 : 1);
            if (n == 1) run.frame(input[2 * done], input[2 * done + 1]);
            else run.frames(input.data() + 2 * done, n);
            done += n;
        }
        run.finish();
        run.flush();
        pieces = run.fileBytes();
    }
    EXPECT_GT(single.size(), 400000u);
    EXPECT_TRUE(single == pieces);
}

}  // namespace
