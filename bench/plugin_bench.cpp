// The LV2 plugin's CPU time per second of audio, in a lilv host: a stereo WAV file (read
// whole with libsndfile before the clock starts) through one instance in blocks of the given
// size; only the run() calls are timed, on the thread's own CPU clock, best of the repeats.
//
// Usage: plugin_bench BUNDLE_DIR IN.wav BLOCK [low|normal] [REPEATS]
// Prints: block, setting, CPU ms per second of audio, the reported latency in frames.
#include <lilv/lilv.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Reads the CPU time used by the calling thread alone, in seconds, so waiting and other threads'
// work don't count. Only the difference of two readings is meaningful.
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR IN.wav BLOCK [low|normal] [REPEATS]\n", argv[0]);
        return 1;
    }
    // Text that isn't a number parses as 0, which the check below rejects together with an
    // unreadable or non-stereo file.
    const std::size_t block = std::strtoul(argv[3], nullptr, 10);
    const bool low = argc > 4 && std::strcmp(argv[4], "low") == 0;
    const int repeats = argc > 5 ? std::atoi(argv[5]) : 3;
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[2], SFM_READ, &info);
    if (!file || info.channels != 2 || block == 0) {
        std::fprintf(stderr, "%s: a stereo file and a block size above 0, please\n", argv[0]);
        return 1;
    }
    std::vector<float> frames(std::size_t(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    // The plugin takes each channel in its own buffer, so the interleaved pairs are split here,
    // before timing starts.
    std::vector<float> left(frames.size() / 2), right(left.size()), outLeft(left.size()), outRight(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }

    LilvWorld* world = lilv_world_new();
    // The trailing slash is required: lilv expects a bundle URI to name a directory.
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (std::string(argv[1]) + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, "https://zolt.example.org/lv2/zolt");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (!plugin) {
        std::fprintf(stderr, "%s: no plugin in %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> controls(ports, 0.0f);
    // Fills controls with the port defaults, indexed by port number. The latency setting must be
    // written after this call, or its default would replace it.
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, controls.data());
    LilvNode* setting = lilv_new_string(world, "latency_setting");
    LilvNode* reported = lilv_new_string(world, "latency");
    const std::uint32_t settingPort = lilv_port_get_index(plugin, lilv_plugin_get_port_by_symbol(plugin, setting));
    const std::uint32_t latencyPort = lilv_port_get_index(plugin, lilv_plugin_get_port_by_symbol(plugin, reported));
    controls[settingPort] = low ? 1.0f : 0.0f;
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        // A new instance for each repeat keeps state left by one pass out of the next.
        LilvInstance* instance = lilv_plugin_instantiate(plugin, info.samplerate, nullptr);
        if (!instance) return std::fprintf(stderr, "%s: the plugin did not instantiate\n", argv[0]), 1;
        // Ports 0 to 3 carry audio and are connected block by block below. The others keep
        // pointers into controls, so that vector must not be resized while an instance lives.
        for (std::uint32_t i = 4; i < ports; ++i) lilv_instance_connect_port(instance, i, &controls[i]);
        lilv_instance_activate(instance);
        // Instantiation and activation stay outside the measured span; the port connections made
        // for each block fall inside it.
        const double start = threadSeconds();
        for (std::size_t at = 0; at < left.size(); at += block) {
            // The last block may be shorter: 1000 frames in blocks of 256 run as 256, 256, 256 and
            // 232.
            const std::size_t n = std::min(block, left.size() - at);
            lilv_instance_connect_port(instance, 0, left.data() + at);
            lilv_instance_connect_port(instance, 1, right.data() + at);
            lilv_instance_connect_port(instance, 2, outLeft.data() + at);
            lilv_instance_connect_port(instance, 3, outRight.data() + at);
            lilv_instance_run(instance, std::uint32_t(n));
        }
        // The smallest time is kept because interference can only lengthen a pass.
        best = std::min(best, threadSeconds() - start);
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    const double audioSeconds = double(left.size()) / info.samplerate;
    // A best pass of 0.05 s over 10 s of audio prints 5.000. The latency is read from the control
    // slot connected to that port.
    std::printf("%zu %s %.3f %g\n", block, low ? "low" : "normal", 1000 * best / audioSeconds, controls[latencyPort]);
    lilv_node_free(setting);
    lilv_node_free(reported);
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
    return 0;
}
