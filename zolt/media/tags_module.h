#pragma once

// TagLib's part of the media layer is a module of its own (zolt-tags.so), loaded the first
// time an input has tags to read: its loading costs a run some 700 KB of memory, a WAV without
// tags nothing. The module exports this one table; zolt/media/tags_loader.cpp calls through it.

#include "zolt/media/tags.h"

struct TagsModule {
    TagSet* (*readTags)(int fd, int& bitrateKbps);
    bool (*writeTags)(const std::string& path, const char* extension, const TagSet* tags,
                      const std::string& titleSuffix, std::string& error);
    std::vector<std::pair<std::string, std::string>> (*ffmpegTags)(const TagSet* tags);
    void (*freeTags)(TagSet* tags);
};

// The module's one exported symbol.
extern "C" const TagsModule* zoltTagsModule();
