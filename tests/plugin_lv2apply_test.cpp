// The LV2 plugin in lilv's own programs: lv2info reads the bundle without a warning, and
// lv2apply's output on a WAV file is zolt's on the same file, the reported latency later.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/lv2_test_host.h"
#include "tests/test_support.h"

namespace {

const std::string zolt = std::string(ZOLT_BINARY_DIR) + "/zolt";
const std::string maker = std::string(ZOLT_BINARY_DIR) + "/tools/zolt-demo-maker";

// The trailing space lets the assignment stand in front of a command, so it holds for that command
// alone. The path is the bundle's parent, since LV2_PATH lists directories that contain bundles.
std::string lv2Path() { return "LV2_PATH='" + zoltBundleDirectory() + "/..' "; }

// Returns the samples interleaved, so a stereo frame takes two entries; a file that cannot be
// opened gives an empty vector.
std::vector<float> floatSamples(const std::string& path, SF_INFO& info)
{
    // libsndfile wants the format field zero before it opens a file for reading.
    info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<float> v(std::size_t(info.frames * info.channels));
    // Cut to the frames really read, so a short read leaves no zeros at the end that would pass
    // for samples.
    v.resize(std::size_t(sf_readf_float(f, v.data(), info.frames) * info.channels));
    sf_close(f);
    return v;
}

TEST(PluginLv2info, ReadsTheBundleWithoutAWarning)
{
    TempDir dir;
    const RunResult r = runShell(lv2Path() + "lv2info " + zoltPluginUri, dir.path);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    for (const char* line : {"Has latency:       yes, reported by port 11", "Symbol:      latency_setting",
                             "Symbol:      centre_test", "Binary:"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(PluginLv2apply, OutputIsZoltsAfterTheReportedLatency)
{
    TempDir dir;
    ASSERT_EQ(runProgram(maker, {maker, "--song", "2", "--seconds", "6", dir.file("song16.wav")}).exitCode, 0);
    const struct {
        double rate;
        const char* controls;   // lv2apply's
        const char* settings;   // zolt's
    } cases[] = {
        {44100, "", ""},
        {44100, "-c latency_setting 1", "--latency low"},
        {44100, "-c output 1", "--isolate --width 45"},
        {44100, "-c low 500 -c high 5000 -c strength 0.7 -c exponent 2",
         "--low 500 --high 5000 --strength 0.7 --exponent 2"},
        {48000, "-c latency_setting 1 -c output 1", "--latency low --isolate --width 45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.controls);
        const std::string rate = std::to_string(int(c.rate));
        // Both programs read this one float file, so resampling cannot make their outputs differ.
        ASSERT_EQ(runShell("sox song16.wav -e floating-point -b 32 song.wav rate " + rate, dir.path).exitCode, 0);
        RunResult r = runShell(lv2Path() + "lv2apply -i song.wav -o plugin.wav " + c.controls + " " + zoltPluginUri,
                               dir.path);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = runShell("'" + zolt + "' -q -y --encoding float " + c.settings + " song.wav -o zolt.wav", dir.path);
        ASSERT_EQ(r.exitCode, 0) << r.err;

        Lv2TestHost host;
        ASSERT_TRUE(host.start(c.rate, {{"latency_setting", std::string(c.controls).find("latency_setting") !=
                                                                    std::string::npos}})) << host.error;
        // One silent frame is run first, and the latency is read from the host only after it, with
        // the same rate and latency setting as the case.
        StereoSignal silence{std::vector<float>(1), std::vector<float>(1)}, out = silence;
        host.run(silence, out, 0, 1);
        const std::size_t delay = std::size_t(host.latency());

        SF_INFO pluginInfo, zoltInfo;
        const std::vector<float> plugin = floatSamples(dir.file("plugin.wav"), pluginInfo);
        const std::vector<float> own = floatSamples(dir.file("zolt.wav"), zoltInfo);
        // The plugin's file is no longer than zolt's, so the last `delay` frames of zolt's output
        // have no counterpart in it.
        ASSERT_EQ(pluginInfo.frames, zoltInfo.frames);
        ASSERT_GT(std::size_t(zoltInfo.frames), delay + 44100);
        double peak = 0, worst = 0;
        // The delay counts frames and the samples are interleaved, hence twice the delay: 4095
        // frames are 8190 samples.
        for (std::size_t i = 0; i < 2 * delay; ++i) worst = std::max(worst, double(std::fabs(plugin[i])));
        EXPECT_EQ(worst, 0) << "before the latency";
        // Sample i of zolt's output is held against plugin sample i + 2 * delay; the bound stops
        // where the plugin's file ends.
        for (std::size_t i = 0; i + 2 * delay < own.size(); ++i) {
            peak = std::max(peak, double(std::fabs(own[i])));
            worst = std::max(worst, double(std::fabs(plugin[i + 2 * delay] - own[i])));
        }
        // Without this, two silent outputs would agree and pass.
        EXPECT_GT(peak, 0.05);
        // The tolerance follows the level: a peak of 0.5 allows a difference of 5e-7.
        EXPECT_LE(worst, 1e-6 * peak);
    }
}

}  // namespace
