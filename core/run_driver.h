#pragma once

#include "core/remover_engine.h"

// Exit codes beyond the header statuses of the container.
enum : int {
    exitOk = 0,
    exitInputOpen = 1,
    exitOutputOpen = 2,
    exitInputEnded = 11,
    exitOutputWrite = 12,
};

// One whole run of either program: arguments, files, frame loop, console text.
// Returns the exit code.
int runDriver(int argc, char** argv, const EditionProfile& profile, const RemoverEngine& engine);
