/*
 * Puts three engines of different types behind one row of plain function pointers, so that a run
 * can drive any of them through a void pointer. A row is found by name or from the options; its
 * create turns the options into the engine's own settings and returns the instance, which the
 * row's other functions cast back to the engine's type. An instance must therefore go only to
 * functions of the row that made it.
 */
#include "zolt/engine_table.h"


#include "classic/classic_engine.h"
#include "mask/mask_engine.h"
#include "spectral/spectral_engine.h"
#include "zolt/options.h"

namespace {

// The settings as the two programs hold them: floats, invert 0 (off) or 1 (on).
RunSettings programSettings(const ZoltOptions& o)
{
    RunSettings settings;
    settings.lowpass = o.low;
    settings.highpass = o.high;
    settings.invert = o.invert ? 1 : 0;
    settings.pan = o.pan;
    settings.gain = o.gain;
    return settings;
}

const char* const noMemory = "not enough memory for the engine";

// The second sink goes unused: this engine's row has formsStem false, so the aligner forms the
// vocals from the karaoke frames. The karaoke sink is dereferenced and must not be null.
void* createSpectral(const ZoltOptions& o, std::uint32_t rate, FrameSink* karaoke, FrameSink*, std::string& error)
{
    SpectralEngine* e = createSpectralEngine();
    if (e == nullptr) return error = noMemory, nullptr;
    spectralPrepare(*e, rate, *karaoke, programSettings(o));
    return e;
}

void* createClassic(const ZoltOptions& o, std::uint32_t rate, FrameSink* karaoke, FrameSink*, std::string& error)
{
    ClassicEngine* e = createClassicEngine();
    if (e == nullptr) return error = noMemory, nullptr;
    classicPrepare(*e, rate, *karaoke, programSettings(o));
    return e;
}

// Both sinks are passed on as pointers, since either may be null for an engine that forms its own
// stem.
void* createMask(const ZoltOptions& o, std::uint32_t rate, FrameSink* karaoke, FrameSink* vocals, std::string& error)
{
    MaskSettings settings;
    settings.lowHz = o.low;
    settings.highHz = o.high;
    settings.strength = o.strength;
    settings.exponent = o.exponent;
    settings.widthDegrees = o.width;
    // A bare conversion of the value: what o.centre can hold must keep matching the values of
    // MaskCentreTest.
    settings.centreTest = MaskCentreTest(o.centre);
    settings.frameLength = o.lowLatency ? maskLowLatencyFrameLength(rate) : 0;
    MaskEngine* e = createMaskEngine(rate, settings, karaoke, vocals);
    if (e == nullptr) error = "the mask engine could not be set up (memory or an FFT plan)";
    return e;
}

// The engine's function is a template argument, so each instantiation is an ordinary function that
// fits the row's consume pointer. The cast is valid only for a pointer that began as an Engine*.
template <class Engine, void (*consume)(Engine&, const double*, std::size_t)>
void consumeWith(void* e, const double* frames, std::size_t count)
{
    consume(*static_cast<Engine*>(e), frames, count);
}

template <class Engine, class Sample, void (*consume)(Engine&, const Sample*, std::size_t)>
void consumeSamplesWith(void* e, const Sample* frames, std::size_t count)
{
    consume(*static_cast<Engine*>(e), frames, count);
}

template <class Engine, void (*finish)(Engine&)>
void finishWith(void* e)
{
    finish(*static_cast<Engine*>(e));
}

template <class Engine, void (*destroy)(Engine*)>
void destroyWith(void* e)
{
    destroy(static_cast<Engine*>(e));
}

}  // namespace

const EngineOptionName engineOptionNames[] = {
    {engineOptionInvert, "--invert"},     {engineOptionPan, "--pan"},
    {engineOptionGain, "--gain"},         {engineOptionStrength, "--strength"},
    {engineOptionExponent, "--exponent"}, {engineOptionWidth, "--width"},
    {engineOptionCentre, "--centre"},
    {engineOptionLatency, "--latency"},
};
const std::size_t engineOptionCount = sizeof engineOptionNames / sizeof engineOptionNames[0];

// The values fill EngineEntry by position. After the option bits come isDefault, formsStem and
// roundsToNearest, three bools that could change places without a compile error. A null in place
// of consumeShorts or consumeFloats marks an engine that does not take those samples.
const EngineEntry engineTable[] = {
    {"spectral", "overlapping FFT frames with a per-bin common part, as zolt-spectral", 0, false, false, false,
     createSpectral, consumeWith<SpectralEngine, spectralConsumeFrames>, nullptr, nullptr, finishWith<SpectralEngine, spectralFinish>,
     destroyWith<SpectralEngine, destroySpectralEngine>},
    {"classic", "a biquad band split, the middle bands remixed sample by sample, as zolt-classic",
     engineOptionInvert | engineOptionPan | engineOptionGain, false, false, false, createClassic,
     consumeWith<ClassicEngine, classicConsumeFrames>, nullptr, nullptr, finishWith<ClassicEngine, classicFinish>,
     destroyWith<ClassicEngine, destroyClassicEngine>},
    {"mask", "a per-bin centre mask on whole FFT frames: a brick-wall band, the vocal as its own stem",
     engineOptionStrength | engineOptionExponent | engineOptionWidth | engineOptionCentre | engineOptionLatency, true,
     true, true, createMask,
     consumeWith<MaskEngine, maskConsume>, consumeSamplesWith<MaskEngine, short, maskConsumeShorts>,
     consumeSamplesWith<MaskEngine, float, maskConsumeFloats>, finishWith<MaskEngine, maskFinish>,
     destroyWith<MaskEngine, destroyMaskEngine>},
};
const std::size_t engineCount = sizeof engineTable / sizeof engineTable[0];

const EngineEntry* findEngine(const std::string& name)
{
    for (const EngineEntry& e : engineTable)
        if (name == e.name) return &e;
    return nullptr;
}

const EngineEntry& engineOf(const ZoltOptions& options)
{
    if (options.engine != nullptr) return *options.engine;
    for (const EngineEntry& e : engineTable)
        if (e.isDefault) return e;
    // Reached only if no row is marked as the default; the reference then still names a real row.
    return engineTable[0];
}
