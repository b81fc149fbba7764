/*
 * Carries text tags and pictures from an input to an output by way of a TagSet, a form that
 * belongs to no container. readTags fills the set from a descriptor; writeTags and ffmpegTags both
 * pass its text through outputProperties, which filters and renames keys, and writeTags then puts
 * the pictures back in the container's own form. The set is only read after that, so one set can
 * serve several outputs until freeTags ends it. A null set means no tags and is accepted
 * throughout.
 */
#include "zolt/media/tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

// The type number is the same in ID3 and FLAC pictures, so it is cast to either library enum
// without a table. The strings hold UTF-8.
struct TagPicture {
    std::string mime;
    int type = 3;  // ID3's picture types; 3 the front cover
    std::string description;
    TagLib::ByteVector data;
};

struct TagSet {
    TagLib::PropertyMap properties;
    std::vector<TagPicture> pictures;
};

namespace {

// Loudness figures of the input, wrong for zolt's output.
bool isLoudnessKey(const TagLib::String& key)
{
    // Upper case first, so the case of the key does not matter. rfind from position 0 is a prefix
    // test: REPLAYGAIN_TRACK_GAIN and R128_ALBUM_GAIN both match.
    const std::string k = key.upper().to8Bit(true);
    return k.rfind("REPLAYGAIN", 0) == 0 || k.rfind("R128_", 0) == 0 || k == "ITUNNORM" || k == "ITUNSMPB";
}

// What described the input's encoding, not the output's.
bool isEncoderKey(const TagLib::String& key)
{
    // Whole names, not prefixes: ENCODEDBY, for one, is kept.
    const std::string k = key.upper().to8Bit(true);
    return k == "ENCODING" || k == "ENCODER" || k == "ENCODERSETTINGS";
}

// Appends to the list and leaves what it holds; a null tag adds nothing.
void readId3Pictures(TagLib::ID3v2::Tag* tag, std::vector<TagPicture>& to)
{
    if (tag == nullptr) return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        // frameList gives base class pointers, and an APIC frame of another class has no picture
        // to take.
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (apic == nullptr) continue;
        to.push_back({apic->mimeType().to8Bit(true), int(apic->type()), apic->description().to8Bit(true),
                      apic->picture()});
    }
}

// Serves Vorbis and Opus as well, whose comments hold their pictures in FLAC's picture class.
void readFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list, std::vector<TagPicture>& to)
{
    for (const TagLib::FLAC::Picture* p : list)
        to.push_back({p->mimeType().to8Bit(true), int(p->type()), p->description().to8Bit(true), p->data()});
}

// Picks the reader by the file's actual class. A class not named here adds no pictures, while its
// text tags still count.
void readPictures(TagLib::File* file, std::vector<TagPicture>& to)
{
    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        readFlacPictures(f->pictureList(), to);
        // ID3 pictures in a FLAC file are a fallback only, so a cover stored in both places is not
        // taken twice.
        if (to.empty() && f->hasID3v2Tag()) readId3Pictures(f->ID3v2Tag(), to);
    } else if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        readId3Pictures(f->ID3v2Tag(), to);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        readFlacPictures(f->tag()->pictureList(), to);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        readFlacPictures(f->tag()->pictureList(), to);
    } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        // MP4 covers have neither type nor description: each becomes a front cover (3) with an
        // empty text, and the mime comes from the format.
        if (f->tag() && f->tag()->contains("covr"))
            for (const TagLib::MP4::CoverArt& art : f->tag()->item("covr").toCoverArtList())
                to.push_back({art.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg", 3, "",
                              art.data()});
    } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (f->hasID3v2Tag()) readId3Pictures(f->ID3v2Tag(), to);
    } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (f->hasID3v2Tag()) readId3Pictures(f->tag(), to);
    }
}

// The caller gets a bare pointer and must pass it to an addPicture, which takes ownership.
TagLib::FLAC::Picture* flacPicture(const TagPicture& p)
{
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType(TagLib::String(p.mime, TagLib::String::UTF8));
    picture->setType(TagLib::FLAC::Picture::Type(p.type));
    picture->setDescription(TagLib::String(p.description, TagLib::String::UTF8));
    picture->setData(p.data);
    return picture;
}

