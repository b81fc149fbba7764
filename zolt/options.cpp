/*
 * Turns the command line into a ZoltOptions or a usage error. parseOptions binds most options
 * straight to the struct and the rest to local strings, which it converts once CLI11 has parsed
 * them. It then calls checkEngineOptions, for options the chosen engine does not take, and
 * checkSettings, for ranges and combinations. The first check that fails prints its message
 * through usageError and ends the parse, so the order of the checks decides which message the user
 * sees.
 */
#include "zolt/options.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/number_scan.h"
#include "zolt/engine_table.h"
#include "zolt/audio_format.h"
#include "zolt/shard.h"
#include "zolt/stream_input.h"

#ifndef ZOLT_VERSION
// The text --version prints when the build defines none.
#define ZOLT_VERSION "unknown"
#endif

namespace {

// The engine list is built from engineTable, so a new entry shows up in the help by itself.
std::string description()
{
    std::string text =
        "Removes the centre of stereo music (the part both channels share, usually the lead vocal)\n"
        "between a low and a high cutoff and keeps the bass and the highs. Reads and writes WAV,\n"
#ifdef ZOLT_WITH_MEDIA
        "RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus, MP3, M4A (AAC, ALAC) and the audio of MP4, MOV,\n"
        "MKV and WebM videos (a video in gives a video out); reads what else FFmpeg decodes (WMA,\n"
        "...); keeps tags and cover art; '-' is standard input or output.\n"
#else
        "RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus and MP3; '-' is standard input or output.\n"
#endif
        "Engines:\n";
    for (std::size_t i = 0; i < engineCount; ++i) {
        const EngineEntry& e = engineTable[i];
        // Pads the name to ten columns: a name of 4 letters gets 6 spaces. Names may have at most
        // ten letters, since the subtraction is unsigned and would wrap to a huge count.
        text += std::string("  ") + e.name + std::string(10 - std::strlen(e.name), ' ') + e.help +
                (e.isDefault ? " (the default)" : "") + "\n";
    }
    return text;
}

// The names --format accepts. The media containers are there only in a build with ZOLT_WITH_MEDIA;
// elsewhere naming one is a usage error.
std::vector<std::string> outputFormatNames()
{
    std::vector<std::string> names = {"wav", "flac", "aiff", "w64", "rf64", "ogg", "opus", "mp3"};
#ifdef ZOLT_WITH_MEDIA
    for (const char* media : {"m4a", "mp4", "mkv", "webm", "mov"}) names.push_back(media);
#endif
    return names;
}

// The result is false in every case, so a check can return the call itself. parseOptions, which
// returns a status, puts the call before a comma and exitUsage after it.
bool usageError(const std::string& message)
{
    std::fprintf(stderr, "zolt: %s\nRun 'zolt --help' for the options.\n", message.c_str());
    return false;
}

// %g keeps the numbers in messages short: 200 shows as "200" and 1e9 as "1e+09", without trailing
// zeros.
std::string show(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// open leaves out both ends: --pan refuses -100 and 100, while --gain accepts -20 and 20. A NaN
// fails either comparison and is refused.
bool checkRange(const char* option, double value, double lowest, double highest, bool open)
{
    bool inside = open ? value > lowest && value < highest : value >= lowest && value <= highest;
    if (inside) return true;
    return usageError(std::string(option) + " must be " + (open ? "above " : "from ") + show(lowest) +
                      (open ? " and below " : " to ") + show(highest) + " (got " + show(value) + ")");
}

// Single ranges come first, so the comparisons between options further down work on values already
// known to be in range.
bool checkSettings(const ZoltOptions& o)
{
    if (!checkRange("--low", o.low, 1, 1e9, false) || !checkRange("--high", o.high, 1, 1e9, false))
        return false;
    // Equal cutoffs pass.
    if (o.low > o.high)
        return usageError("--low (" + show(o.low) + " Hz) must not be above --high (" + show(o.high) + " Hz)");
    if (!checkRange("--pan", o.pan, -100, 100, true) || !checkRange("--gain", o.gain, -20, 20, false) ||
        !checkRange("--strength", o.strength, 0, 1, false) ||
        !checkRange("--exponent", o.exponent, 0, 16, true) ||
        !checkRange("--width", o.width, 0, 45, false))
        return false;
    if (o.quality >= 0 && !checkRange("--quality", o.quality, 0, 1, false)) return false;
    // 0 passes here because it stands for an option not given; parseOptions refuses a 0 that was
    // typed.
    if (o.jobs < 0 || o.jobs > 4096) return usageError("--jobs must be from 1 to 4096");
    if (o.output == "-" && o.inputs.size() > 1)
        return usageError("standard output ('-o -') takes only one input");
    if (o.output == "-" && o.kinds == OutputKinds::both)
        return usageError("--stems writes two files; standard output takes one");
    // Counts everything that would read standard input, the file list included: an input '-'
    // together with --files-from - makes two and is refused, since the stream can be read only
    // once.
    std::size_t fromStdin = 0;
    for (const std::string& name : o.inputs) {
        fromStdin += name == "-";
        // The two programs' positional cutoffs, given to zolt: a usage error, not a missing file.
        float hz;
        // The file test comes first, so an existing file named "200" is still taken as an input.
        // Only a missing name that reads as a frequency, such as "200" or "8k", gets this message;
        // other missing names pass. hz is not used further.
        if (name != "-" && access(name.c_str(), F_OK) != 0 && parseFrequency(name, hz))
            return usageError("'" + name + "' is no file; the cutoffs are given as --low HZ and --high HZ");
    }
    if (o.filesFrom == "-") ++fromStdin;
    if (fromStdin > 1) return usageError("standard input ('-') can be read only once");
    if (o.report == "-" && o.output == "-") return usageError("--report - and -o - would both write to standard output");
    // With two outputs the name is a directory: one with a sound file's extension is a slip.
    struct stat st;
    // Only a path that does not exist yet is refused, so an existing directory with such a name
    // can still be used.
    if (o.kinds == OutputKinds::both && !o.output.empty() && o.output != "-" && containerOfExtension(o.output) &&
        stat(o.output.c_str(), &st) != 0)
        return usageError("--stems writes two files into a directory; '" + o.output +
                          "' names a sound file (give a directory, or --isolate for the vocals alone)");
    if (fromStdin == 1 && o.output.empty())
        return usageError("an input from standard input needs -o (a file, a directory or '-')");
    return true;
}

// The engine options given on the command line that the chosen engine does not take: a usage
// error naming the engine they belong to, with all of its options.
bool checkEngineOptions(const EngineEntry& chosen, unsigned given)
{
    // The bits given that the chosen engine lacks: with 0110 given and 0010 taken, 0100 is left.
    const unsigned foreign = given & ~chosen.options;
    if (foreign == 0) return true;
    for (std::size_t i = 0; i < engineCount; ++i) {
        const EngineEntry& owner = engineTable[i];
        // The first engine in the table that owns one of the foreign options is the one named; the
        // message leaves out other owners.
        if ((owner.options & foreign) == 0) continue;
        std::vector<std::string> names;
        // Collects all of the owner's options, not just those typed. The list must not be empty
        // when back() is called below, so an option bit needs its row in engineOptionNames.
        for (std::size_t k = 0; k < engineOptionCount; ++k)
            if (owner.options & engineOptionNames[k].bit) names.push_back(engineOptionNames[k].name);
        const bool several = names.size() > 1;
        std::string list = names.back();
        if (several) {
            names.pop_back();
            // The last name was set aside for the "and": three names give "a, b and c belong".
            list = CLI::detail::join(names, ", ") + " and " + list;
        }
        return usageError(list + (several ? " belong" : " belongs") + " to --engine " + owner.name);
    }
    // Reached only when no engine in the table owns the option.
    return usageError("an option does not belong to --engine " + std::string(chosen.name));
}

}  // namespace

// Splits the text into a number and a unit in any case: "8k" gives 8 and "k", so 8000, and
// "8000Hz" gives 8000. Signs, spaces and exponents are not read: "-5" has no leading digits, and
// "1e3" leaves "e3", which is no unit. hz may have been written even when the result is false.
bool parseFrequency(const std::string& text, float& hz)
{
    std::size_t end = 0;
    bool point = false, digits = false;
    // Stops at the first character that is neither a digit nor the first point; a second point
    // therefore falls into the unit and is refused there.
    for (; end < text.size(); ++end) {
        char c = text[end];
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.' && !point) point = true;
        else break;
    }
    // Refuses an empty text, a lone point and a unit without a number.
    if (!digits) return false;
    std::string number = text.substr(0, end);
    std::string unit = text.substr(end);
    for (char& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (unit.empty() || unit == "hz") {
        // The two programs' own reading, so that the same text gives the same float.
        hz = scanNumber(number.c_str());
    } else if (unit == "k" || unit == "khz") {
        // Multiplied as long double and rounded to float once, at the end.
        hz = float(std::strtold(number.c_str(), nullptr) * 1000);
    } else {
        return false;
    }
    // A run of digits too long for a float becomes infinite and is refused.
    return std::isfinite(hz);
}

// Returns optionsRun when there is work to do, else the exit status: exitSuccess after --help or
// --version, exitUsage after an error. o must come in holding its defaults, because options not
// given leave their fields alone.
int parseOptions(int argc, char** argv, ZoltOptions& o)
{
    // In the order of MaskCentreTest.
    const std::vector<std::string> centreChoices{"likeness", "gentle", "phase"};
    CLI::App app{description(), "zolt"};
    app.set_version_flag("--version", std::string("zolt ") + ZOLT_VERSION);
    app.get_formatter()->column_width(30);

    // These strings start at the defaults, and the default cutoffs then go through the same
    // parsing as typed ones. The engine's default comes from o, so the help text names the engine
    // that will really run.
    std::string engine = engineOf(o).name, low = "200", high = "8000", centre = "likeness";
    std::vector<std::string> engineChoices;
    for (std::size_t i = 0; i < engineCount; ++i) engineChoices.push_back(engineTable[i].name);
    // Flags that are combined into one field of o after the parse.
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
    app.add_option("--exponent", o.exponent, "mask: a factor on the centre test's exponent, above 0 and below 16 (1; 2 keeps more of the sides)")
        ->type_name("B");
    app.add_option("--centre", centre, "mask: the centre test: likeness (levels alike now or on average; the default), gentle (keeps more of the sides), phase (in phase; dry voices only)")
        ->check(CLI::IsMember(centreChoices))->type_name("TEST");
    app.add_option("--width", o.width, "mask: the stem's centre width in degrees off centre, 0 to 45 (0: the default, 25)")
        ->type_name("DEG");
    std::string latency = "normal";
    app.add_option("--latency", latency, "mask: 'low' for the short frames of the live plugin (93 ms), else 'normal'")
        ->check(CLI::IsMember({"low", "normal"}))->type_name("L");
    app.add_flag("--isolate", isolate, "Write the removed centre (the vocal stem) instead");
    app.add_flag("--stems", stems, "Write both, as NAME.karaoke.EXT and NAME.vocals.EXT");
    // IsMember refuses an unknown name during the parse, so no later check is needed for it; the
    // other options with a fixed set of words work alike.
    app.add_option("--format", o.format, "Output container (default: the output's extension, else the input's)")
        ->check(CLI::IsMember(outputFormatNames()))->type_name("FMT");
    app.add_option("--encoding", o.encoding, "Output samples: 8, 16, 24, 32 (integer PCM), float or double")
        ->check(CLI::IsMember({"8", "16", "24", "32", "float", "double"}))->type_name("ENC");
    app.add_option("--bitrate", o.bitrate,
                   "Lossy output in kbit/s (default: a lossy input's own for the same codec, else MP3 320 "
                   "(constant), AAC 256, Opus 160, Vorbis quality 6, about 192)")
        ->type_name("KBPS");
    app.add_option("--compression", o.compression, "FLAC's compression level, 0 (fastest) to 8 (smallest) (5)")
        ->type_name("N");
    app.add_option("--quality", o.quality, "Quality of the lossy formats, 0 to 1 (instead of --bitrate)")->type_name("Q");
    app.add_option("--rate", o.rate,
                   "Output sample rate (default: the input's; resampled where the format cannot hold it, "
                   "as Opus 48000 and MP3 at most 48000)")
        ->type_name("HZ");
#ifdef ZOLT_WITH_MEDIA
    app.add_option("--stream", o.stream, "Which audio stream of a video or other multi-stream file, from 0 (0)")
        ->type_name("N");
    app.add_flag("--no-video", o.noVideo, "Write the audio of a video alone, not a video with its audio replaced");
    app.add_option("--title-suffix", o.titleSuffix, "Text added to the karaoke output's title, as ' (Karaoke)'")
        ->type_name("TEXT");
#endif
    std::string surroundCentre = "remove";
    app.add_option("--surround-centre", surroundCentre,
                   "The centre channel of a surround file: remove (as much as the engine removes) or keep")
        ->check(CLI::IsMember({"remove", "keep"}))->type_name("HOW");
    app.add_flag("-y,--overwrite", o.overwrite, "Replace existing output files");
    app.add_flag("--keep-partial", o.keepPartial,
                 "Keep the outputs of an input that stops early (cut short or damaged); it still fails");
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
    // excludes makes -q together with -v a parse error, so at most one of the two is set below.
    app.add_flag("-v,--verbose", verbose, "Print the formats and settings of each file")->excludes(q);
    app.footer("Exit status: 0 every file done, 1 usage error, 2 a file failed, 130 interrupted.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, the version or the error and returns 0 for the first two. CLI11's
        // various error codes are all folded into exitUsage, to keep the statuses the footer
        // promises.
        int status = app.exit(e);
        return status == 0 ? exitSuccess : exitUsage;
    }
    o.engine = findEngine(engine);
    // The index in centreChoices becomes the value: likeness 0, gentle 1, phase 2. A choice added
    // to the list needs the 3 raised and must keep the order of MaskCentreTest.
    for (int i = 0; i < 3; ++i)
        if (centre == centreChoices[std::size_t(i)]) o.centre = i;
    o.lowLatency = latency == "low";
    // Recorded apart, because afterwards a typed 8000 and the default look the same.
    o.highGiven = app.count("--high") != 0;
    o.keepCentre = surroundCentre == "keep";
    // count limits the test to a typed value, so the default need not lie in the range. The checks
    // below do the same.
    if (app.count("--bitrate") && (o.bitrate < 6 || o.bitrate > 512))
        return usageError("--bitrate must be from 6 to 512 kbit/s (got " + std::to_string(o.bitrate) + ")"), exitUsage;
    if (app.count("--bitrate") && app.count("--quality"))
        return usageError("--bitrate and --quality exclude each other"), exitUsage;
    if (app.count("--compression") && (o.compression < 0 || o.compression > 8))
        return usageError("--compression must be from 0 to 8 (got " + std::to_string(o.compression) + ")"), exitUsage;
    if (app.count("--rate") && (o.rate < 1000 || o.rate > 768000))
        return usageError("--rate must be from 1000 to 768000 Hz (got " + std::to_string(o.rate) + ")"), exitUsage;
    if (o.stream < 0) return usageError("--stream counts from 0"), exitUsage;
    if (o.inputs.empty() && o.filesFrom.empty()) return usageError("no inputs: name files or directories, or --files-from FILE"), exitUsage;
    // parseShard fills index and count itself; without the option both keep their defaults.
    if (app.count("--shard") && !parseShard(shard, o.shardIndex, o.shardCount))
        return usageError("--shard takes K/N with N from 1 and K from 0 to N-1 (got '" + shard + "')"), exitUsage;
    if (app.count("--raw") && !parseRawInput(raw, o.rawFormat, o.rawRate, o.rawChannels))
        return usageError("--raw takes FORM:RATE:CHANNELS, such as s16le:44100:2 (got '" + raw + "')"), exitUsage;
    if (o.skipExisting && o.overwrite) return usageError("--skip-existing and --overwrite exclude each other"), exitUsage;
    // Converted before checkSettings, which compares the two cutoffs as numbers.
    if (!parseFrequency(low, o.low)) return usageError("--low: '" + low + "' is not a frequency"), exitUsage;
    if (!parseFrequency(high, o.high)) return usageError("--high: '" + high + "' is not a frequency"), exitUsage;
    if (isolate && stems) return usageError("--isolate and --stems exclude each other"), exitUsage;
    // With neither flag the karaoke output alone is written; both flags at once were refused just
    // above.
    o.kinds = stems ? OutputKinds::both : isolate ? OutputKinds::vocals : OutputKinds::karaoke;
    o.verbosity = quiet ? 0 : verbose ? 2 : 1;
    // Catches a typed 0 or less, which checkSettings cannot tell from an option left out; the
    // upper limit is tested there.
    if (app.count("--jobs") && o.jobs < 1) return usageError("--jobs must be from 1 to 4096"), exitUsage;
    unsigned given = o.invert ? unsigned(engineOptionInvert) : 0u;
    // count throws for a name that was not registered, and this is outside the try: the names in
    // engineOptionNames must match the options added above.
    for (std::size_t k = 0; k < engineOptionCount; ++k)
        if (app.count(engineOptionNames[k].name)) given |= engineOptionNames[k].bit;
    // Before the ranges: --pan 200 with an engine that does not take --pan is reported as a
    // foreign option, not as a bad value.
    if (!checkEngineOptions(*o.engine, given)) return exitUsage;
    return checkSettings(o) ? optionsRun : exitUsage;
}
