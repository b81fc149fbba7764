#pragma once

// Inputs that end before their header says. The library reads such a file up to where it
// ends and shortens its frame count to match, so the count alone cannot tell; what it noted
// while reading the header can.

#include <sndfile.h>

#include <string>

// Whether the header of the open file promises more audio than the file holds: a data chunk
// longer than the rest of the file (WAV, AIFF, W64), or a frame count the data cannot fill
// (RF64, AIFF). The sizes of a streamed file (0, -1 or 0xFFFFFFFF: unknown) promise nothing.
bool headerPromisesMore(SNDFILE* file);

// "1:23.456" (or "1:02:03.456"): frames at rate, for the messages that say where a file ended.
std::string audioTime(long long frames, int rate);
