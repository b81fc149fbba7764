// The record bench's own tools, fast (the bench itself runs by hand, bench/quality/records.sh):
// the measure on parts of known figures, and the song maker's MIDI files and mixes, whose
// stems must add up to the mix for the measure to mean anything.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sndfile_samples.h"
#include "tests/test_support.h"

namespace {

constexpr std::size_t frames = 88200;

const std::string measure = std::string(ZOLT_BINARY_DIR) + "/bench/quality/zolt-record-measure";
const std::string maker = std::string(ZOLT_BINARY_DIR) + "/bench/quality/zolt-record-maker";

// Interleaved stereo of a tone faded in and out over 0.2 s, amplitudes as fractions of full scale.
std::vector<double> tone(double hz, double left, double right) { return fadedTone(hz, left, right, frames); }

void writeStereo(const std::string& name, const std::vector<double>& x, int format)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(name.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << name;
    sf_writef_double(f, x.data(), sf_count_t(x.size() / 2));
    sf_close(f);
}

std::vector<double> sum(std::initializer_list<std::pair<const std::vector<double>*, double>> parts)
{
    std::vector<double> x(2 * frames, 0.0);
    for (auto [p, g] : parts)
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += g * (*p)[i];
    return x;
}

double figure(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(RecordMeasure, GivesTheFiguresOfKnownParts)
{
    TempDir dir;
    // A voice (with a share of its own), drums left at half, sides kept, a bass below the band.
    const std::vector<double> dry = tone(1000, 0.2, 0.2), share = tone(1500, 0.05, 0.04);
    const std::vector<double> voice = sum({{&dry, 1}, {&share, 1}});
    const std::vector<double> drums = tone(3000, 0.1, 0.1), sides = tone(2500, 0.15, 0.02), bass = tone(60, 0.2, 0.2);
    const std::vector<double> mix = sum({{&voice, 1}, {&drums, 1}, {&sides, 1}, {&bass, 1}});
    const std::vector<double> out = sum({{&voice, 0.1}, {&drums, 0.5}, {&sides, 1}, {&bass, 1}});
    for (auto [name, x] : {std::pair{"voice", &voice}, {"share", &share}, {"drums", &drums}, {"sides", &sides},
                           {"bass", &bass}, {"mix", &mix}})
        writeStereo(dir.file(std::string(name) + ".wav"), *x, SF_FORMAT_PCM_16);
    writeStereo(dir.file("out.wav"), out, SF_FORMAT_FLOAT);
    // Gains that change every 0.1 s, on and off: the most flicker there is.
    std::vector<double> flickering(mix);
    for (std::size_t n = 0; n < frames; ++n)
        if ((n / 4410) % 2) flickering[2 * n] = flickering[2 * n + 1] = 0;
    writeStereo(dir.file("flicker.wav"), flickering, SF_FORMAT_FLOAT);

    const std::vector<std::string> parts{"--part", "drums=" + dir.file("drums.wav"), "--part",
                                         "sides=" + dir.file("sides.wav"), "--also", "share=" + dir.file("share.wav")};
    std::vector<std::string> argv{measure};
    argv.insert(argv.end(), parts.begin(), parts.end());
    argv.insert(argv.end(), {dir.file("voice.wav"), dir.file("mix.wav"), dir.file("out.wav")});
    const RunResult r = runProgram(measure, argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(figure(r.out, "voice drop 200-8000 Hz: "), 20.0, 0.05) << r.out;
    EXPECT_NEAR(figure(r.out, "share "), 20.0, 0.05) << r.out;
    // Drums at half: gain -6.02 dB, and what is left of them is their SDR, 6.02 dB.
    EXPECT_NEAR(figure(r.out, "drums "), -6.02, 0.05) << r.out;
    EXPECT_NEAR(figure(r.out, "drums -6.0 / "), 6.02, 0.05) << r.out;
    EXPECT_GT(figure(r.out, "sides SDR L / R: "), 60) << r.out;  // the mix's 16-bit rounding only
    EXPECT_NEAR(figure(r.out, "below 150 Hz, gain / SDR: "), 0.0, 0.001) << r.out;
    EXPECT_LT(figure(r.out, "gain flicker: "), 0.01) << r.out;  // constant gains

    argv.back() = dir.file("flicker.wav");
    const RunResult f = runProgram(measure, argv);
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_GT(figure(f.out, "gain flicker: "), 0.15) << f.out;

    const RunResult bad = runProgram(measure, {measure, dir.file("voice.wav"), dir.file("mix.wav")});
    EXPECT_EQ(bad.exitCode, 2);
}

TEST(RecordMaker, StemsAddUpToTheMixInEveryVariant)
{
    TempDir dir;
    ASSERT_EQ(runProgram(maker, {maker, "score", "2", dir.path}).exitCode, 0);
    double hz = 300;
    for (const char* part : {"kicksnare", "hats", "bass", "keys", "guitar", "strings", "lead"}) {
        SCOPED_TRACE(part);
        EXPECT_EQ(readFile(dir.file(std::string(part) + ".mid")).substr(0, 4), "MThd");
        // In place of the synthesiser's rendering: a tone of its own for each part, off
        // centre, as float samples.
        hz *= 1.3;
        writeStereo(dir.file(std::string(part) + ".wav"), tone(hz, 0.3, 0.2), SF_FORMAT_FLOAT);
    }
    struct Case {
        const char* variant;
        std::vector<const char*> stems;  // besides voice, drums, bass and sides
    };
    // The variants with stems of their own (each mix sings the whole song: a few tenths of a
    // second apiece).
    const Case cases[] = {{"reverb", {}}, {"band", {"bandreverb", "haas"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string out = dir.file(c.variant);
        ASSERT_EQ(runShell("mkdir " + out, dir.path).exitCode, 0);
        const RunResult r = runProgram(maker, {maker, "mix", "2", c.variant, dir.path, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<int> mix = integerSamples(out + "/mix.wav");
        ASSERT_FALSE(mix.empty());
        std::vector<long> total(mix.size(), 0);
        std::vector<const char*> stems{"voice", "drums", "bass", "sides"};
        stems.insert(stems.end(), c.stems.begin(), c.stems.end());
        for (const char* stem : stems) {
            const std::vector<int> s = integerSamples(out + "/" + stem + ".wav");
            ASSERT_EQ(s.size(), mix.size()) << stem;
            for (std::size_t i = 0; i < s.size(); ++i) total[i] += s[i] >> 16;
        }
        for (std::size_t i = 0; i < mix.size(); ++i)
            ASSERT_LE(std::abs(total[i] - (mix[i] >> 16)), long(stems.size())) << i;  // each rounded on its own
        // The bass (and the kick and snare) are made exactly centred, whatever the rendering.
        const std::vector<int> bass = integerSamples(out + "/bass.wav");
        for (std::size_t i = 0; i < bass.size(); i += 2) ASSERT_EQ(bass[i], bass[i + 1]) << i;
        // The voice: centred, but for its reverb, which is decorrelated.
        const std::vector<int> voice = integerSamples(out + "/voice.wav");
        long sideways = 0;
        for (std::size_t i = 0; i < voice.size(); i += 2) sideways += std::abs((voice[i] >> 16) - (voice[i + 1] >> 16));
        if (std::string(c.variant) == "band") EXPECT_EQ(sideways, 0);
        else EXPECT_GT(sideways, long(voice.size()));
    }
}

}  // namespace
