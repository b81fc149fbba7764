/*
 * Turns the results of a run into JSON lines and delivers them. writeReport first builds the whole
 * text in memory, one reportLine per input, with strings quoted by jsonString, and only then
 * touches the target. Standard output and existing non-regular files are written directly; any
 * other path goes through a temporary file that takes its place only after a complete write.
 */
#include "zolt/job_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zolt/safe_output.h"

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is none.
std::size_t utf8Length(const std::string& s, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // A sequence that would run past the end of s counts as none, so the loop below stays inside
    // the string.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x80) {
            out += char(c);
        } else if (std::size_t n = c >= 0x80 ? utf8Length(s, i) : 0) {
            // A valid sequence is copied whole; the continue skips the ++i below, as i has already
            // moved by n.
            out.append(s, i, n);
            i += n;
            continue;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
        ++i;
    }
    return out + "\"";
}

bool writeAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure too, or the loop could spin without progress.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

std::string reportLine(const ReportLine& line)
{
    std::string text = "{\"input\": " + jsonString(line.input) + ", \"outputs\": [";
    for (std::size_t i = 0; i < line.outputs.size(); ++i) text += (i ? ", " : "") + jsonString(line.outputs[i]);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", line.seconds);
    text += "], \"status\": \"" + std::string(line.status) + "\"";
    if (!line.reason.empty()) text += ", \"reason\": " + jsonString(line.reason);
    return text + ", \"seconds\": " + seconds + "}";
}

bool writeReport(const std::string& path, const std::vector<ReportLine>& lines, std::string& error)
{
    std::string text;
    for (const ReportLine& line : lines) text += reportLine(line) + "\n";
    struct stat st;
    if (path == "-" || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        // The dup lets the close below report an error without closing standard output itself.
        int fd = path == "-" ? dup(STDOUT_FILENO) : open(path.c_str(), O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && writeAll(fd, text);
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (!ok) error = "--report: cannot write \"" + path + "\": " + std::strerror(errno);
        return ok;
    }
    TemporaryFile temporary;
    const bool replaced = stat(path.c_str(), &st) == 0;
    int fd = createTemporary(path, 0666, replaced ? &st : nullptr, temporary, error);
    if (fd < 0) return error = "--report: " + error, false;
    // The data is flushed to disk before commitTemporary, so a failed write leaves the existing
    // report in place.
    bool ok = writeAll(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) {
        error = "--report: cannot write \"" + path + "\": " + std::strerror(errno);
        discardTemporary(temporary);
        return false;
    }
    if (!commitTemporary(temporary, true, error)) return error = "--report: " + error, false;
    return true;
}
