/*
 * Hands zolt one static table of pointers to the resampler's functions.
 */
#include "zolt/media/resample_module.h"

extern "C" __attribute__((visibility("default"))) const ResampleModule* zoltResampleModule()
{
    static const ResampleModule table = {startResampler, resampleFrames, endResampler};
    return &table;
}
