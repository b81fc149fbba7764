#pragma once

// zolt's modules (lib/zolt/zolt-*.so): parts of the media layer whose libraries cost every run
// their loading, loaded the first time a file needs them. Each exports one function returning
// its table of functions. A module is looked for only beside the running executable (in the
// build tree, and where the installation puts it), never on a path the environment names.

#include <mutex>
#include <string>

struct ZoltModule {
    const char* file;       // "zolt-ffmpeg.so"
    const char* symbol;     // the function returning its table
    const char* what;       // "FFmpeg": in "zolt's FFmpeg module"
    const char* libraries;  // "FFmpeg's libraries": in "cannot load FFmpeg's libraries"
    // Calls the exported function as its own type (a call through another type is undefined).
    const void* (*tableOf)(void* exported);
    // Filled by the first call of zoltModuleTable.
    std::once_flag once{};
    const void* table = nullptr;
    std::string error{};
};

// The module's table (the caller casts it to its own type), loaded on the first call; null
// when it cannot be loaded, with a message for the user in *error (where error is not null).
const void* zoltModuleTable(ZoltModule& module, std::string* error);
