#pragma once

// Inputs read as they arrive: a pipe (or socket, terminal) holding WAV or FLAC, and a WAV file
// whose sizes were left unknown by the program that streamed it. The library reads them
// through a source that keeps the stream's first bytes (the headers it reads twice) and never
// asks the stream to seek. WAV samples go to the library as raw PCM after zolt has read the
// header, so that a stream longer than its 32-bit sizes can say is read to its real end; other
// containers are copied to a temporary file first, with a warning that says why.

#include <string>

struct InputFile;

// Opens fd (taken over) for in. An input of raw samples (in.rawFormat) is taken whatever it
// holds. seekable: fd is a regular file (then only a raw input or a WAV with unknown sizes is taken; a return of 0 leaves fd at its start for the ordinary open). Returns 1 when
// in is open, 0 when the caller opens fd itself (it may be a copy of the stream, replacing
// fd), -1 with a message.
int openStreamInput(int& fd, bool seekable, const std::string& displayName, InputFile& in, std::string& error);

// "s16le:44100:2" and the like: the samples of a raw input (u8, s8, and s16, s24, s32, f32 and
// f64 with le or be), its rate and its channels. Returns false for anything else.
bool parseRawInput(const std::string& text, int& sfFormat, int& rate, int& channels);

// Frees what openStreamInput kept for in (called by closeInputFile).
void closeStreamInput(InputFile& in);
