#pragma once

// Decoding with FFmpeg's libraries, for the files libsndfile cannot read: MP4/M4A (AAC, ALAC),
// QuickTime, Matroska/WebM, WMA and the audio of videos. The samples reach zolt in the same
// scale as libsndfile's (SampleKind): integer PCM as its integer values, lossless float as
// stored, a lossy codec's output as decoded, -1 to 1. Encoder delay and padding, where the
// container records them, are trimmed by the libraries.

#include <cstddef>
#include <string>

#include "zolt/audio_format.h"

struct MediaInput;

struct MediaStreamInfo {
    int rate = 0;
    int channels = 0;
    long long frames = -1;          // the container's estimate, -1 unknown
    SampleKind kind = SampleKind::decoded;
    int left = 0, right = 1;        // the front pair
    int centre = -1;                // the front centre of a surround layout, else -1
    unsigned long long channelMask = 0;  // the layout as WAVE's speaker bits, 0 unknown
    std::string codec;              // "AAC (Advanced Audio Coding)", ...
    std::string codecShort;         // "aac", "alac", ...
    std::string container;          // zolt's container for a video of it: "mp4", "mov", "mkv", "webm"
    bool lossy = true;
    int bitrateKbps = 0;            // the audio stream's, 0 unknown
    bool video = false;             // a picture stream that is not a cover
};

// FFmpeg's name for the kind of file on fd ("wav", "mov,mp4,m4a,3gp,3g2,mj2", ...), empty when
// it knows none.
std::string mediaKindOf(int fd);

// Opens the stream-th audio stream (counted from 0) of the file on fd, which stays the
// caller's. Returns null with a message for the user.
MediaInput* openMediaInput(int fd, int stream, MediaStreamInfo& info, std::string& error);

// Reads up to maxFrames frames (every channel) into frames. Returns how many (0 at the end),
// or -1 with a message.
long readMediaFrames(MediaInput* input, double* frames, std::size_t maxFrames, std::string& error);

void closeMediaInput(MediaInput* input);
