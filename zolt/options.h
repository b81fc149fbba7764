#pragma once

// The command line of zolt: what the user asked for, checked before any file is opened.

#include <string>
#include <vector>

enum class EngineKind { spectral, classic, mask };

// The engine of a run without --engine.
constexpr EngineKind defaultEngine = EngineKind::mask;

// Which of a run's two signals are written.
enum class OutputKinds { karaoke, vocals, both };

struct ZoltOptions {
    std::vector<std::string> inputs;
    std::string output;            // empty: beside each input
    EngineKind engine = defaultEngine;
    float low = 200;
    float high = 8000;
    bool invert = false;
    float pan = 0;
    float gain = 0;
    float strength = 1;
    float exponent = 1;
    float width = 0;               // the mask engine's stem width in degrees; 0: its default
    OutputKinds kinds = OutputKinds::karaoke;
    std::string format;            // empty: from the output's name, else the input's
    std::string encoding;          // empty: the input's
    double quality = -1;           // 0..1 for the lossy formats; negative: the library's default
    bool overwrite = false;
    int jobs = 0;                  // 0: one per processor
    int verbosity = 1;             // 0 quiet, 1 normal, 2 verbose
    bool recursive = false;        // a directory input takes in its subdirectories' files too
    std::string filesFrom;         // a list of inputs, one a line or NUL-separated; "-": standard input
    bool skipExisting = false;     // an output that exists counts as done
    int shardIndex = 0, shardCount = 1;  // this run takes the shardIndex-th of shardCount parts
    std::string report;            // the JSON lines of the run's files; "-": standard output
    int rawFormat = 0, rawRate = 0, rawChannels = 0;  // the inputs are raw samples of this form (--raw)
};

enum : int {
    optionsRun = -1,   // go on and process the files
    exitSuccess = 0,
    exitUsage = 1,
    exitFileFailed = 2,
    exitDiskFull = 3,  // a job's status to its parent only: failed on a full disk (the run exits 2)
    exitInterrupted = 130,
};

// Fills options from the command line. Returns optionsRun when the files are to be processed,
// else the exit status (0 after --help or --version, exitUsage after a message on stderr).
int parseOptions(int argc, char** argv, ZoltOptions& options);

// A frequency as the user may write it: "8000", "8k", "8000Hz", "8kHz", "0.2k". Returns false
// for anything else (including a negative value or trailing text).
bool parseFrequency(const std::string& text, float& hz);
