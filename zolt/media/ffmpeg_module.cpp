/*
 * Hands out the module's media functions as one static table, filled in the order FfmpegModule
 * declares its fields.
 */
#include "zolt/media/ffmpeg_module.h"

extern "C" __attribute__((visibility("default"))) const FfmpegModule* zoltFfmpegModule()
{
    static const FfmpegModule table = {mediaKindOf,    openMediaInput,  readMediaFrames,   closeMediaInput,
                                       openMediaOutput, writeMediaFrames, finishMediaOutput, closeMediaOutput};
    return &table;
}
