#pragma once

// A small LV2 host on lilv for the plugin's tests: the build's bundle loaded, one instance at a
// rate, its controls set by symbol, stereo blocks of any size run through it.

#include <lilv/lilv.h>

#include <cstddef>
#include <string>
#include <vector>

// The plugin's URI and its bundle in the build tree.
extern const char* const zoltPluginUri;
std::string zoltBundleDirectory();

struct StereoSignal {
    std::vector<float> left, right;
};

class Lv2TestHost {
public:
    Lv2TestHost();
    ~Lv2TestHost();
    Lv2TestHost(const Lv2TestHost&) = delete;
    Lv2TestHost& operator=(const Lv2TestHost&) = delete;

    // Instantiates and activates the plugin at rate, every control at its default, with the
    // given controls set first (the latency setting is read at the first run). False with a
    // message in error.
    bool start(double rate, const std::vector<std::pair<std::string, float>>& controls = {});
    void setControl(const char* symbol, float value);
    // Runs frames frames from in (at offset) into out (the same place).
    void run(const StereoSignal& in, StereoSignal& out, std::size_t offset, std::size_t frames);
    float latency() const { return latency_; }
    std::string error;

private:
    void stop();
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_;
    std::vector<std::string> symbols_;  // by port index: setControl and run allocate nothing
    float latency_ = -1;
};

// Runs the whole signal through a new instance at rate, in blocks of the sizes given in turn
// (cycled). The output has the input's length (the plugin's delay included).
StereoSignal runPlugin(const StereoSignal& in, double rate, const std::vector<std::size_t>& blocks,
                       const std::vector<std::pair<std::string, float>>& controls = {});
