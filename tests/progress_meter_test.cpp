#include "core/progress_meter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/wave_container.h"
#include "tests/test_support.h"

namespace {

const std::string standardMeter = ".....25%.....50%.....75%.....100%";

// What one call prints (captured per call: gtest reports its failures on stdout too).
std::string advancePrinting(ProgressMeter& meter, std::uint32_t frameNumber)
{
    StdoutCapture capture;
    advance(meter, frameNumber);
    return capture.stop();
}

std::string meterText(std::uint32_t totalFrames)
{
    ProgressMeter meter;
    meter.totalFrames = totalFrames;
    meter.blockAlign = 4;
    StdoutCapture capture;
    for (std::uint32_t frame = 1; frame <= totalFrames; ++frame) advance(meter, frame);
    return capture.stop();
}

// One dot per rise however large, a percentage at each multiple of 5, 100% at the last frame.
TEST(ProgressMeter, WholeRuns)
{
    const struct {
        std::uint32_t totalFrames;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, ".100%"},
        {2, ".50%.100%"},
        {3, "...100%"},
        {4, ".25%.50%.75%.100%"},
        {5, ".....100%"},
        {6, "...50%...100%"},
        {7, "..25%.....100%"},
        {19, ".....25%.....50%.....75%....100%"},
        {20, standardMeter.c_str()},
        {21, standardMeter.c_str()},
        {39, standardMeter.c_str()},
        {40, standardMeter.c_str()},
        {12345, standardMeter.c_str()},
        {1000003, standardMeter.c_str()},
    };
    for (const auto& c : cases) EXPECT_EQ(meterText(c.totalFrames), c.text) << c.totalFrames << " frames";
}

struct PatchedRun {
    std::FILE* file = std::tmpfile();
    std::unique_ptr<OutputStream> out = std::make_unique<OutputStream>();
    ProgressMeter meter;
    PatchedRun(std::uint32_t totalFrames, std::uint32_t blockAlign)
    {
        attachOutput(*out, file);
        writeWaveHeader(*out, WaveFormat{1, 2, 44100, 44100 * blockAlign, std::uint16_t(blockAlign),
                                         std::uint16_t(blockAlign * 4)});
        meter.totalFrames = totalFrames;
        meter.blockAlign = blockAlign;
        meter.patchOutput = out.get();
    }
    ~PatchedRun() { std::fclose(file); }
};

// With patching, each rise first rewrites the sizes for the frames consumed before the current
// one, and the sample bytes written between the patches stay in order.
TEST(ProgressMeter, PatchesAtEachRise)
{
    for (std::uint32_t totalFrames : {7u, 40u}) {
        PatchedRun run(totalFrames, 4);
        std::string samples;
        std::uint32_t lastPatched = 0;
        std::string text;
        for (std::uint32_t frame = 1; frame <= totalFrames; ++frame) {
            bool rises = std::uint64_t(frame) * 20 / totalFrames > std::uint64_t(frame - 1) * 20 / totalFrames;
            text += advancePrinting(run.meter, frame);
            if (rises) lastPatched = 4 * (frame - 1);
            // Until the first patch the header may still wait in the stream's buffer.
            std::string bytes = streamBytes(run.file);
            if (rises || bytes.size() >= 44) {
                ASSERT_GE(bytes.size(), 44u) << "frame " << frame;
                EXPECT_EQ(get32At(bytes, 40), lastPatched) << totalFrames << " frames, frame " << frame;
                EXPECT_EQ(get32At(bytes, 4), lastPatched + 36) << totalFrames << " frames, frame " << frame;
            }
            if (rises) {
                EXPECT_TRUE(bytes.substr(44) == samples) << "frame " << frame;
            }
            // What the remover writes for this frame.
            std::string frameBytes = {char(frame), char(frame >> 8), 'L', 'R'};
            writeBytes(*run.out, reinterpret_cast<const unsigned char*>(frameBytes.data()), 4);
            samples += frameBytes;
        }
        EXPECT_EQ(text, totalFrames == 7 ? "..25%.....100%" : standardMeter);
        flushOutput(*run.out);
        EXPECT_TRUE(streamBytes(run.file).substr(44) == samples);
    }
    // The seven patches of a 7-frame run claim 0 to 6 frames: checked above, frame by frame.
}

// value = floor(frame * 20 / total) exactly for totals up to 2^32 - 1: just before each rise
// nothing happens, at the rise one dot (and the percentage) appears.
TEST(ProgressMeter, ExactAtTheRisesOfLargeCounts)
{
    for (std::uint32_t total : {4294967295u, 4294967294u, 4294967291u, 3000000001u, 2147483648u, 1000000007u,
                                214748365u, 21474837u}) {
        for (std::uint32_t v = 1; v <= 20; ++v) {
            // The first frame whose value reaches v.
            auto rise = std::uint32_t((std::uint64_t(v) * total + 19) / 20);
            ProgressMeter meter;
            meter.totalFrames = total;
            meter.lastValue = std::int16_t(v - 1);
            EXPECT_EQ(advancePrinting(meter, rise - 1), "") << total << " frames, frame " << rise - 1;
            EXPECT_EQ(meter.lastValue, v - 1);
            char expected[8] = ".";
            if (v % 5 == 0) std::snprintf(expected, sizeof expected, ".%u%%", v * 5);
            EXPECT_EQ(advancePrinting(meter, rise), expected) << total << " frames, frame " << rise;
            EXPECT_EQ(meter.lastValue, v);
        }
    }
}

TEST(ProgressMeter, PatchedSizesOfLargeCounts)
{
    // dataSize 4294967294 with 2-byte frames: the largest count a data chunk can hold.
    const std::uint32_t total = 2147483647;
    PatchedRun run(total, 2);
    std::string text;
    for (std::uint32_t v = 1; v <= 20; ++v) {
        auto rise = std::uint32_t((std::uint64_t(v) * total + 19) / 20);
        text += advancePrinting(run.meter, rise - 1);
        text += advancePrinting(run.meter, rise);
        std::string bytes = streamBytes(run.file);
        EXPECT_EQ(get32At(bytes, 40), 2 * (rise - 1)) << "rise " << v;
        EXPECT_EQ(get32At(bytes, 4), 2 * (rise - 1) + 36) << "rise " << v;
    }
    EXPECT_EQ(text, standardMeter);
}

}  // namespace
