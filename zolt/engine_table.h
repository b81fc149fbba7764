#pragma once

// zolt's engines, one row each: what the command line offers of it and the four operations a
// file run drives. An instance is made for each file and holds all of its engine's state.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/frame_sink.h"

struct ZoltOptions;

// The options that belong to one engine: bits of EngineEntry::options.
enum : unsigned {
    engineOptionInvert = 1u << 0,
    engineOptionPan = 1u << 1,
    engineOptionGain = 1u << 2,
    engineOptionStrength = 1u << 3,
    engineOptionExponent = 1u << 4,
    engineOptionWidth = 1u << 5,
    engineOptionCentre = 1u << 6,
    engineOptionLatency = 1u << 7,
};

struct EngineOptionName {
    unsigned bit;
    const char* name;  // as on the command line
};
// Every engine's own option, in the order the messages list them.
extern const EngineOptionName engineOptionNames[];
extern const std::size_t engineOptionCount;

struct EngineEntry {
    const char* name;      // the value of --engine
    const char* help;      // one line for --help
    unsigned options;      // engineOption bits: the engine's own options
    bool isDefault;        // the engine of a run without --engine
    // The engine hands over its own stem (else the front end forms it as input minus output).
    bool formsStem;
    // Integer outputs are rounded to the nearest value before the codec's clip and truncation;
    // else they are converted exactly as the two programs convert theirs.
    bool roundsToNearest;
    // An instance for one file at rate, its frames going to the sinks: karaoke (the input with
    // the centre removed) and, for an engine that forms its stem, vocals; a null sink is not
    // written (karaoke is never null for an engine that does not form its stem). Returns null
    // with a message.
    void* (*create)(const ZoltOptions& options, std::uint32_t rate, FrameSink* karaoke, FrameSink* vocals,
                    std::string& error);
    // count frames of the front pair: 2*count doubles, left then right.
    void (*consume)(void* instance, const double* frames, std::size_t count);
    // The same from 16-bit samples, for an engine that takes them as they stand (else null).
    void (*consumeShorts)(void* instance, const short* frames, std::size_t count);
    // And from floats (the same output as their values as doubles), else null.
    void (*consumeFloats)(void* instance, const float* frames, std::size_t count);
    // After the last frame: the engine hands over all it holds.
    void (*finish)(void* instance);
    void (*destroy)(void* instance);
};

extern const EngineEntry engineTable[];
extern const std::size_t engineCount;

// The row named name, or null.
const EngineEntry* findEngine(const std::string& name);

// The engine options choose: the default where they name none.
const EngineEntry& engineOf(const ZoltOptions& options);
