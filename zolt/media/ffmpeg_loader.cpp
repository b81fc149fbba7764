// The functions of ffmpeg_input.h and ffmpeg_output.h in zolt itself: each loads the FFmpeg
// module once (zolt/media/module_loader.h) and calls through its table.

#include <mutex>

#include "zolt/media/ffmpeg_module.h"
#include "zolt/media/module_loader.h"

namespace {

const FfmpegModule* module = nullptr;
std::string loadError;

void load()
{
    static const ZoltModule ffmpegModule = {"zolt-ffmpeg.so", "zoltFfmpegModule", "FFmpeg", "FFmpeg's libraries"};
    if (void* table = loadZoltModule(ffmpegModule, loadError))
        module = reinterpret_cast<const FfmpegModule* (*)()>(table)();
}

const FfmpegModule* ffmpeg(std::string* error)
{
    static std::once_flag once;
    std::call_once(once, load);
    if (module == nullptr && error) *error = loadError;
    return module;
}

}  // namespace

std::string mediaKindOf(int fd)
{
    const FfmpegModule* m = ffmpeg(nullptr);
    return m ? m->mediaKindOf(fd) : std::string();
}

MediaInput* openMediaInput(int fd, int stream, MediaStreamInfo& info, std::string& error)
{
    const FfmpegModule* m = ffmpeg(&error);
    return m ? m->openMediaInput(fd, stream, info, error) : nullptr;
}

long readMediaFrames(MediaInput* input, double* frames, std::size_t maxFrames, std::string& error)
{
    return module->readMediaFrames(input, frames, maxFrames, error);
}

void closeMediaInput(MediaInput* input)
{
    if (input) module->closeMediaInput(input);
}

MediaOutput* openMediaOutput(int fd, const OutputFormat& format, int channels, const InputTraits& traits,
                             int inputDescriptor, int audioStream, std::string& error)
{
    const FfmpegModule* m = ffmpeg(&error);
    return m ? m->openMediaOutput(fd, format, channels, traits, inputDescriptor, audioStream, error) : nullptr;
}

bool writeMediaFrames(MediaOutput* output, const void* samples, std::size_t frames, std::string& error)
{
    return module->writeMediaFrames(output, samples, frames, error);
}

bool finishMediaOutput(MediaOutput* output, std::string& error)
{
    return module->finishMediaOutput(output, error);
}

void closeMediaOutput(MediaOutput* output)
{
    if (output) module->closeMediaOutput(output);
}
