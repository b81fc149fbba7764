/*
 * Hands zolt one static table of pointers to the tag functions.
 */
#include "zolt/media/tags_module.h"

extern "C" __attribute__((visibility("default"))) const TagsModule* zoltTagsModule()
{
    static const TagsModule table = {readTags, writeTags, ffmpegTags, freeTags};
    return &table;
}
