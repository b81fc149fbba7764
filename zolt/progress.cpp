/*
 * Reports one file's run on standard error, with the state between calls held in the caller's
 * Progress. startProgress comes first, since the later calls measure speed from the start time it
 * sets. updateProgress then redraws a single line in place, and finishProgress clears that line
 * before it prints the summary.
 */
#include "zolt/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "zolt/batch_status.h"
#include "zolt/job_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

std::string clockText(double seconds)
{
    if (seconds < 0) seconds = 0;
    // Rounded before the split into fields, so that 59.6 becomes 60 and prints as 1:00, not 0:60.
    long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void startProgress(Progress& p, const std::string& name, int verbosity, bool meterAllowed, double sampleRate,
                   long long totalFrames)
{
    p.name = name;
    p.meter = verbosity > 0 && meterAllowed && isatty(STDERR_FILENO);
    p.finalLine = verbosity > 0;
    p.sampleRate = sampleRate;
    p.totalFrames = totalFrames;
    // With lastDraw at the start time, a file done within 200 ms never draws the meter.
    p.start = p.lastDraw = Clock::now();
}

void updateProgress(Progress& p, long long frames)
{
    // Comes before the meter's checks, so that it happens on every call, with or without a
    // terminal.
    publishBatchProgress(frames, p.totalFrames);
    if (!p.meter) return;
    Clock::time_point now = Clock::now();
    if (now - p.lastDraw < std::chrono::milliseconds(200)) return;
    p.lastDraw = now;
    double elapsed = secondsSince(p.start);
    double audio = double(frames) / p.sampleRate;
    double speed = elapsed > 0 ? audio / elapsed : 0;
    if (p.totalFrames > 0) {
        // A decoder's length is an estimate: the meter stops at 100%.
        double fraction = std::min(1.0, double(frames) / double(p.totalFrames));
        // Assumes the rest goes at the average pace so far: 10 s spent on a fraction of 0.25
        // leaves 10 * 0.75 / 0.25 = 30 s.
        double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : 0;
        // The closing \033[K erases what a longer earlier line left behind.
        std::fprintf(stderr, "\r%s  %3d%%  %.1fx  %s left\033[K", p.name.c_str(), int(fraction * 100), speed,
                     clockText(left).c_str());
    } else {
        std::fprintf(stderr, "\r%s  %s  %.1fx\033[K", p.name.c_str(), clockText(audio).c_str(), speed);
    }
    std::fflush(stderr);
}

void clearProgress(Progress& p)
{
    if (p.meter) std::fprintf(stderr, "\r\033[K");
}

void finishProgress(Progress& p, long long frames, const std::string& outputs)
{
    clearProgress(p);
    if (!p.finalLine) return;
    double elapsed = secondsSince(p.start);
    double audio = double(frames) / p.sampleRate;
    std::fprintf(stderr, "%s -> %s: %s of audio in %.1f s (%.0fx)\n", p.name.c_str(), outputs.c_str(),
                 clockText(audio).c_str(), elapsed, elapsed > 0 ? audio / elapsed : 0.0);
}

void printFileError(const std::string& name, const std::string& message)
{
    noteJobError(message);
    std::fprintf(stderr, "zolt: %s: %s\n", name.c_str(), message.c_str());
}

void printFileWarning(const std::string& name, const std::string& message)
{
    std::fprintf(stderr, "zolt: warning: %s: %s\n", name.c_str(), message.c_str());
}
