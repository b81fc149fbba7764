#include "zolt/input_tag_chunks.h"

#include <sys/stat.h>

#include <cstring>

namespace {

bool hasChunk(SNDFILE* file, const char* id)
{
    SF_CHUNK_INFO info{};
    std::memcpy(info.id, id, 4);
    info.id_size = 4;
    // An iterator needs no freeing: libsndfile keeps it with the file.
    return sf_get_chunk_iterator(file, &info) != nullptr;
}

}  // namespace

bool inputMayHoldTags(InputFile& input)
{
    // TagLib seeks: a pipe's tags are not read (zolt/media/tags.h).
    struct stat st;
    if (fstat(input.descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (input.file == nullptr || input.media != nullptr) return true;
    const int major = input.info.format & SF_FORMAT_TYPEMASK;
    // TagLib reads "id3 " and "ID3 " chunks alike.
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX)
        return hasChunk(input.file, "LIST") || hasChunk(input.file, "id3 ") || hasChunk(input.file, "ID3 ");
    if (major == SF_FORMAT_AIFF) return hasChunk(input.file, "ID3 ") || hasChunk(input.file, "id3 ");
    return true;
}
