#pragma once

// FFmpeg's part of the media layer is a module of its own (zolt-ffmpeg.so), loaded the first
// time a file needs it: its libraries bring more than a hundred others, whose loading would
// otherwise cost every run, also the WAV and FLAC runs that never use them. The module exports
// this one table; zolt/media/ffmpeg_loader.cpp finds the module beside zolt and calls through it.

#include <cstddef>
#include <string>

#include "zolt/media/ffmpeg_input.h"
#include "zolt/media/ffmpeg_output.h"

struct FfmpegModule {
    std::string (*mediaKindOf)(int fd);
    MediaInput* (*openMediaInput)(int fd, int stream, MediaStreamInfo& info, std::string& error);
    long (*readMediaFrames)(MediaInput* input, double* frames, std::size_t maxFrames, std::string& error);
    void (*closeMediaInput)(MediaInput* input);
    MediaOutput* (*openMediaOutput)(int fd, const OutputFormat& format, int channels, const InputTraits& traits,
                                    int inputDescriptor, int audioStream, std::string& error);
    bool (*writeMediaFrames)(MediaOutput* output, const void* samples, std::size_t frames, std::string& error);
    bool (*finishMediaOutput)(MediaOutput* output, std::string& error);
    void (*closeMediaOutput)(MediaOutput* output);
};

// The module's one exported symbol.
extern "C" const FfmpegModule* zoltFfmpegModule();
