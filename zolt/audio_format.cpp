/*
 * Decides how one input is written: its container, sample encoding, rate and lossy bitrate, or an
 * error message when a limit rules the combination out. Two constant tables drive it, one mapping
 * extensions to container names and one giving each container either a libsndfile format or an
 * FFmpeg muxer. chooseOutputFormat picks a table row first, then branches on its kind, and the
 * later steps rely on the rate and encoder fixed before them. FFmpeg containers return early from
 * their own branch, while the rest go on to the encoder limits and libsndfile's own format check.
 * The remaining functions translate between libsndfile format codes, sample kinds and text for
 * messages.
 */
#include "zolt/audio_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// A row takes one of three shapes, and chooseOutputFormat branches on them in this order: muxer
// set (written through FFmpeg, major stays 0), lossyCodec set (the encoding is fixed by the
// container), or neither (the encoding follows the sample kind).
struct Container {
    const char* name;
    int major;
    int lossyCodec;  // the one encoding of a lossy container, else 0
    const char* extension;
    const char* muxer = nullptr;  // FFmpeg's, for the containers libsndfile does not write
    bool video = false;           // holds picture streams
};

// Names are the keys containerNamed looks up, so they must be unique. Ogg and Opus share one major
// format and are told apart by lossyCodec alone.
const Container containers[] = {
    {"wav", SF_FORMAT_WAV, 0, "wav"},
    {"flac", SF_FORMAT_FLAC, 0, "flac"},
    {"aiff", SF_FORMAT_AIFF, 0, "aiff"},
    {"w64", SF_FORMAT_W64, 0, "w64"},
    {"rf64", SF_FORMAT_RF64, 0, "rf64"},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, "ogg"},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, "opus"},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, "mp3"},
#ifdef ZOLT_WITH_MEDIA
    {"m4a", 0, 0, "m4a", "ipod"},
    {"mp4", 0, 0, "mp4", "mp4", true},
    {"mov", 0, 0, "mov", "mov", true},
    {"mkv", 0, 0, "mkv", "matroska", true},
    {"webm", 0, 0, "webm", "webm", true},
#endif
};

// Extensions are stored in lower case because containerOfExtension lowers the name before
// comparing. Each right-hand name must exist in containers under the same build setting; otherwise
// the lookup gives null, which chooseOutputFormat takes for a container without a name.
const struct {
    const char* extension;
    const char* container;
} extensions[] = {
    {"wav", "wav"}, {"wave", "wav"}, {"flac", "flac"}, {"aif", "aiff"}, {"aiff", "aiff"},
    {"aifc", "aiff"}, {"w64", "w64"}, {"rf64", "rf64"}, {"ogg", "ogg"}, {"oga", "ogg"},
    {"opus", "opus"}, {"mp3", "mp3"},
#ifdef ZOLT_WITH_MEDIA
    {"m4a", "m4a"}, {"m4b", "m4a"}, {"mp4", "mp4"}, {"m4v", "mp4"}, {"mov", "mov"}, {"mkv", "mkv"},
    {"mka", "mkv"}, {"webm", "webm"},
#endif
};

// The rate tables must stay in ascending order, since nearestRate takes the first entry above the
// input as the lowest one and the last entry as the highest. The error messages pass the table
// lengths as literals (5, 9 and 13), so adding a rate means changing those too.
const int opusRates[] = {8000, 12000, 16000, 24000, 48000};
const int mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
const int aacRates[] = {7350, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};

const Container* containerNamed(const std::string& name)
{
    for (const Container& c : containers)
        if (name == c.name) return &c;
    return nullptr;
}

// Finds the table row for a libsndfile format, looking only at its container and encoding bits.
// The first matching row wins, and null means the table has no row for the pair, as for FLAC data
// inside Ogg.
const Container* containerOf(int sfFormat)
{
    int major = sfFormat & SF_FORMAT_TYPEMASK;
    // The extensible WAVE header counts as plain WAV, so such an input is found in the table and
    // written back with the WAV major format.
    if (major == SF_FORMAT_WAVEX) major = SF_FORMAT_WAV;
    int sub = sfFormat & SF_FORMAT_SUBMASK;
    for (const Container& c : containers)
        if (c.major == major && (c.lossyCodec == 0 || c.lossyCodec == sub ||
                                 (major == SF_FORMAT_MPEG && sub != SF_FORMAT_OPUS)))
            return &c;
    return nullptr;
}

