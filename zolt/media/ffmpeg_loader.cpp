// The functions of ffmpeg_input.h and ffmpeg_output.h in zolt itself: each loads the FFmpeg
// module once and calls through its table. The module is looked for only beside the running
// executable (in the build tree, and where the installation puts it), never on a path the
// environment names.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>

#include "zolt/media/ffmpeg_module.h"

#ifndef ZOLT_FFMPEG_MODULE_INSTALLED
#define ZOLT_FFMPEG_MODULE_INSTALLED "../lib/zolt"
#endif

namespace {

const FfmpegModule* module = nullptr;
std::string loadError;

void load()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        loadError = "cannot find where zolt is installed";
        return;
    }
    std::string dir(self, std::size_t(n));
    dir.erase(dir.rfind('/'));
    // Installed (bin/../lib/zolt), zolt in its build tree, and a test beside it (tests/../lib/zolt).
    for (const std::string& at : {dir + "/" + ZOLT_FFMPEG_MODULE_INSTALLED, dir + "/lib/zolt", dir + "/../lib/zolt"}) {
        const std::string path = at + "/zolt-ffmpeg.so";
        if (access(path.c_str(), R_OK) != 0) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            loadError = std::string("cannot load FFmpeg's libraries: ") + (why ? why : path);
            return;
        }
        auto* table = reinterpret_cast<const FfmpegModule* (*)()>(dlsym(handle, "zoltFfmpegModule"));
        if (table) module = table();
        if (module == nullptr) loadError = path + " is not zolt's FFmpeg module";
        return;
    }
    loadError = "zolt's FFmpeg module (zolt-ffmpeg.so) is not installed beside it";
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
