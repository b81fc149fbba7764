#include "zolt/engine_run.h"

#include "classic/classic_engine.h"
#include "spectral/spectral_engine.h"
#ifdef ZOLT_WITH_MASK
#include "mask/mask_engine.h"
#endif

namespace {

const RemoverEngine* removerOf(EngineKind kind)
{
    switch (kind) {
    case EngineKind::spectral: return &spectralEngine;
    case EngineKind::classic: return &classicEngine;
    case EngineKind::mask: break;
    }
    return nullptr;
}

}  // namespace

bool engineFormsStem(EngineKind kind) { return kind == EngineKind::mask; }

bool startEngine(EngineRun& run, const ZoltOptions& o, std::uint32_t rate, FrameAligner& aligner, std::string& error)
{
    run.kind = o.engine;
    run.sinks[0] = alignerSink(aligner, 0);
    run.sinks[1] = alignerSink(aligner, 1);
    if (const RemoverEngine* remover = removerOf(o.engine)) {
        // The settings as the two programs hold them: floats, invert 0 (off) or 1 (on).
        RunSettings settings;
        settings.lowpass = o.low;
        settings.highpass = o.high;
        settings.invert = o.invert ? 1 : 0;
        settings.pan = o.pan;
        settings.gain = o.gain;
        remover->prepare(rate, run.sinks[0], settings);
        return true;
    }
#ifdef ZOLT_WITH_MASK
    MaskSettings settings;
    settings.lowHz = o.low;
    settings.highHz = o.high;
    settings.strength = o.strength;
    settings.exponent = o.exponent;
    settings.widthDegrees = o.width;
    settings.centreTest = MaskCentreTest(o.centre);
    // Only the streams that have a file: the engine skips the work of a signal nobody reads.
    FrameSink* karaoke = aligner.karaoke ? &run.sinks[0] : nullptr;
    FrameSink* vocals = aligner.vocals ? &run.sinks[1] : nullptr;
    run.instance = createMaskEngine(rate, settings, karaoke, vocals);
    if (run.instance != nullptr) return true;
    error = "the mask engine could not be set up (memory or an FFT plan)";
#else
    (void)rate;
    error = "the mask engine is not part of this build";
#endif
    return false;
}

void engineConsume(EngineRun& run, const double* pairs, std::size_t count)
{
    if (const RemoverEngine* remover = removerOf(run.kind)) {
        if (remover->consumeFrames != nullptr) return remover->consumeFrames(pairs, count);
        void (*const consume)(double, double) = remover->consumeFrame;
        for (std::size_t i = 0; i < count; ++i) consume(pairs[2 * i], pairs[2 * i + 1]);
        return;
    }
#ifdef ZOLT_WITH_MASK
    maskConsume(*static_cast<MaskEngine*>(run.instance), pairs, count);
#endif
}

void engineFinish(EngineRun& run)
{
    if (const RemoverEngine* remover = removerOf(run.kind)) return remover->finish();
#ifdef ZOLT_WITH_MASK
    maskFinish(*static_cast<MaskEngine*>(run.instance));
#endif
}

void stopEngine(EngineRun& run)
{
#ifdef ZOLT_WITH_MASK
    if (run.instance) destroyMaskEngine(static_cast<MaskEngine*>(run.instance));
#endif
    run.instance = nullptr;
}
