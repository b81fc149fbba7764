#pragma once

// libsoxr's part of the media layer is a module of its own (zolt-soxr.so), loaded the first
// time an output is resampled: libsoxr brings OpenMP's runtime with it, which a run at the
// input's rate has no use for. The module exports this one table; zolt/media/resample_loader.cpp
// calls through it.

#include "zolt/media/resample.h"

struct ResampleModule {
    Resampler* (*startResampler)(int channels, int fromRate, int toRate, std::string& error);
    std::size_t (*resampleFrames)(Resampler* resampler, const double* in, std::size_t count, double* out,
                                  std::size_t capacity, std::size_t& consumed);
    void (*endResampler)(Resampler* resampler);
};

// The module's one exported symbol.
extern "C" const ResampleModule* zoltResampleModule();