// Replaces the tag's pictures: the old frames go first, so an empty list leaves none. The tag must
// not be null, and it owns the frames added to it.
void writeId3Pictures(TagLib::ID3v2::Tag* tag, const std::vector<TagPicture>& pictures)
{
    tag->removeFrames("APIC");
    for (const TagPicture& p : pictures) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType(TagLib::String(p.mime, TagLib::String::UTF8));
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(p.type));
        frame->setDescription(TagLib::String(p.description, TagLib::String::UTF8));
        frame->setPicture(p.data);
        tag->addFrame(frame);
    }
}

// The tags of one output: the loudness values out, the suffix on the title.
TagLib::PropertyMap outputProperties(const TagSet& tags, const std::string& titleSuffix)
{
    TagLib::PropertyMap map;
    for (const auto& [key, values] : tags.properties) {
        if (isLoudnessKey(key) || isEncoderKey(key)) continue;
        // ID3's lyrics and comments carry a description ("LYRICS:eng"), which most containers
        // have no place for: the plain key holds them there.
        const int colon = key.find(":");
        // "LYRICS:eng" has its colon at 6 and gives "LYRICS". Without a colon find returns -1 and
        // the key stays whole, as it does with a colon in front.
        TagLib::String plain = colon > 0 ? key.substr(0, TagLib::uint(colon)) : key;
        if (plain == "USLT") plain = "LYRICS";  // a lyrics frame TagLib leaves unnamed
        // The plain key is used only while it is free, both in the input and in the map so far: of
        // two described comments the first becomes COMMENT and the second keeps its full key.
        if ((plain == "LYRICS" || plain == "COMMENT") && !tags.properties.contains(plain) && !map.contains(plain))
            map.insert(plain, values);
        else
            map.insert(key, values);
    }
    if (!titleSuffix.empty() && map.contains("TITLE") && !map["TITLE"].isEmpty()) {
        // A list of its own: TagLib's lists share their elements until they are appended to,
        // and the input's title serves every output.
        TagLib::StringList titles;
        // Only the first title gets the suffix: "A" and "B" with " (Karaoke)" become "A (Karaoke)"
        // and "B".
        for (const TagLib::String& title : map["TITLE"])
            titles.append(titles.isEmpty() ? title + TagLib::String(titleSuffix, TagLib::String::UTF8) : title);
        // replace, since insert would append to the titles already there.
        map.replace("TITLE", titles);
    }
    return map;
}

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

// The bitrate is set even where null is returned for want of tags, so the two results are to be
// looked at separately.
TagSet* readTags(int fd, int& bitrateKbps)
{
    bitrateKbps = 0;
    // A descriptor of its own: TagLib seeks, and the decoder reads from the caller's.
    // Only a regular file: a pipe's bytes read here would be lost to the decoder.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // Opening through /proc gives a new file offset; dup would share the caller's.
    int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return nullptr;
    // Declared before the FileRef, which reads through it: locals are destroyed in reverse order,
    // so the stream outlives its user.
    TagLib::FileStream stream(own, true);
    TagLib::FileRef ref(&stream, true);
    if (ref.isNull()) return nullptr;
    if (ref.audioProperties()) bitrateKbps = ref.audioProperties()->bitrate();
    // The properties and pictures are copied out, as the file object ends with this function.
    auto* tags = new TagSet;
    tags->properties = ref.file()->properties();
    readPictures(ref.file(), tags->pictures);
    if (tags->properties.isEmpty() && tags->pictures.empty()) {
        delete tags;
        return nullptr;
    }
    return tags;
}

