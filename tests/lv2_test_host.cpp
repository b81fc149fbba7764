/*
 * Loads the plugin bundle through lilv and drives one instance of it over stereo buffers. A
 * successful start must come before run: it builds world, plugin and instance in that order and
 * binds the ports to slots of controls_, so setControl reaches the plugin by a plain memory write.
 * For each block run rebinds the audio ports to the caller's buffers, and runPlugin wraps the
 * whole sequence for one signal.
 */
#include "tests/lv2_test_host.h"

#include <cmath>
#include <cstdlib>

const char* const zoltPluginUri = "https://zolt.example.org/lv2/zolt";

std::string zoltBundleDirectory() { return ZOLT_LV2_BUNDLE; }

Lv2TestHost::Lv2TestHost() = default;

Lv2TestHost::~Lv2TestHost() { stop(); }

void Lv2TestHost::stop()
{
    // The instance goes before the world, which owns the plugin description it was made from.
    if (instance_) {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    instance_ = nullptr;
    if (world_) lilv_world_free(world_);
    world_ = nullptr;
}

bool Lv2TestHost::start(double rate, const std::vector<std::pair<std::string, float>>& controls)
{
    stop();
    world_ = lilv_world_new();
    // The trailing slash makes the URI name a directory, as lilv expects of a bundle.
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, (zoltBundleDirectory() + "/").c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world_, zoltPluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (!plugin_) return error = "the bundle holds no such plugin", false;
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    controls_.assign(ports, 0.0f);
    symbols_.assign(ports, std::string());
    for (std::uint32_t i = 0; i < ports; ++i) {
        // lilv reports NaN for a port without a default; such a port keeps 0.
        if (!std::isnan(defaults[i])) controls_[i] = defaults[i];
        symbols_[i] = lilv_node_as_string(lilv_port_get_symbol(plugin_, lilv_plugin_get_port_by_index(plugin_, i)));
    }
    instance_ = lilv_plugin_instantiate(plugin_, rate, nullptr);
    if (!instance_) return error = "the plugin did not instantiate", false;
    // The plugin holds these addresses from here on, so controls_ must not be resized while the
    // instance lives.
    for (std::uint32_t i = 0; i < ports; ++i) lilv_instance_connect_port(instance_, i, &controls_[i]);
    LilvNode* latencySymbol = lilv_new_string(world_, "latency");
    const LilvPort* latencyPort = lilv_plugin_get_port_by_symbol(plugin_, latencySymbol);
    lilv_node_free(latencySymbol);
    // This replaces the port's binding to its controls_ slot, so the plugin writes its latency
    // straight into latency_.
    if (latencyPort) lilv_instance_connect_port(instance_, lilv_port_get_index(plugin_, latencyPort), &latency_);
    for (const auto& c : controls) setControl(c.first.c_str(), c.second);
    lilv_instance_activate(instance_);
    return true;
}

void Lv2TestHost::setControl(const char* symbol, float value)
{
    for (std::size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i] == symbol) controls_[i] = value;
}

void Lv2TestHost::run(const StereoSignal& in, StereoSignal& out, std::size_t offset, std::size_t frames)
{
    // Ports 0-3: left and right in, left and right out.
    lilv_instance_connect_port(instance_, 0, const_cast<float*>(in.left.data() + offset));
    lilv_instance_connect_port(instance_, 1, const_cast<float*>(in.right.data() + offset));
    lilv_instance_connect_port(instance_, 2, out.left.data() + offset);
    lilv_instance_connect_port(instance_, 3, out.right.data() + offset);
    lilv_instance_run(instance_, std::uint32_t(frames));
}

StereoSignal runPlugin(const StereoSignal& in, double rate, const std::vector<std::size_t>& blocks,
                       const std::vector<std::pair<std::string, float>>& controls)
{
    StereoSignal out{std::vector<float>(in.left.size()), std::vector<float>(in.right.size())};
    Lv2TestHost host;
    if (!host.start(rate, controls)) std::abort();
    std::size_t at = 0, b = 0;
    while (at < in.left.size()) {
        // Sizes {64, 100} over 200 frames give blocks of 64, 100 and 36, the last cut to what
        // remains. blocks needs at least one nonzero size.
        std::size_t n = blocks[b++ % blocks.size()];
        if (n > in.left.size() - at) n = in.left.size() - at;
        host.run(in, out, at, n);
        at += n;
    }
    return out;
}
