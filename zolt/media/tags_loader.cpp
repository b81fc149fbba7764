// The functions of tags.h in zolt itself: each loads the TagLib module once
// (zolt/media/module_loader.h) and calls through its table. Where there are no tags to write,
// nothing is loaded.

#include "zolt/media/module_loader.h"
#include "zolt/media/tags_module.h"

namespace {

ZoltModule tagsModule = {"zolt-tags.so", "zoltTagsModule", "TagLib", "TagLib",
    [](void* exported) -> const void* { return reinterpret_cast<const TagsModule* (*)()>(exported)(); }};

const TagsModule* taglib(std::string& error)
{
    return static_cast<const TagsModule*>(zoltModuleTable(tagsModule, &error));
}

// Called only for tags that a loaded module read.
const TagsModule* loaded() { return static_cast<const TagsModule*>(tagsModule.table); }

}  // namespace

bool tagReaderReady(std::string& error) { return taglib(error) != nullptr; }

TagSet* readTags(int fd, int& bitrateKbps)
{
    bitrateKbps = 0;
    std::string error;
    const TagsModule* m = taglib(error);
    return m ? m->readTags(fd, bitrateKbps) : nullptr;
}

bool writeTags(const std::string& path, const char* extension, const TagSet* tags, const std::string& titleSuffix,
               std::string& error)
{
    if (tags == nullptr) return true;
    const TagsModule* m = taglib(error);
    return m && m->writeTags(path, extension, tags, titleSuffix, error);
}

std::vector<std::pair<std::string, std::string>> ffmpegTags(const TagSet* tags)
{
    if (tags == nullptr) return {};
    return loaded()->ffmpegTags(tags);
}

void freeTags(TagSet* tags)
{
    if (tags) loaded()->freeTags(tags);
}