// Takes one branch per container. Each opens the finished file without reading its audio
// properties, sets the text, then the pictures, and saves once.
bool writeTags(const std::string& path, const char* extension, const TagSet* tags, const std::string& titleSuffix,
               std::string& error)
{
    if (tags == nullptr) return true;
    const TagLib::PropertyMap map = outputProperties(*tags, titleSuffix);
    const auto& pictures = tags->pictures;
    const char* name = path.c_str();
    // Stays true for an extension that has no branch, so such an output counts as a success
    // without tags.
    bool saved = true;
    if (same(extension, "flac")) {
        TagLib::FLAC::File f(name, false);
        f.setProperties(map);
        f.removePictures();
        for (const TagPicture& p : pictures) f.addPicture(flacPicture(p));
        saved = f.isValid() && f.save();
    } else if (same(extension, "mp3")) {
        TagLib::MPEG::File f(name, false);
        f.setProperties(map);
        // true creates the ID3v2 tag where the file has none, so writeId3Pictures gets no null.
        writeId3Pictures(f.ID3v2Tag(true), pictures);
        saved = f.isValid() && f.save();
    } else if (same(extension, "ogg") || same(extension, "opus")) {
        std::unique_ptr<TagLib::Ogg::File> f;
        // Points into the file object that f owns. It is taken while the concrete type is known,
        // because pictures need the Xiph comment and not the general tag.
        TagLib::Ogg::XiphComment* comment;
        if (same(extension, "ogg")) {
            auto* v = new TagLib::Ogg::Vorbis::File(name, false);
            comment = v->tag();
            f.reset(v);
        } else {
            auto* o = new TagLib::Ogg::Opus::File(name, false);
            comment = o->tag();
            f.reset(o);
        }
        if (comment == nullptr) return error = "cannot write its tags: TagLib cannot read the file back", false;
        f->setProperties(map);
        comment->removeAllPictures();
        for (const TagPicture& p : pictures) comment->addPicture(flacPicture(p));
        saved = f->isValid() && f->save();
    } else if (same(extension, "m4a") || same(extension, "mp4") || same(extension, "mov")) {
        TagLib::MP4::File f(name, false);
        // Checked before the tag is used here, as the covers are set through the tag itself.
        if (!f.isValid() || f.tag() == nullptr) return error = "cannot write its tags: TagLib cannot read the file back", false;
        f.setProperties(map);
        TagLib::MP4::CoverArtList covers;
        for (const TagPicture& p : pictures)
            covers.append(TagLib::MP4::CoverArt(p.mime == "image/png" ? TagLib::MP4::CoverArt::PNG
                                                                      : TagLib::MP4::CoverArt::JPEG, p.data));
        // With no pictures the item is left as it stands.
        if (!covers.isEmpty()) f.tag()->setItem("covr", covers);
        saved = f.save();
    } else if (same(extension, "wav")) {
        TagLib::RIFF::WAV::File f(name, false);
        f.setProperties(map);
        writeId3Pictures(f.ID3v2Tag(), pictures);
        saved = f.isValid() && f.save();
    } else if (same(extension, "aiff")) {
        TagLib::RIFF::AIFF::File f(name, false);
        f.setProperties(map);
        writeId3Pictures(f.tag(), pictures);
        saved = f.isValid() && f.save();
    }
    // W64, RF64, Matroska: no tags TagLib writes (FFmpeg carries Matroska's own).
    if (!saved) return error = "cannot write its tags", false;
    return true;
}

// Uses the same filter as writeTags, but adds no title suffix.
std::vector<std::pair<std::string, std::string>> ffmpegTags(const TagSet* tags)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (tags == nullptr) return pairs;
    // TagLib's names where FFmpeg's differ; the others in lower case, as FFmpeg writes them.
    static const struct {
        const char* taglib;
        const char* ffmpeg;
    } renamed[] = {{"ALBUMARTIST", "album_artist"}, {"TRACKNUMBER", "track"}, {"DISCNUMBER", "disc"}};
    // The loop keeps the returned map alive until it ends, so key and values stay valid.
    for (const auto& [key, values] : outputProperties(*tags, "")) {
        if (values.isEmpty()) continue;
        std::string name = key.to8Bit(true);
        // The bytes are UTF-8; tolower is undefined for a negative char, hence the cast.
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Compares the original key, not the lowered name: ALBUMARTIST becomes album_artist, not
        // albumartist.
        for (const auto& r : renamed)
            if (key == r.taglib) name = r.ffmpeg;
        // Several values become one text: "A" and "B" give "A;B".
        pairs.emplace_back(name, values.toString(";").to8Bit(true));
    }
    return pairs;
}

// The delete has to be here, where TagSet is a complete type; tags.h only declares it.
void freeTags(TagSet* tags) { delete tags; }
