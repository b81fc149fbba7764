// The functions of tags.h in zolt itself: each loads the TagLib module once
// (zolt/media/module_loader.h) and calls through its table. Where there are no tags to write,
// nothing is loaded.

#include <mutex>

#include "zolt/media/module_loader.h"
#include "zolt/media/tags_module.h"

namespace {

const TagsModule* module = nullptr;
std::string loadError;

void load()
{
    static const ZoltModule tagsModule = {"zolt-tags.so", "zoltTagsModule", "TagLib", "TagLib"};
    if (void* table = loadZoltModule(tagsModule, loadError))
        module = reinterpret_cast<const TagsModule* (*)()>(table)();
}

const TagsModule* taglib(std::string& error)
{
    static std::once_flag once;
    std::call_once(once, load);
    if (module == nullptr) error = loadError;
    return module;
}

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
    return module->ffmpegTags(tags);
}

void freeTags(TagSet* tags)
{
    if (tags) module->freeTags(tags);
}
