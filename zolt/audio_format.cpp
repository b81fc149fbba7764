#include "zolt/audio_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

struct Container {
    const char* name;
    int major;
    int lossyCodec;  // the one encoding of a lossy container, else 0
    const char* extension;
};

const Container containers[] = {
    {"wav", SF_FORMAT_WAV, 0, "wav"},
    {"flac", SF_FORMAT_FLAC, 0, "flac"},
    {"aiff", SF_FORMAT_AIFF, 0, "aiff"},
    {"w64", SF_FORMAT_W64, 0, "w64"},
    {"rf64", SF_FORMAT_RF64, 0, "rf64"},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, "ogg"},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, "opus"},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, "mp3"},
};

const struct {
    const char* extension;
    const char* container;
} extensions[] = {
    {"wav", "wav"}, {"wave", "wav"}, {"flac", "flac"}, {"aif", "aiff"}, {"aiff", "aiff"},
    {"aifc", "aiff"}, {"w64", "w64"}, {"rf64", "rf64"}, {"ogg", "ogg"}, {"oga", "ogg"},
    {"opus", "opus"}, {"mp3", "mp3"},
};

const Container* containerNamed(const std::string& name)
{
    for (const Container& c : containers)
        if (name == c.name) return &c;
    return nullptr;
}

const Container* containerOf(int sfFormat)
{
    int major = sfFormat & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_WAVEX) major = SF_FORMAT_WAV;
    int sub = sfFormat & SF_FORMAT_SUBMASK;
    for (const Container& c : containers)
        if (c.major == major && (c.lossyCodec == 0 || c.lossyCodec == sub ||
                                 (major == SF_FORMAT_MPEG && sub != SF_FORMAT_OPUS)))
            return &c;
    return nullptr;
}

SampleKind kindNamed(const std::string& name)
{
    if (name == "8") return SampleKind::pcm8;
    if (name == "16") return SampleKind::pcm16;
    if (name == "24") return SampleKind::pcm24;
    if (name == "32") return SampleKind::pcm32;
    if (name == "double") return SampleKind::float64;
    return SampleKind::float32;
}

// The library's encoding for a kind in a container (8-bit WAVE data is unsigned).
int subtypeOf(SampleKind kind, int major)
{
    switch (kind) {
    case SampleKind::pcm8:
        return major == SF_FORMAT_WAV || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64 ? SF_FORMAT_PCM_U8
                                                                                         : SF_FORMAT_PCM_S8;
    case SampleKind::pcm16: return SF_FORMAT_PCM_16;
    case SampleKind::pcm24: return SF_FORMAT_PCM_24;
    case SampleKind::pcm32: return SF_FORMAT_PCM_32;
    case SampleKind::float32: return SF_FORMAT_FLOAT;
    case SampleKind::float64: return SF_FORMAT_DOUBLE;
    case SampleKind::decoded: break;
    }
    return SF_FORMAT_FLOAT;
}

std::string rateList(const int* rates, std::size_t count)
{
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? ", " : "") + std::to_string(rates[i]);
    return list;
}

// The limits of the lossy and FLAC encoders, named before the library refuses them.
bool checkLimits(const Container& c, const SF_INFO& info, SampleKind kind, std::string& error)
{
    static const int opusRates[] = {8000, 12000, 16000, 24000, 48000};
    static const int mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    const std::string rate = std::to_string(info.samplerate) + " Hz";
    if (c.lossyCodec == SF_FORMAT_OPUS &&
        std::find(std::begin(opusRates), std::end(opusRates), info.samplerate) == std::end(opusRates))
        return error = "Opus cannot hold " + rate + ": its rates are " + rateList(opusRates, 5) +
                       " Hz (resample first, or choose another --format)", false;
    if (c.major == SF_FORMAT_MPEG) {
        if (std::find(std::begin(mp3Rates), std::end(mp3Rates), info.samplerate) == std::end(mp3Rates))
            return error = "MP3 cannot hold " + rate + ": its rates are " + rateList(mp3Rates, 9) + " Hz", false;
        if (info.channels > 2)
            return error = "MP3 holds at most 2 channels, not " + std::to_string(info.channels), false;
    }
    if (c.major == SF_FORMAT_FLAC) {
        if (kind == SampleKind::pcm32 || kind == SampleKind::float32 || kind == SampleKind::float64)
            return error = "FLAC holds integer samples of at most 24 bits, not " +
                           describeFormat(subtypeOf(kind, c.major)) + " (choose --encoding 16 or 24)", false;
        if (info.channels > 8)
            return error = "FLAC holds at most 8 channels, not " + std::to_string(info.channels), false;
        if (info.samplerate > 655350)
            return error = "FLAC holds rates up to 655350 Hz, not " + rate, false;
    }
    return true;
}

}  // namespace

