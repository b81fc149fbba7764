#pragma once

// Tags and pictures with TagLib: every text tag and embedded picture of an input (FLAC,
// MP3, Ogg Vorbis and Opus, MP4/M4A, WAV, AIFF, and what else TagLib reads) written to an
// output in the form its container takes. ReplayGain and other loudness values are dropped:
// they measured the input, not the output.

#include <string>
#include <utility>
#include <vector>

struct TagSet;

// Reads the tags of the file open on fd (which stays the caller's; its offset is not moved).
// Returns null where there are none to read. bitrateKbps gets the audio's bitrate as TagLib
// finds it (0 unknown).
TagSet* readTags(int fd, int& bitrateKbps);

// Writes the tags to the finished file at path, a file of zolt's container named extension
// ("flac", "mp3", "m4a", ...); titleSuffix is added to the title. Returns false with a message.
bool writeTags(const std::string& path, const char* extension, const TagSet* tags, const std::string& titleSuffix,
               std::string& error);

// The text tags as FFmpeg's metadata ("title", "album_artist", ...), for the containers that
// FFmpeg writes and TagLib does not (Matroska), loudness values left out.
std::vector<std::pair<std::string, std::string>> ffmpegTags(const TagSet* tags);

void freeTags(TagSet* tags);

// zolt's side alone (zolt/media/tags_loader.cpp): whether TagLib's module is there to read
// tags, loading it the first time; false with a message.
bool tagReaderReady(std::string& error);
