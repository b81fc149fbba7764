#pragma once

// The command line of zolt: what the user asked for, checked before any file is opened.

#include <string>
#include <vector>

struct EngineEntry;  // zolt/engine_table.h

// Which of a run's two signals are written.
enum class OutputKinds { karaoke, vocals, both };

struct ZoltOptions {
    std::vector<std::string> inputs;
    std::string output;            // empty: beside each input
    const EngineEntry* engine = nullptr;  // a row of engineTable; null: the default engine
    float low = 200;
    float high = 8000;
    bool highGiven = false;        // --high on the command line (else lowered on a low-rate file)
    bool invert = false;
    float pan = 0;
    float gain = 0;
    float strength = 1;
    float exponent = 1;
    float width = 0;               // the mask engine's stem width in degrees; 0: its default
    int centre = 0;                // the mask engine's centre test, as MaskCentreTest: 0 likeness, 1 gentle, 2 phase
    bool lowLatency = false;       // the mask engine's short frames (its live setting)
    OutputKinds kinds = OutputKinds::karaoke;
    std::string format;            // empty: from the output's name, else the input's
    std::string encoding;          // empty: the input's
    double quality = -1;           // 0..1 for the lossy formats; negative: the library's default
    int bitrate = 0;               // kbit/s of the lossy encoders; 0: the input's or a transparent one
    int compression = -1;          // FLAC's level 0..8, as flac -0..-8; negative: the library's default (5)
    int rate = 0;                  // output sample rate; 0: the input's where the format holds it
    int stream = 0;                // which audio stream of a multi-stream input, from 0
    std::string titleSuffix;       // added to the karaoke output's title
    bool keepCentre = false;       // copy the centre channel of a surround file unchanged
    bool noVideo = false;          // a video input gives an audio file, not a video
    bool overwrite = false;
    bool keepPartial = false;      // an input that stops early still gives its outputs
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
