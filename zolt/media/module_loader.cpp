/*
 * Finds a module's shared library relative to the running executable, loads it and keeps its
 * function table. zoltModuleTable does this once per ZoltModule and stores the table or the error
 * message in it, so later calls only read the result.
 */
#include "zolt/media/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#ifndef ZOLT_MODULES_INSTALLED
#define ZOLT_MODULES_INSTALLED "../lib/zolt"
#endif

namespace {

// The module's exported function, or null with a message for the user.
void* loadZoltModule(const ZoltModule& module, std::string& error)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        error = "cannot find where zolt is installed";
        return nullptr;
    }
    // readlink writes no terminating zero, so the length has to be given.
    std::string dir(self, std::size_t(n));
    dir.erase(dir.rfind('/'));
    // Installed (bin/../lib/zolt), zolt in its build tree, and a test beside it (tests/../lib/zolt).
    for (const std::string& at : {dir + "/" + ZOLT_MODULES_INSTALLED, dir + "/lib/zolt", dir + "/../lib/zolt"}) {
        const std::string path = at + "/" + module.file;
        if (access(path.c_str(), R_OK) != 0) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A file that exists but does not load ends the search, so its own error reaches the user.
        if (handle == nullptr) {
            const char* why = dlerror();
            error = std::string("cannot load ") + module.libraries + ": " + (why ? why : path);
            return nullptr;
        }
        void* table = dlsym(handle, module.symbol);
        if (table == nullptr) error = path + " is not zolt's " + module.what + " module";
        return table;
    }
    error = std::string("zolt's ") + module.what + " module (" + module.file + ") is not installed beside it";
    return nullptr;
}

}  // namespace

const void* zoltModuleTable(ZoltModule& module, std::string* error)
{
    // A failed load also uses up the once flag: it is not tried again, and its message is
    // repeated.
    std::call_once(module.once, [&module] {
        if (void* exported = loadZoltModule(module, module.error))
            module.table = module.tableOf(exported);
    });
    if (module.table == nullptr && error) *error = module.error;
    return module.table;
}
