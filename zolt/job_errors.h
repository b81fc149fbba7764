#pragma once

// The message a job's process printed for its file, handed to the parent through memory the
// two share, so that the run's report can give the reason a file failed. One slot per job
// running at a time; the first message of a job is kept.

#include <cstddef>
#include <string>

// In the parent, before the first job starts: room for slots jobs at a time.
void prepareJobErrors(std::size_t slots);

// In a job's process: its messages go to slot.
void useJobErrorSlot(std::size_t slot);

// In a job's process: keeps message when the job has none yet (nothing without a slot).
void noteJobError(const std::string& message);

// In the parent, once the job of slot has ended: its message ("" when none), and the slot cleared.
std::string takeJobError(std::size_t slot);
