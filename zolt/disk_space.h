#pragma once

// Room on the disk for an output before it is written: the jobs of a batch that write at once
// would otherwise all run out of a nearly full disk part way and lose every file; with the room
// taken first, the job that finds none fails at once and the others finish.

#include <string>

#include "zolt/audio_format.h"

// Bytes an output of frames frames takes at most, or 0 when that is not known in advance (a
// compressed container, a length that is an estimate).
unsigned long long outputBytesAtMost(const OutputFormat& format, int channels, long long frames);

// Reserves bytes for the file fd (in directory) beyond its end, keeping its size (what is left
// over goes back through releaseUnusedSpace). Returns false when the disk is full; a file
// system that cannot reserve is no error. Where the room is short, the jobs writing into one
// directory reserve one at a time: a reservation that fails holds part of the room until it
// gives up, and two at once could each fail where one of them fits. Reservations small beside
// the room run at once (docs/disk_reservation.md).
bool reserveDiskSpace(int fd, const std::string& directory, unsigned long long bytes);

// Gives back what a reservation left beyond the file's end.
void releaseUnusedSpace(int fd);
