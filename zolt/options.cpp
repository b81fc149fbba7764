#include "zolt/options.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/number_scan.h"
#include "zolt/audio_format.h"
#include "zolt/shard.h"
#include "zolt/stream_input.h"

#ifndef ZOLT_VERSION
#define ZOLT_VERSION "unknown"
#endif

namespace {

struct EngineName {
    const char* name;
    EngineKind kind;
    const char* description;
};

const EngineName engineNames[] = {
    {"spectral", EngineKind::spectral, "overlapping FFT frames with a per-bin common part, as zolt-spectral"},
    {"classic", EngineKind::classic, "a biquad band split, the middle bands remixed sample by sample, as zolt-classic"},
#ifdef ZOLT_WITH_MASK
    {"mask", EngineKind::mask, "a per-bin centre mask on whole FFT frames: a brick-wall band, the vocal as its own stem"},
#endif
};

std::string description()
{
    std::string text =
        "Removes the centre of stereo music (the part both channels share, usually the lead vocal)\n"
        "between a low and a high cutoff and keeps the bass and the highs. Reads and writes WAV,\n"
        "RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus and MP3; '-' is standard input or output.\n"
        "Engines:\n";
    for (const EngineName& e : engineNames)
        text += std::string("  ") + e.name + std::string(10 - std::strlen(e.name), ' ') + e.description +
                (e.kind == defaultEngine ? " (the default)" : "") + "\n";
    return text;
}

bool usageError(const std::string& message)
{
    std::fprintf(stderr, "zolt: %s\nRun 'zolt --help' for the options.\n", message.c_str());
    return false;
}

std::string show(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool checkRange(const char* option, double value, double lowest, double highest, bool open)
{
    bool inside = open ? value > lowest && value < highest : value >= lowest && value <= highest;
    if (inside) return true;
    return usageError(std::string(option) + " must be " + (open ? "above " : "from ") + show(lowest) +
                      (open ? " and below " : " to ") + show(highest) + " (got " + show(value) + ")");
}

bool checkSettings(const ZoltOptions& o)
{
    if (!checkRange("--low", o.low, 1, 1e9, false) || !checkRange("--high", o.high, 1, 1e9, false))
        return false;
    if (o.low > o.high)
        return usageError("--low (" + show(o.low) + " Hz) must not be above --high (" + show(o.high) + " Hz)");
    if (!checkRange("--pan", o.pan, -100, 100, true) || !checkRange("--gain", o.gain, -20, 20, false) ||
        !checkRange("--strength", o.strength, 0, 1, false) ||
        !checkRange("--exponent", o.exponent, 0, 16, true) ||
        !checkRange("--width", o.width, 0, 45, false))
        return false;
    if (o.quality >= 0 && !checkRange("--quality", o.quality, 0, 1, false)) return false;
    if (o.jobs < 0 || o.jobs > 4096) return usageError("--jobs must be from 1 to 4096");
    if (o.output == "-" && o.inputs.size() > 1)
        return usageError("standard output ('-o -') takes only one input");
    if (o.output == "-" && o.kinds == OutputKinds::both)
        return usageError("--stems writes two files; standard output takes one");
    std::size_t fromStdin = 0;
    for (const std::string& name : o.inputs) {
        fromStdin += name == "-";
        // The two programs' positional cutoffs, given to zolt: a usage error, not a missing file.
        float hz;
        if (name != "-" && access(name.c_str(), F_OK) != 0 && parseFrequency(name, hz))
            return usageError("'" + name + "' is no file; the cutoffs are given as --low HZ and --high HZ");
    }
    if (o.filesFrom == "-") ++fromStdin;
    if (fromStdin > 1) return usageError("standard input ('-') can be read only once");
    if (o.report == "-" && o.output == "-") return usageError("--report - and -o - would both write to standard output");
    // With two outputs the name is a directory: one with a sound file's extension is a slip.
    struct stat st;
    if (o.kinds == OutputKinds::both && !o.output.empty() && o.output != "-" && containerOfExtension(o.output) &&
        stat(o.output.c_str(), &st) != 0)
        return usageError("--stems writes two files into a directory; '" + o.output +
                          "' names a sound file (give a directory, or --isolate for the vocals alone)");
    if (fromStdin == 1 && o.output.empty())
        return usageError("an input from standard input needs -o (a file, a directory or '-')");
    return true;
}

}  // namespace

bool parseFrequency(const std::string& text, float& hz)
{
    std::size_t end = 0;
    bool point = false, digits = false;
    for (; end < text.size(); ++end) {
        char c = text[end];
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.' && !point) point = true;
        else break;
    }
    if (!digits) return false;
    std::string number = text.substr(0, end);
    std::string unit = text.substr(end);
    for (char& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (unit.empty() || unit == "hz") {
        // The two programs' own reading, so that the same text gives the same float.
        hz = scanNumber(number.c_str());
    } else if (unit == "k" || unit == "khz") {
        hz = float(std::strtold(number.c_str(), nullptr) * 1000);
    } else {
        return false;
    }
    return std::isfinite(hz);
}

int parseOptions(int argc, char** argv, ZoltOptions& o)
{
    CLI::App app{description(), "zolt"};
    app.set_version_flag("--version", std::string("zolt ") + ZOLT_VERSION);
    app.get_formatter()->column_width(30);

    std::string engine, low = "200", high = "8000";
    std::vector<std::string> engineChoices;
    for (const EngineName& e : engineNames) {
        engineChoices.push_back(e.name);
        if (e.kind == defaultEngine) engine = e.name;
    }
    bool quiet = false, verbose = false, isolate = false, stems = false;
    std::string shard, raw;
    app.add_option("inputs", o.inputs, "Input files and directories ('-' for standard input)")->type_name("INPUT");
    app.add_option("-o,--output", o.output,
                   "Output file ('-' for standard output); with several inputs or --stems, a directory")
        ->type_name("OUTPUT");
    app.add_option("--engine", engine, "Engine: " + CLI::detail::join(engineChoices, ", ") + " (default " + engine + ")")
        ->check(CLI::IsMember(engineChoices))->type_name("NAME");
    app.add_option("--low", low, "Low cutoff (200; '8k' and '8000Hz' are read too)")->type_name("HZ");
    app.add_option("--high", high, "High cutoff (8000)")->type_name("HZ");
    app.add_flag("--invert", o.invert, "classic: invert the right channel of the middle band");
    app.add_option("--pan", o.pan, "classic: pan of the vocal, above -100 (left) and below 100 (right)")
        ->type_name("P");
    app.add_option("--gain", o.gain, "classic: gain of the middle band in dB, -20 to 20")->type_name("DB");
    app.add_option("--strength", o.strength, "mask: how much of the centre is removed, 0 to 1 (1)")->type_name("S");
    app.add_option("--exponent", o.exponent, "mask: the mask's exponent, above 0 and below 16 (1; 2 keeps more of the sides)")
        ->type_name("B");
    app.add_option("--width", o.width, "mask: the stem's centre width in degrees off centre, 0 to 45 (0: the default, 25)")
        ->type_name("DEG");
    app.add_flag("--isolate", isolate, "Write the removed centre (the vocal stem) instead");
    app.add_flag("--stems", stems, "Write both, as NAME.karaoke.EXT and NAME.vocals.EXT");
    app.add_option("--format", o.format, "Output container (default: the output's extension, else the input's)")
        ->check(CLI::IsMember({"wav", "flac", "aiff", "w64", "rf64", "ogg", "opus", "mp3"}))->type_name("FMT");
    app.add_option("--encoding", o.encoding, "Output samples: 8, 16, 24, 32 (integer PCM), float or double")
        ->check(CLI::IsMember({"8", "16", "24", "32", "float", "double"}))->type_name("ENC");
    app.add_option("--quality", o.quality, "Quality of the lossy formats, 0 to 1")->type_name("Q");
    app.add_flag("-y,--overwrite", o.overwrite, "Replace existing output files");
    app.add_option("-j,--jobs", o.jobs, "Files processed at a time (default: the number of processors)")
        ->type_name("N");
    app.add_flag("-r,--recursive", o.recursive, "A directory input takes in its subdirectories too");
    app.add_option("--files-from", o.filesFrom, "Read the inputs from FILE, one a line or NUL-separated ('-': standard input)")
        ->type_name("FILE");
    app.add_flag("-n,--skip-existing", o.skipExisting, "Skip an output that exists (it counts as done)");
    app.add_option("--shard", shard, "Take the K-th of N parts of the sorted inputs (K from 0 to N-1)")->type_name("K/N");
    app.add_option("--raw", raw, "The inputs are raw samples: FORM:RATE:CHANNELS, FORM one of u8, s8, s16le, s24le, "
                                 "s32le, f32le, f64le (or be), e.g. s16le:44100:2")
        ->type_name("FORM:RATE:CH");
    app.add_option("--report", o.report, "Write one JSON line per input to FILE ('-': standard output)")
        ->type_name("FILE");
    auto* q = app.add_flag("-q,--quiet", quiet, "Print nothing but errors and warnings");
    app.add_flag("-v,--verbose", verbose, "Print the formats and settings of each file")->excludes(q);
    app.footer("Exit status: 0 every file done, 1 usage error, 2 a file failed, 130 interrupted.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int status = app.exit(e);
        return status == 0 ? exitSuccess : exitUsage;
    }
    for (const EngineName& e : engineNames)
        if (engine == e.name) o.engine = e.kind;
    if (o.inputs.empty() && o.filesFrom.empty()) return usageError("no inputs: name files or directories, or --files-from FILE"), exitUsage;
    if (app.count("--shard") && !parseShard(shard, o.shardIndex, o.shardCount))
        return usageError("--shard takes K/N with N from 1 and K from 0 to N-1 (got '" + shard + "')"), exitUsage;
    if (app.count("--raw") && !parseRawInput(raw, o.rawFormat, o.rawRate, o.rawChannels))
        return usageError("--raw takes FORM:RATE:CHANNELS, such as s16le:44100:2 (got '" + raw + "')"), exitUsage;
    if (o.skipExisting && o.overwrite) return usageError("--skip-existing and --overwrite exclude each other"), exitUsage;
    if (!parseFrequency(low, o.low)) return usageError("--low: '" + low + "' is not a frequency"), exitUsage;
    if (!parseFrequency(high, o.high)) return usageError("--high: '" + high + "' is not a frequency"), exitUsage;
    if (isolate && stems) return usageError("--isolate and --stems exclude each other"), exitUsage;
    o.kinds = stems ? OutputKinds::both : isolate ? OutputKinds::vocals : OutputKinds::karaoke;
    o.verbosity = quiet ? 0 : verbose ? 2 : 1;
    if (app.count("--jobs") && o.jobs < 1) return usageError("--jobs must be from 1 to 4096"), exitUsage;
    if (o.engine != EngineKind::classic && (o.invert || app.count("--pan") || app.count("--gain")))
        return usageError("--invert, --pan and --gain belong to --engine classic"), exitUsage;
    if (o.engine != EngineKind::mask && (app.count("--strength") || app.count("--exponent") || app.count("--width")))
        return usageError("--strength, --exponent and --width belong to --engine mask"), exitUsage;
    return checkSettings(o) ? optionsRun : exitUsage;
}
