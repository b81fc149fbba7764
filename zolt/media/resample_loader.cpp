// The functions of resample.h in zolt itself: the first resampler loads libsoxr's module
// (zolt/media/module_loader.h), every call goes through its table.

#include "zolt/media/module_loader.h"
#include "zolt/media/resample_module.h"

namespace {

ZoltModule soxrModule = {"zolt-soxr.so", "zoltResampleModule", "libsoxr", "libsoxr",
    [](void* exported) -> const void* { return reinterpret_cast<const ResampleModule* (*)()>(exported)(); }};

// Called only for a resampler that a loaded module started.
const ResampleModule* loaded() { return static_cast<const ResampleModule*>(soxrModule.table); }

}  // namespace

Resampler* startResampler(int channels, int fromRate, int toRate, std::string& error)
{
    const auto* m = static_cast<const ResampleModule*>(zoltModuleTable(soxrModule, &error));
    return m ? m->startResampler(channels, fromRate, toRate, error) : nullptr;
}

std::size_t resampleFrames(Resampler* resampler, const double* in, std::size_t count, double* out,
                           std::size_t capacity, std::size_t& consumed)
{
    return loaded()->resampleFrames(resampler, in, count, out, capacity, consumed);
}

void endResampler(Resampler* resampler)
{
    if (resampler) loaded()->endResampler(resampler);
}
