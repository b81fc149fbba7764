/*
 * Reads an input's tags once and passes them on, either into the format of an output that has a
 * muxer or into the finished file. Builds without media support get empty versions that report
 * success, so callers need no conditionals.
 */
#include "zolt/input_tags.h"

#ifdef ZOLT_WITH_MEDIA
#include "zolt/input_tag_chunks.h"
#include "zolt/media/tags.h"

InputTags::InputTags(InputFile& input)
{
    if (!inputMayHoldTags(input) || !tagReaderReady(error)) return;
    int bitrate = 0;
    tags = readTags(input.descriptor, bitrate);
    // A bitrate found when the input was opened is kept; only 0 is replaced.
    if (input.traits.lossy && input.traits.bitrateKbps == 0) input.traits.bitrateKbps = bitrate;
}

InputTags::~InputTags() { freeTags(tags); }

void addMediaTags(const InputTags& t, const std::string& titleSuffix, OutputFormat& format)
{
    if (format.muxer == nullptr) return;
    format.tags = ffmpegTags(t.tags);
    format.titleSuffix = titleSuffix;
}

bool writeInputTags(const InputTags& t, const std::string& path, const char* extension,
                    const std::string& titleSuffix, std::string& error)
{
    return path.empty() || writeTags(path, extension, t.tags, titleSuffix, error);
}

#else

InputTags::InputTags(InputFile&) {}

InputTags::~InputTags() {}

void addMediaTags(const InputTags&, const std::string&, OutputFormat&) {}

bool writeInputTags(const InputTags&, const std::string&, const char*, const std::string&, std::string&)
{
    return true;
}

#endif