double fullScale(SampleKind kind)
{
    switch (kind) {
    case SampleKind::pcm8: return 128;
    case SampleKind::pcm16: return 32768;
    case SampleKind::pcm24: return 8388608;
    case SampleKind::pcm32: return 2147483648.0;
    default: return 1;
    }
}

int pcmBits(SampleKind kind)
{
    switch (kind) {
    case SampleKind::pcm8: return 8;
    case SampleKind::pcm16: return 16;
    case SampleKind::pcm24: return 24;
    case SampleKind::pcm32: return 32;
    default: return 0;
    }
}

SampleKind sampleKindOf(int sfFormat)
{
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return SampleKind::pcm8;
    case SF_FORMAT_PCM_16: return SampleKind::pcm16;
    case SF_FORMAT_PCM_24: return SampleKind::pcm24;
    case SF_FORMAT_PCM_32: return SampleKind::pcm32;
    case SF_FORMAT_FLOAT: return SampleKind::float32;
    case SF_FORMAT_DOUBLE: return SampleKind::float64;
    default: return SampleKind::decoded;
    }
}

const char* containerOfExtension(const std::string& path)
{
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string ext = path.substr(dot + 1);
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto& e : extensions)
        if (ext == e.extension) return e.container;
    return nullptr;
}

std::string describeFormat(int sfFormat)
{
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit PCM";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_MPEG_LAYER_I: return "MPEG layer I";
    case SF_FORMAT_MPEG_LAYER_II: return "MPEG layer II";
    case SF_FORMAT_MPEG_LAYER_III: return "MP3";
    default: break;
    }
    SF_FORMAT_INFO info{};
    info.format = sfFormat & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
    return "encoding " + std::to_string(sfFormat & SF_FORMAT_SUBMASK);
}

bool chooseOutputFormat(const SF_INFO& input, const std::string& outputName, bool toStdout,
                        const ZoltOptions& options, OutputFormat& chosen, std::string& error)
{
    const Container* c = nullptr;
    if (!options.format.empty()) {
        c = containerNamed(options.format);
    } else if (!toStdout && !outputName.empty()) {
        const char* name = containerOfExtension(outputName);
        if (name == nullptr)
            return error = "cannot tell the output format from the name \"" + outputName +
                           "\" (use an extension such as .wav or .flac, or --format)", false;
        c = containerNamed(name);
    } else {
        c = containerOf(input.format);
    }
    const SampleKind inputKind = sampleKindOf(input.format);

    SF_INFO out{};
    out.samplerate = input.samplerate;
    out.channels = input.channels;
    if (c == nullptr) {
        // A container zolt has no name for (AU, CAF, ...): written back as it came.
        if (!options.encoding.empty() || toStdout)
            return error = "cannot write " + describeFormat(input.format) +
                           " in this container here; choose --format", false;
        out.format = input.format;
        chosen.kind = inputKind;
        chosen.extension = "out";
    } else if (c->lossyCodec != 0) {
        if (!options.encoding.empty())
            return error = "--encoding does not apply to " + std::string(c->name) + ", a lossy format", false;
        out.format = c->major | c->lossyCodec;
        chosen.kind = SampleKind::decoded;
    } else {
        SampleKind kind = inputKind;
        if (!options.encoding.empty()) kind = kindNamed(options.encoding);
        // A decoded input keeps its resolution: float where the container holds it, else 24-bit.
        else if (kind == SampleKind::decoded) kind = c->major == SF_FORMAT_FLAC ? SampleKind::pcm24 : SampleKind::float32;
        out.format = c->major | subtypeOf(kind, c->major);
        chosen.kind = kind;
    }
    if (c != nullptr) {
        if (!checkLimits(*c, input, chosen.kind, error)) return false;
        chosen.extension = c->extension;
    }
    chosen.ownWaveWriter = toStdout && c != nullptr && c->major == SF_FORMAT_WAV;
    if (toStdout && c != nullptr && (c->major == SF_FORMAT_AIFF || c->major == SF_FORMAT_W64 || c->major == SF_FORMAT_RF64))
        return error = std::string(c->name) + " cannot be written to standard output (it needs a seekable file); "
                       "use --format wav or flac", false;
    if (!chosen.ownWaveWriter && !sf_format_check(&out))
        return error = "the library cannot write " + describeFormat(out.format) + " at " +
                       std::to_string(input.samplerate) + " Hz with " + std::to_string(input.channels) +
                       " channels in " + (c ? c->name : "this container"), false;
    chosen.sfFormat = out.format;
    return true;
}
