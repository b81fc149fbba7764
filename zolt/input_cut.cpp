#include "zolt/input_cut.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The "N (should be M)" the library writes where a chunk's size exceeds what follows it.
bool longerThanFile(const char* line, const char* chunk)
{
    while (*line == ' ') ++line;
    const std::size_t n = std::strlen(chunk);
    if (std::strncmp(line, chunk, n) != 0) return false;
    long long claimed = 0, real = 0;
    if (std::sscanf(line + n, " : %lld (should be %lld)", &claimed, &real) != 2) return false;
    // A streamed file's sizes (0, -1 or 0xFFFFFFFF) say nothing of its length.
    return claimed > real && claimed != 0xFFFFFFFFll;
}

// "Calculated frame count X does not match value from 'ds64' chunk of Y" with X below Y, and
// the same for the frame count of an AIFF's COMM chunk.
bool framesShort(const char* line, const char* rest)
{
    unsigned long long calculated = 0, declared = 0;
    if (std::sscanf(line, "*** Calculated frame count %llu does not match value from 'ds64' chunk of %llu",
                    &calculated, &declared) == 2)
        return calculated < declared;
    if (std::sscanf(line, "*** Frame count read from 'COMM' chunk (%llu) not equal to frame count", &declared) == 1 &&
        std::sscanf(rest, "*** calculated from length of 'SSND' chunk (%llu)", &calculated) == 1)
        return calculated < declared;
    return false;
}

}  // namespace

bool headerPromisesMore(SNDFILE* file)
{
    std::vector<char> log(1 << 16);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
    log.back() = '\0';
    std::vector<const char*> lines;
    for (char* p = log.data(); *p;) {
        lines.push_back(p);
        char* end = std::strchr(p, '\n');
        if (end == nullptr) break;
        *end = '\0';
        p = end + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char* next = i + 1 < lines.size() ? lines[i + 1] : "";
        if (longerThanFile(lines[i], "data") || longerThanFile(lines[i], "SSND") ||
            longerThanFile(lines[i], "riff") || framesShort(lines[i], next))
            return true;
    }
    return false;
}

std::string audioTime(long long frames, int rate)
{
    const long long millis = rate > 0 ? frames * 1000 / rate : 0;
    const long long seconds = millis / 1000, minutes = seconds / 60, hours = minutes / 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, minutes % 60, seconds % 60, millis % 1000);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", minutes, seconds % 60, millis % 1000);
    return text;
}
