#pragma once

// The tags and pictures of one input, read once and written to each of its finished outputs
// (through zolt/media/tags.h where zolt has TagLib; else libsndfile's text tags alone, which
// the output file copies itself).

#include <string>

#include "zolt/input_file.h"

struct TagSet;

struct InputTags {
    TagSet* tags = nullptr;
    std::string error;  // TagLib's part of zolt could not be loaded
    // Reads the tags; a lossy input's bitrate, where only TagLib tells it, goes to its traits.
    explicit InputTags(InputFile& input);
    ~InputTags();
    InputTags(const InputTags&) = delete;
    InputTags& operator=(const InputTags&) = delete;
};

// The text tags and title suffix an output FFmpeg writes carries itself (Matroska's).
void addMediaTags(const InputTags& tags, const std::string& titleSuffix, OutputFormat& format);

// Writes them to the finished output at path (empty: none) of zolt's container extension,
// titleSuffix on the title. Returns false with a message.
bool writeInputTags(const InputTags& tags, const std::string& path, const char* extension,
                    const std::string& titleSuffix, std::string& error);
