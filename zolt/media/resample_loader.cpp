// The functions of resample.h in zolt itself: the first resampler loads libsoxr's module
// (zolt/media/module_loader.h), every call goes through its table.

#include <mutex>

#include "zolt/media/module_loader.h"
#include "zolt/media/resample_module.h"

namespace {

const ResampleModule* module = nullptr;
std::string loadError;

void load()
{
    static const ZoltModule soxrModule = {"zolt-soxr.so", "zoltResampleModule", "libsoxr", "libsoxr"};
    if (void* table = loadZoltModule(soxrModule, loadError))
        module = reinterpret_cast<const ResampleModule* (*)()>(table)();
}

}  // namespace

Resampler* startResampler(int channels, int fromRate, int toRate, std::string& error)
{
    static std::once_flag once;
    std::call_once(once, load);
    if (module == nullptr) {
        error = loadError;
        return nullptr;
    }
    return module->startResampler(channels, fromRate, toRate, error);
}

std::size_t resampleFrames(Resampler* resampler, const double* in, std::size_t count, double* out,
                           std::size_t capacity, std::size_t& consumed)
{
    return module->resampleFrames(resampler, in, count, out, capacity, consumed);
}

void endResampler(Resampler* resampler)
{
    if (resampler) module->endResampler(resampler);
}
