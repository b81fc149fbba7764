#include "zolt/input_tags.h"

#ifdef ZOLT_WITH_MEDIA
#include "zolt/media/tags.h"

InputTags::InputTags(InputFile& input)
{
    int bitrate = 0;
    tags = readTags(input.descriptor, bitrate);
    if (input.traits.lossy && input.traits.bitrateKbps == 0) input.traits.bitrateKbps = bitrate;
}

InputTags::~InputTags() { freeTags(tags); }

bool writeInputTags(const InputTags& t, const std::string& path, const char* extension,
                    const std::string& titleSuffix, std::string& error)
{
    return path.empty() || writeTags(path, extension, t.tags, titleSuffix, error);
}

#else

InputTags::InputTags(InputFile&) {}

InputTags::~InputTags() {}

bool writeInputTags(const InputTags&, const std::string&, const char*, const std::string&, std::string&)
{
    return true;
}

#endif
