// The LV2 plugin: the mask engine on a stereo stream (plugin/live_remover.h), its ports as
// zolt.ttl declares them.

#include <lv2/core/lv2.h>

#include <cstdint>
#include <mutex>
#include <new>

#include "plugin/denormal_guard.h"
#include "plugin/live_remover.h"

#ifdef ZOLT_FFTW_THREADS
#include <fftw3.h>
#endif

namespace {

const char* const pluginUri = "https://zolt.example.org/lv2/zolt";

enum Port : std::uint32_t {
    inLeft, inRight, outLeft, outRight,
    lowCutoff, highCutoff, strength, exponent, centreTest, output, latencySetting,
    latency,
    portCount
};

struct Plugin {
    LiveRemover* normal = nullptr;
    LiveRemover* low = nullptr;
    LiveRemover* running = nullptr;  // chosen by the latency setting at the first run after activate
    bool chosen = false;
    const float* audioIn[2] = {nullptr, nullptr};
    float* audioOut[2] = {nullptr, nullptr};
    const float* control[portCount] = {};
    float* latencyOut = nullptr;
};

float controlValue(const Plugin& p, Port port, float otherwise)
{
    return p.control[port] ? *p.control[port] : otherwise;
}

void cleanup(LV2_Handle handle)
{
    Plugin* p = static_cast<Plugin*>(handle);
    destroyLiveRemover(p->normal);
    destroyLiveRemover(p->low);
    delete p;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
{
#ifdef ZOLT_FFTW_THREADS
    // Other plugins of the host may plan with FFTW on their own threads: its planner is then
    // guarded process-wide, besides the engine's own lock.
    static std::once_flag threadSafe;
    std::call_once(threadSafe, [] { fftwf_make_planner_thread_safe(); });
#endif
    Plugin* p = new (std::nothrow) Plugin;
    if (!p) return nullptr;
    // Both frame lengths are made here: the setting is read in run, where nothing may be
    // allocated or planned.
    p->normal = createLiveRemover(rate, false);
    p->low = createLiveRemover(rate, true);
    if (!p->normal || !p->low) {
        cleanup(p);
        return nullptr;
    }
    p->running = p->normal;
    return p;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    switch (port) {
    case inLeft:
    case inRight: p.audioIn[port - inLeft] = static_cast<const float*>(data); break;
    case outLeft:
    case outRight: p.audioOut[port - outLeft] = static_cast<float*>(data); break;
    case latency: p.latencyOut = static_cast<float*>(data); break;
    default:
        if (port < portCount) p.control[port] = static_cast<const float*>(data);
    }
}

void activate(LV2_Handle handle)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    liveReset(*p.normal);
    liveReset(*p.low);
    p.chosen = false;
}

void run(LV2_Handle handle, std::uint32_t frames)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    const DenormalGuard flushed;
    if (!p.chosen) {
        p.running = controlValue(p, latencySetting, 0) >= 0.5f ? p.low : p.normal;
        p.chosen = true;
    }
    LiveSettings s;
    s.lowHz = controlValue(p, lowCutoff, s.lowHz);
    s.highHz = controlValue(p, highCutoff, s.highHz);
    s.strength = controlValue(p, strength, s.strength);
    s.exponent = controlValue(p, exponent, s.exponent);
    const float test = controlValue(p, centreTest, 0);
    s.centreTest = test >= 1.5f ? 2 : test >= 0.5f ? 1 : 0;
    s.vocals = controlValue(p, output, 0) >= 0.5f;
    liveChangeSettings(*p.running, s);
    if (p.latencyOut) *p.latencyOut = float(liveLatency(*p.running));
    if (!p.audioIn[0] || !p.audioIn[1] || !p.audioOut[0] || !p.audioOut[1]) return;
    liveRun(*p.running, p.audioIn[0], p.audioIn[1], p.audioOut[0], p.audioOut[1], frames);
}

void deactivate(LV2_Handle) {}

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor descriptor = {pluginUri, instantiate, connectPort, activate, run, deactivate, cleanup,
                                   extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
