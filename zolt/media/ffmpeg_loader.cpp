// The functions of ffmpeg_input.h and ffmpeg_output.h in zolt itself: each loads the FFmpeg
// module once (zolt/media/module_loader.h) and calls through its table.

#include "zolt/media/ffmpeg_module.h"
#include "zolt/media/module_loader.h"

namespace {

// Filled by position, so the order of the fields matters; once, table and error keep their
// defaults until the first load.
ZoltModule ffmpegModule = {"zolt-ffmpeg.so", "zoltFfmpegModule", "FFmpeg", "FFmpeg's libraries",
    [](void* exported) -> const void* { return reinterpret_cast<const FfmpegModule* (*)()>(exported)(); }};

// The first call loads the module; later calls get the same table, or the same failure with its
// stored message.
const FfmpegModule* ffmpeg(std::string* error)
{
    return static_cast<const FfmpegModule*>(zoltModuleTable(ffmpegModule, error));
}

// Called only for what a loaded module opened.
const FfmpegModule* loaded() { return static_cast<const FfmpegModule*>(ffmpegModule.table); }

}  // namespace

std::string mediaKindOf(int fd)
{
    const FfmpegModule* m = ffmpeg(nullptr);
    // Without the module the answer is the same as for an unknown kind: an empty string, and no
    // message.
    return m ? m->mediaKindOf(fd) : std::string();
}

MediaInput* openMediaInput(int fd, int stream, MediaStreamInfo& info, std::string& error)
{
    const FfmpegModule* m = ffmpeg(&error);
    // error is filled by the loader when there is no table, else by the module's own function.
    return m ? m->openMediaInput(fd, stream, info, error) : nullptr;
}

long readMediaFrames(MediaInput* input, double* frames, std::size_t maxFrames, std::string& error)
{
    // input must come from a successful openMediaInput, which is what guarantees a table here.
    return loaded()->readMediaFrames(input, frames, maxFrames, error);
}

void closeMediaInput(MediaInput* input)
{
    // Null is tested before loaded(), because the table is still null when the module was never
    // loaded.
    if (input) loaded()->closeMediaInput(input);
}

MediaOutput* openMediaOutput(int fd, const OutputFormat& format, int channels, const InputTraits& traits,
                             int inputDescriptor, int audioStream, std::string& error)
{
    const FfmpegModule* m = ffmpeg(&error);
    return m ? m->openMediaOutput(fd, format, channels, traits, inputDescriptor, audioStream, error) : nullptr;
}

bool writeMediaFrames(MediaOutput* output, const void* samples, std::size_t frames, std::string& error)
{
    return loaded()->writeMediaFrames(output, samples, frames, error);
}

bool finishMediaOutput(MediaOutput* output, std::string& error)
{
    return loaded()->finishMediaOutput(output, error);
}

void closeMediaOutput(MediaOutput* output)
{
    if (output) loaded()->closeMediaOutput(output);
}
