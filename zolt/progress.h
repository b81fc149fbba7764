#pragma once

// zolt's console for one file, on standard error: a meter (percentage, speed, time left) that
// rewrites its line while standard error is a terminal, else one line when the file is done;
// nothing with -q but warnings and errors.

#include <chrono>
#include <string>

struct Progress {
    std::string name;
    bool meter = false;          // a terminal line redrawn as the file goes
    bool finalLine = true;
    double sampleRate = 44100;
    long long totalFrames = -1;  // negative: not known in advance
    std::chrono::steady_clock::time_point start, lastDraw;
};

void startProgress(Progress& progress, const std::string& name, int verbosity, bool meterAllowed,
                   double sampleRate, long long totalFrames);

// frames input frames done so far; redraws the meter at most a few times a second.
void updateProgress(Progress& progress, long long frames);

// The file's closing line: what it wrote, how long the audio is and how fast it went.
void finishProgress(Progress& progress, long long frames, const std::string& outputs);

// Clears the meter's line before an error or warning is printed.
void clearProgress(Progress& progress);

// "m:ss", or "h:mm:ss" from an hour on: a time for the console, to the nearest second.
std::string clockText(double seconds);

// "zolt: NAME: message" on standard error.
void printFileError(const std::string& name, const std::string& message);
void printFileWarning(const std::string& name, const std::string& message);
