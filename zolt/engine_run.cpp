#include "zolt/engine_run.h"

bool startEngine(EngineRun& run, const ZoltOptions& o, std::uint32_t rate, FrameAligner& aligner, std::string& error)
{
    const EngineEntry& entry = engineOf(o);
    run.entry = &entry;
    run.sinks[0] = alignerSink(aligner, 0);
    run.sinks[1] = alignerSink(aligner, 1);
    // An engine's own stem: only the streams that have a file, so that it skips the work of a
    // signal nobody reads. Else the aligner forms the stem from the one output.
    FrameSink* karaoke = !entry.formsStem || aligner.karaoke ? &run.sinks[0] : nullptr;
    FrameSink* vocals = entry.formsStem && aligner.vocals ? &run.sinks[1] : nullptr;
    run.instance = entry.create(o, rate, karaoke, vocals, error);
    return run.instance != nullptr;
}

void engineConsume(EngineRun& run, const double* pairs, std::size_t count)
{
    run.entry->consume(run.instance, pairs, count);
}

bool engineTakesShorts(const EngineRun& run) { return run.entry->consumeShorts != nullptr; }

void engineConsumeShorts(EngineRun& run, const short* pairs, std::size_t count)
{
    run.entry->consumeShorts(run.instance, pairs, count);
}

bool engineTakesFloats(const EngineRun& run) { return run.entry->consumeFloats != nullptr; }

void engineConsumeFloats(EngineRun& run, const float* pairs, std::size_t count)
{
    run.entry->consumeFloats(run.instance, pairs, count);
}

void engineFinish(EngineRun& run) { run.entry->finish(run.instance); }

void stopEngine(EngineRun& run)
{
    if (run.instance) run.entry->destroy(run.instance);
    run.instance = nullptr;
}