// Anything other than the five listed names yields 32-bit float, the empty string included, so
// callers test for an empty --encoding first.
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
    // Reached for decoded, which has no stored encoding of its own; float keeps the library's
    // decoded values without rounding them to integers.
    return SF_FORMAT_FLOAT;
}

// The caller must keep count within the array, since only a pointer arrives here and the length
// cannot be checked.
std::string rateList(const int* rates, std::size_t count)
{
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? ", " : "") + std::to_string(rates[i]);
    return list;
}

// Taking the array by reference lets the compiler deduce its length, so this works on the rate
// tables themselves but not on a pointer to them.
template <std::size_t N>
bool holds(const int (&rates)[N], int rate)
{
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

// The rate a format of fixed rates writes an input of rate in: the rate itself, else the
// lowest above it (a whole fraction of 44.1 kHz kept in that family), else the highest.
template <std::size_t N>
int nearestRate(const int (&rates)[N], int rate)
{
    if (holds(rates, rate)) return rate;
    for (int r : rates)
        if (rate % 44100 == 0 && r % 44100 == 0 && r > rate / 2 && r <= rate) return r;
    // Going up first avoids losing bandwidth: 44100 Hz for Opus becomes 48000, and 22050 becomes
    // 24000. Only an input above the whole table falls through to the last entry, as 96000 Hz for
    // MP3 does, giving 48000.
    for (int r : rates)
        if (r > rate) return r;
    return rates[N - 1];
}

// The limits of the lossy and FLAC encoders, named before the library refuses them.
bool checkLimits(const Container& c, const SF_INFO& info, SampleKind kind, std::string& error)
{
    const std::string rate = std::to_string(info.samplerate) + " Hz";
    if (c.lossyCodec == SF_FORMAT_OPUS && !holds(opusRates, info.samplerate))
        return error = "Opus cannot hold " + rate + ": its rates are " + rateList(opusRates, 5) + " Hz", false;
    if (c.major == SF_FORMAT_MPEG) {
        if (!holds(mp3Rates, info.samplerate))
            return error = "MP3 cannot hold " + rate + ": its rates are " + rateList(mp3Rates, 9) + " Hz", false;
        if (info.channels > 2)
            return error = "MP3 holds at most 2 channels, not " + std::to_string(info.channels), false;
    }
    if (c.major == SF_FORMAT_FLAC) {
        // A decoded kind is not listed because chooseOutputFormat has already turned it into
        // 24-bit for FLAC. A float input sent to FLAC without --encoding does stop here, so its
        // precision is not reduced unasked.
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

// For the PCM kinds this is 2 to the power of bits minus one, so 16-bit gives 32768, the magnitude
// of the most negative sample; the largest positive one is 32767. Float and decoded samples have
// full scale at 1.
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

// Signed and unsigned 8-bit data merge into one kind here; subtypeOf picks the sign again from the
// output container. Encodings not listed, such as Vorbis or the companded ones, become decoded.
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
    // A dot before the last slash belongs to a directory: "mix.wav/take" has no extension, while
    // "mix.wav/take.flac" has one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string ext = path.substr(dot + 1);
    // The cast matters because tolower is undefined for negative values, which bytes of non-ASCII
    // names can be where char is signed.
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
    // The query is about the library and not an open file, hence the null handle. It returns 0 on
    // success; if it fails or yields no name, the number of the encoding is reported instead.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
    return "encoding " + std::to_string(sfFormat & SF_FORMAT_SUBMASK);
}

namespace {

bool sameText(const std::string& a, const char* b) { return a == b; }

// The container an input read through FFmpeg is written back in: its own where zolt writes
// it (a video as a video), else the audio container that holds its codec best.
const Container* mediaOutputOf(const InputTraits& t, const ZoltOptions& o)
{
    const std::string& codec = t.codecShort;
    if (t.video && !o.noVideo && !t.mediaContainer.empty()) return containerNamed(t.mediaContainer);
    if (sameText(codec, "opus") || sameText(codec, "libopus")) return containerNamed("opus");
    if (sameText(codec, "vorbis") || sameText(codec, "libvorbis")) return containerNamed("ogg");
    if (sameText(codec, "flac")) return containerNamed("flac");
    if (!t.lossy && !sameText(codec, "alac")) return containerNamed("flac");
    return containerNamed("m4a");
}

// FFmpeg's audio encoder for a container it writes: the input's codec where the container
// holds it and zolt encodes it, else AAC (Opus in WebM).
const char* mediaEncoderFor(const Container& c, const InputTraits& t)
{
    const std::string& codec = t.codecShort;
    const bool matroska = sameText(c.name, "mkv") || sameText(c.name, "webm");
    if (sameText(codec, "alac") && !sameText(c.name, "webm")) return "alac";
    if (matroska && sameText(codec, "vorbis")) return "libvorbis";
    if (matroska && sameText(codec, "flac") && sameText(c.name, "mkv")) return "flac";
    if ((matroska && sameText(codec, "opus")) || sameText(c.name, "webm")) return "libopus";
    return "aac";
}

// Tells whether the input's bitrate may be reused for the output. An unknown bitrate counts as no
// match, so the encoder's default applies. The encoder is null for containers libsndfile writes,
// which is why those are tested first by major format and lossyCodec.
bool sameLossyCodec(const Container& c, const char* encoder, const InputTraits& t, int inputFormat)
{
    if (!t.lossy || t.bitrateKbps <= 0) return false;
    const int sub = inputFormat & SF_FORMAT_SUBMASK;
    const std::string& codec = t.codecShort;
    if (c.major == SF_FORMAT_MPEG) return sub == SF_FORMAT_MPEG_LAYER_III || sameText(codec, "mp3") ||
                                          sameText(codec, "mp3float");
    if (c.lossyCodec == SF_FORMAT_OPUS) return sub == SF_FORMAT_OPUS || sameText(codec, "opus");
    if (c.lossyCodec == SF_FORMAT_VORBIS) return sub == SF_FORMAT_VORBIS || sameText(codec, "vorbis");
    if (encoder == nullptr) return false;
    if (sameText(encoder, "aac")) return sameText(codec, "aac");
    if (sameText(encoder, "libopus")) return sameText(codec, "opus");
    if (sameText(encoder, "libvorbis")) return sameText(codec, "vorbis");
    return false;
}

// libvorbis's nominal bitrates at 44.1 kHz stereo for qualities 0 to 10.
const int vorbisKbps[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};

// Interpolates linearly between neighbouring table entries: 144 kbit/s lies halfway between 128
// (quality 4) and 160 (quality 5) and gives 4.5. Values at or below 64 give 0, and those above 500
// give 10.
double vorbisQualityFor(int kbps)
{
    if (kbps <= vorbisKbps[0]) return 0;
    for (int q = 1; q <= 10; ++q)
        if (kbps <= vorbisKbps[q])
            return q - 1 + double(kbps - vorbisKbps[q - 1]) / double(vorbisKbps[q] - vorbisKbps[q - 1]);
    return 10;
}

// The lossy encoder's settings: --bitrate, else --quality, else the input's own bitrate for the
// same codec, else a setting heard as transparent.
void chooseBitrate(const Container& c, const InputTraits& t, int inputFormat, int channels, const ZoltOptions& o,
                   OutputFormat& chosen)
{
    // Needs chosen.encoder and chosen.rate to be final: the encoder decides whether the codecs
    // match, and the rate sets the MP3 bitrate range below.
    const bool same = sameLossyCodec(c, chosen.encoder, t, inputFormat);
    // Zero means that no bitrate is stated. A given quality forces zero, so the input's bitrate
    // cannot override it. With neither option, a 192 kbit/s MP3 rewritten as MP3 states 192, while
    // the same input written as Opus states nothing and gets the default of 160.
    const int stated = o.bitrate > 0 ? o.bitrate : o.quality >= 0 ? 0 : same ? t.bitrateKbps : 0;
    if (c.major == SF_FORMAT_MPEG) {
        if (o.quality >= 0 && o.bitrate == 0) return;  // the library's own reading of the level
        // The library's constant bitrate for a level is top - level * (top - bottom), truncated;
        // without a stated bitrate the top (320 kbit/s at 32 kHz and above): a size that is
        // known in advance, where LAME's best VBR setting goes from about 245 kbit/s on most
        // music up to 320 on dense mixes.
        const double top = chosen.rate >= 32000 ? 320 : chosen.rate >= 16000 ? 160 : 64;
        const double bottom = chosen.rate >= 32000 ? 32 : 8;
        if (stated == 0) {
            chosen.bitrateMode = SF_BITRATE_MODE_CONSTANT;
            chosen.compression = 0;
            chosen.bitrateKbps = int(top);
            return;
        }
        // The extra half keeps the library's truncation from landing one too low. For 192 kbit/s
        // at 44.1 kHz the level is (320 - 192 - 0.5) / 288, about 0.4427; the library computes 320
        // - 127.5 = 192.5 and truncates it to 192. Without the half, a tiny rounding error could
        // yield 191.
        double level = (top - stated - 0.5) / (top - bottom);
        chosen.compression = std::clamp(level, 0.0, 1.0);
        chosen.bitrateMode = SF_BITRATE_MODE_CONSTANT;
        // Records the bitrate after clamping, so messages match what the level produces: a stated
        // 192 at 24 kHz is recorded as 160, the top of that range.
        chosen.bitrateKbps = int(std::clamp(double(stated), bottom, top));
        return;
    }
    if (c.lossyCodec == SF_FORMAT_OPUS) {
        if (o.quality >= 0 && o.bitrate == 0) return;
        const int kbps = stated ? stated : 160;
        // The library's bitrate per channel is (1 - level) * 250000 + 6000 bit/s.
        double perChannel = kbps * 1000.0 / std::max(channels, 1);
        // The stated bitrate covers all channels, so it is divided first. For 160 kbit/s in stereo
        // each channel gets 80000 bit/s, and the level is 1 - 74000 / 250000 = 0.704. The clamp
        // covers bitrates outside the 6 to 256 kbit/s per channel the formula spans.
        chosen.compression = std::clamp(1 - (perChannel - 6000) / 250000, 0.0, 1.0);
        chosen.bitrateKbps = kbps;
        return;
    }
    if (c.lossyCodec == SF_FORMAT_VORBIS) {
        if (o.quality >= 0 && o.bitrate == 0) return;
        // The library's quality is 1 - level, libvorbis's quality over 10.
        const double q = stated ? vorbisQualityFor(stated) : 6;
        // A higher level means lower quality here, hence the inversion: the default quality of 6
        // becomes level 0.4, and a stated 128 kbit/s, quality 4, becomes 0.6.
        chosen.compression = std::clamp(1 - q / 10, 0.0, 1.0);
        chosen.bitrateKbps = stated ? stated : vorbisKbps[6];
        return;
    }
    // FFmpeg's lossy encoders take the bitrate directly, so no compression level is derived. ALAC
    // and FLAC match none of these names and keep the bitrate field untouched.
    if (chosen.encoder && (sameText(chosen.encoder, "aac") || sameText(chosen.encoder, "libopus") ||
                           sameText(chosen.encoder, "libvorbis"))) {
        int fallback = sameText(chosen.encoder, "aac") ? 256 : sameText(chosen.encoder, "libopus") ? 160 : 192;
        // A quality of 0 gives 64 kbit/s and a quality of 1 gives 320, for whichever of the three
        // encoders is in use.
        if (o.quality >= 0 && o.bitrate == 0) fallback = int(64 + o.quality * 256);
        chosen.bitrateKbps = stated ? stated : fallback;
    }
}

}  // namespace

// --compression: FLAC's level 0..8, which the library takes as 0..1 (level / 8).
bool chooseFlacLevel(bool flac, const ZoltOptions& o, OutputFormat& chosen, std::string& error)
{
    // A negative value means the option was not given, which succeeds for every format; once
    // given, it is an error for anything but FLAC. Level 5 is stored as 5 in flacLevel and as
    // 0.625 in compression.
    if (o.compression < 0) return true;
    if (!flac) return error = "--compression applies to FLAC output only", false;
    chosen.flacLevel = o.compression;
    chosen.compression = o.compression / 8.0;
    return true;
}

bool chooseOutputFormat(const SF_INFO& input, const InputTraits& traits, const std::string& outputName,
                        bool toStdout, const ZoltOptions& options, OutputFormat& chosen, std::string& error)
{
    // Expects chosen with its default values, since no branch sets every field. When the result is
    // false, chosen may already be partly filled and should not be used.
    const Container* c = nullptr;
    if (!options.format.empty()) {
        c = containerNamed(options.format);
    } else if (!toStdout && !outputName.empty()) {
        const char* name = containerOfExtension(outputName);
        if (name == nullptr)
            return error = "cannot tell the output format from the name \"" + outputName +
                           "\" (use an extension such as .wav or .flac, or --format)", false;
        c = containerNamed(name);
    } else if (traits.media) {
        c = mediaOutputOf(traits, options);
    } else {
        c = containerOf(input.format);
    }
    const SampleKind inputKind = sampleKindOf(input.format);
    chosen.rate = options.rate > 0 ? options.rate : input.samplerate;

    SF_INFO out{};
    out.samplerate = chosen.rate;
    out.channels = input.channels;
    if (c == nullptr) {
        // A container zolt has no name for (AU, CAF, ...): written back as it came.
        if (!options.encoding.empty() || toStdout)
            return error = "cannot write " + describeFormat(input.format) +
                           " in this container here; choose --format", false;
        out.format = input.format;
        chosen.kind = inputKind;
        chosen.extension = "out";
    } else if (c->muxer != nullptr) {
        if (toStdout)
            return error = std::string(c->name) + " cannot be written to standard output (it needs a seekable file); "
                           "use --format wav or flac", false;
        // This branch never sets sfFormat, which keeps its default, and it returns before
        // checkLimits and sf_format_check, so whatever limits apply to these containers must be
        // tested inside it.
        chosen.muxer = c->muxer;
        chosen.encoder = mediaEncoderFor(*c, traits);
        chosen.withVideo = c->video && traits.video && !options.noVideo;
        const bool lossless = std::strcmp(chosen.encoder, "alac") == 0 || std::strcmp(chosen.encoder, "flac") == 0;
        if (!options.encoding.empty() && !lossless)
            return error = "--encoding does not apply to " + std::string(c->name) + " with " + chosen.encoder +
                           ", a lossy codec", false;
        if (lossless) {
            SampleKind kind = options.encoding.empty() ? inputKind : kindNamed(options.encoding);
            // The lossless encoders are given 16 or 24 bits only: a 16-bit input stays 16-bit,
            // while 8-bit, 32-bit, float and decoded ones all become 24-bit, even when --encoding
            // names such a kind.
            if (kind != SampleKind::pcm16 && kind != SampleKind::pcm24) kind = SampleKind::pcm24;
            chosen.kind = kind;
        } else {
            chosen.kind = SampleKind::decoded;
        }
        if (std::strcmp(chosen.encoder, "aac") == 0) {
            if (options.rate > 0 && !holds(aacRates, options.rate))
                return error = "AAC cannot hold " + std::to_string(options.rate) + " Hz: its rates are " +
                               rateList(aacRates, 13) + " Hz", false;
            // A rate from --rate has just passed the table test and comes back unchanged, so only
            // an input's own rate can move: 192000 Hz becomes 96000.
            chosen.rate = nearestRate(aacRates, chosen.rate);
            if (input.channels > 8)
                return error = "AAC holds at most 8 channels here, not " + std::to_string(input.channels), false;
        } else if (std::strcmp(chosen.encoder, "libopus") == 0) {
            if (options.rate > 0 && !holds(opusRates, options.rate))
                return error = "Opus cannot hold " + std::to_string(options.rate) + " Hz: its rates are " +
                               rateList(opusRates, 5) + " Hz", false;
            chosen.rate = nearestRate(opusRates, chosen.rate);
        }
        chosen.extension = c->extension;
        chooseBitrate(*c, traits, input.format, input.channels, options, chosen);
        return chooseFlacLevel(std::strcmp(chosen.encoder, "flac") == 0, options, chosen, error);
    } else if (c->lossyCodec != 0) {
        if (!options.encoding.empty())
            return error = "--encoding does not apply to " + std::string(c->name) + ", a lossy format", false;
        out.format = c->major | c->lossyCodec;
        chosen.kind = SampleKind::decoded;
        // A rate the codec cannot hold is resampled to one it can (where zolt has a
        // resampler); a rate the user asked for must be one of them.
#ifdef ZOLT_WITH_MEDIA
        const bool resample = options.rate == 0;
#else
        const bool resample = false;
#endif
        if (resample) {
            if (c->lossyCodec == SF_FORMAT_OPUS) chosen.rate = nearestRate(opusRates, chosen.rate);
            if (c->major == SF_FORMAT_MPEG) chosen.rate = nearestRate(mp3Rates, chosen.rate);
            // The library's check further down reads the rate from out, which still holds the one
            // from before the adjustment.
            out.samplerate = chosen.rate;
        }
    } else {
        SampleKind kind = inputKind;
        if (!options.encoding.empty()) kind = kindNamed(options.encoding);
        // A decoded input keeps its resolution: float where the container holds it, else 24-bit.
        else if (kind == SampleKind::decoded) kind = c->major == SF_FORMAT_FLAC ? SampleKind::pcm24 : SampleKind::float32;
        out.format = c->major | subtypeOf(kind, c->major);
        chosen.kind = kind;
    }
    if (c != nullptr) {
        // Channels come from the input, but the rate must be the one being written; a 96 kHz input
        // already moved to 48 kHz for MP3 would otherwise be refused.
        SF_INFO limits = input;
        limits.samplerate = chosen.rate;
        if (!checkLimits(*c, limits, chosen.kind, error)) return false;
        chosen.extension = c->extension;
        // Runs only after the rate is settled and accepted, because the MP3 range depends on it.
        // Containers without a fixed lossy codec skip it and keep the default bitrate fields.
        if (c->lossyCodec != 0) chooseBitrate(*c, traits, input.format, input.channels, options, chosen);
    }
    chosen.ownWaveWriter = toStdout && c != nullptr && c->major == SF_FORMAT_WAV;
    // FLAC, Ogg, Opus and MP3 pass this test and may go to standard output through the library,
    // whereas WAV takes the route of ownWaveWriter.
    if (toStdout && c != nullptr && (c->major == SF_FORMAT_AIFF || c->major == SF_FORMAT_W64 || c->major == SF_FORMAT_RF64))
        return error = std::string(c->name) + " cannot be written to standard output (it needs a seekable file); "
                       "use --format wav or flac", false;
    // Last check, for combinations the named limits do not cover, such as an unnamed container's
    // own restrictions. It is skipped for WAV on standard output because the library does not
    // write that file.
    if (!chosen.ownWaveWriter && !sf_format_check(&out))
        return error = "the library cannot write " + describeFormat(out.format) + " at " +
                       std::to_string(chosen.rate) + " Hz with " + std::to_string(input.channels) +
                       " channels in " + (c ? c->name : "this container"), false;
    chosen.sfFormat = out.format;
    return chooseFlacLevel((out.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC, options, chosen, error);
}

std::string describeOutputFormat(const OutputFormat& f)
{
    // The muxer decides which field is meaningful: outputs through FFmpeg leave sfFormat at 0, so
    // the encoder's name is used for them.
    std::string text = f.muxer ? std::string(f.encoder) : describeFormat(f.sfFormat);
    if (f.bitrateKbps > 0) text.append(" ").append(std::to_string(f.bitrateKbps)).append(" kbit/s");
    if (f.withVideo) text += ", the other streams copied";
    return text;
}

std::string resampleNote(int inputRate, const OutputFormat& chosen, const ZoltOptions& options)
{
    if (chosen.rate == inputRate) return "";
    // Naming every encoder other than AAC "Opus" holds because, without --rate, only AAC and Opus
    // outputs through FFmpeg change the rate. With --rate the codec name is not used in the note.
    const std::string codec = chosen.muxer ? (std::strcmp(chosen.encoder, "aac") == 0 ? "AAC" : "Opus")
                                           : describeFormat(chosen.sfFormat);
    std::string why = options.rate > 0 ? "as --rate asks" : "the nearest rate " + codec + " holds";
    return "resampled from " + std::to_string(inputRate) + " Hz to " + std::to_string(chosen.rate) + " Hz (" + why + ")";
}

// WAV stands in as the container, so 8-bit maps to unsigned PCM, and decoded maps to 32-bit float.
int subtypeOfKind(SampleKind kind) { return subtypeOf(kind, SF_FORMAT_WAV); }
