#pragma once

// Gives back the resident pages of the machine code a one-time step ran through: the code
// segment (of zolt or a shared library) that holds function stays mapped, its pages leave the
// process's resident set and come back, from the file, only where something runs them again.

// False where the segment is not found or the system refuses (nothing changes then).
bool releaseCodePagesOf(const void* function);
