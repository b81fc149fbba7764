// The measure of the quality bench and the demo, defined once here. Every signal (the known
// parts of a test song, its mix and a remover's output) is band-limited with a brick wall:
// one transform of the whole file (zero-padded), the bins outside a region set to zero. In
// the band between the cutoffs each channel of the mix and of the output is projected onto
// the same channel of the voice part; the voice's attenuation is the energy of that
// projection in the mix over that in the output, both channels summed. The projection counts
// only what is still the voice itself: the other parts and a remover's artefacts are
// orthogonal to it and drop out. Inner products of band-limited signals are taken over the
// bins of the region (Parseval), so no inverse transform is needed.
//
// Usage: zolt-demo-measure [--low HZ] [--high HZ] VOICE.wav INPUT.wav OUTPUT.wav
//          one line: the voice's level in the band in the mix and in the output (dB below a
//          full-scale square wave) and the drop between them (what tools/demo.sh prints);
//        zolt-demo-measure [--low HZ] [--high HZ] --parts SIDES.wav BASS.wav HIGHS.wav
//                          [--stem STEM.wav] [--row LABEL] VOICE.wav INPUT.wav OUTPUT.wav
//          every figure of the bench: the voice's attenuation in the band and per octave, its
//          gain outside the band, the side instruments' SDR per channel (in the band, the
//          output less its projection onto the voice against the side parts), the bass's and
//          the highs' gain (projection) and SDR (against the mix below the low and above the
//          high cutoff), and the stem's SDR against the voice in the band; with --row, one
//          row of the bench's Markdown table instead.
// All files are 16-bit PCM stereo at one sample rate.
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Stereo {
    std::uint32_t sampleRate = 0;
    std::vector<double> left, right;
};

std::uint32_t get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t get16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Walks the chunks of a RIFF/WAVE file and reads its 16-bit stereo samples; a data chunk that
// claims more than the file holds is read as far as it goes.
bool readStereo16(const char* name, Stereo& sound)
{
    std::FILE* in = std::fopen(name, "rb");
    if (!in) {
        std::fprintf(stderr, "zolt-demo-measure: cannot open %s\n", name);
        return false;
    }
    unsigned char head[12];
    bool ok = std::fread(head, 1, 12, in) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
              std::memcmp(head + 8, "WAVE", 4) == 0;
    bool haveFormat = false;
    while (ok) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, in) != 8) {
            ok = false;
            break;
        }
        std::uint32_t size = get32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            ok = std::fread(fmt, 1, 16, in) == 16;
            std::uint16_t tag = get16(fmt);
            ok = ok && (tag == 1 || tag == 0xFFFE) && get16(fmt + 2) == 2 && get16(fmt + 14) == 16;
            sound.sampleRate = get32(fmt + 4);
            haveFormat = ok;
            if (ok && size > 16) std::fseek(in, long(size - 16), SEEK_CUR);
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            std::uint32_t frames = size / 4;
            sound.left.reserve(frames);
            sound.right.reserve(frames);
            unsigned char frame[4];
            for (std::uint32_t i = 0; i < frames && std::fread(frame, 1, 4, in) == 4; ++i) {
                sound.left.push_back(std::int16_t(get16(frame)));
                sound.right.push_back(std::int16_t(get16(frame + 2)));
            }
            break;
        } else {
            std::fseek(in, long(size), SEEK_CUR);
        }
    }
    std::fclose(in);
    if (!ok) std::fprintf(stderr, "zolt-demo-measure: %s is not a 16-bit stereo PCM WAVE file\n", name);
    return ok;
}

using Spectrum = std::vector<std::complex<double>>;

// Bins k of a real transform of length m cover frequency k * rate / m.
struct Analysis {
    std::size_t m = 0;  // transform length: a power of two at least as long as the files
    double rate = 0;
    fftw_plan plan = nullptr;
    double* time = nullptr;
    fftw_complex* bins = nullptr;
    Analysis() = default;
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;
    ~Analysis()
    {
        if (plan) fftw_destroy_plan(plan);
        fftw_free(time);
        fftw_free(bins);
    }
};

struct Region {
    std::size_t from = 0, to = 0;  // bins [from, to)
};

Region region(const Analysis& a, double lowHz, double highHz)
{
    // A bin belongs to the region when its frequency is at least lowHz and below highHz
    // (highHz at or above rate/2 takes the Nyquist bin too).
    Region r;
    r.from = std::size_t(std::ceil(lowHz * double(a.m) / a.rate));
    const double top = std::ceil(highHz * double(a.m) / a.rate);
    r.to = top > double(a.m / 2) ? a.m / 2 + 1 : std::size_t(top);
    if (r.to < r.from) r.to = r.from;
    return r;
}

Spectrum transform(Analysis& a, const std::vector<double>& x, std::size_t n)
{
    for (std::size_t i = 0; i < a.m; ++i) a.time[i] = i < n ? x[i] : 0.0;
    fftw_execute(a.plan);
    Spectrum s(a.m / 2 + 1);
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = {a.bins[k][0], a.bins[k][1]};
    return s;
}

// The inner product of two signals band-limited to the region, from their spectra: the
// bins other than 0 and m/2 stand for themselves and their mirror images.
double dot(const Analysis& a, const Spectrum& x, const Spectrum& y, Region r)
{
    double sum = 0;
    for (std::size_t k = r.from; k < r.to; ++k) {
        const double term = std::real(x[k] * std::conj(y[k]));
        sum += (k == 0 || k == a.m / 2) ? term : 2 * term;
    }
    return sum / double(a.m);
}

// The energy of x - w*y - z band-limited to the region (z may be null).
double residual(const Analysis& a, const Spectrum& x, double w, const Spectrum& y,
                const Spectrum* z, Region r)
{
    double sum = 0;
    for (std::size_t k = r.from; k < r.to; ++k) {
        std::complex<double> d = x[k] - w * y[k];
        if (z) d -= (*z)[k];
        const double term = std::norm(d);
        sum += (k == 0 || k == a.m / 2) ? term : 2 * term;
    }
    return sum / double(a.m);
}

struct StereoSpectrum {
    Spectrum channel[2];
};

StereoSpectrum transform(Analysis& a, const Stereo& s, std::size_t n)
{
    return {{transform(a, s.left, n), transform(a, s.right, n)}};
}

// Energy of the projection of x onto the part, both channels summed, over the regions.
double projected(const Analysis& a, const StereoSpectrum& x, const StereoSpectrum& part,
                 std::initializer_list<Region> regions)
{
    double total = 0;
    for (int c = 0; c < 2; ++c) {
        double cross = 0, self = 0;
        for (Region r : regions) {
            cross += dot(a, x.channel[c], part.channel[c], r);
            self += dot(a, part.channel[c], part.channel[c], r);
        }
        if (self > 0) total += cross * cross / self;
    }
    return total;
}

double decibels(double ratio) { return 10 * std::log10(ratio > 1e-30 ? ratio : 1e-30); }

// SDR of the estimate against the reference in a region, both channels summed.
double sdr(const Analysis& a, const StereoSpectrum& estimate, const StereoSpectrum& reference, Region r)
{
    double signal = 0, error = 0;
    for (int c = 0; c < 2; ++c) {
        signal += dot(a, reference.channel[c], reference.channel[c], r);
        error += residual(a, estimate.channel[c], 1, reference.channel[c], nullptr, r);
    }
    return decibels(signal / error);
}

bool readAll(const char* name, Stereo& s, std::uint32_t rate)
{
    if (!readStereo16(name, s)) return false;
    if (rate != 0 && s.sampleRate != rate) {
        std::fprintf(stderr, "zolt-demo-measure: %s differs in sample rate\n", name);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    float low = 200, high = 8000;
    float bassTop = 150, highsBottom = 9000;
    const char* sidesName = nullptr;
    const char* bassName = nullptr;
    const char* highsName = nullptr;
    const char* stemName = nullptr;
    const char* row = nullptr;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        const std::string option = argv[at];
        const int left = argc - at - 1;
        if (option == "--low" && left >= 1) low = std::strtof(argv[++at], nullptr);
        else if (option == "--high" && left >= 1) high = std::strtof(argv[++at], nullptr);
        else if (option == "--stem" && left >= 1) stemName = argv[++at];
        else if (option == "--bass-below" && left >= 1) bassTop = std::strtof(argv[++at], nullptr);
        else if (option == "--highs-above" && left >= 1) highsBottom = std::strtof(argv[++at], nullptr);
        else if (option == "--row" && left >= 1) row = argv[++at];
        else if (option == "--parts" && left >= 3) {
            sidesName = argv[++at];
            bassName = argv[++at];
            highsName = argv[++at];
        } else break;
    }
    if (argc - at != 3 || ((stemName || row) && !sidesName)) {
        std::fprintf(stderr, "usage: %s [--low HZ] [--high HZ] [--parts SIDES.wav BASS.wav HIGHS.wav "
                             "[--stem STEM.wav] [--row LABEL]] VOICE.wav INPUT.wav OUTPUT.wav\n",
                     argc > 0 ? argv[0] : "zolt-demo-measure");
        return 2;
    }
    Stereo voice, input, output, sides, bass, highs, stem;
    if (!readAll(argv[at], voice, 0) || !readAll(argv[at + 1], input, voice.sampleRate) ||
        !readAll(argv[at + 2], output, voice.sampleRate))
        return 1;
    if (sidesName && (!readAll(sidesName, sides, voice.sampleRate) || !readAll(bassName, bass, voice.sampleRate) ||
                      !readAll(highsName, highs, voice.sampleRate)))
        return 1;
    if (stemName && !readAll(stemName, stem, voice.sampleRate)) return 1;
    std::size_t n = voice.left.size();
    for (const Stereo* s : {&input, &output}) n = s->left.size() < n ? s->left.size() : n;
    const double rate = voice.sampleRate;
    if (n == 0 || !(low > 0 && low < high && high < rate / 2)) {
        std::fprintf(stderr, "zolt-demo-measure: no samples, or a band outside 0 ... rate/2\n");
        return 1;
    }

    Analysis a;
    a.rate = rate;
    a.m = 1;
    while (a.m < n) a.m *= 2;
    a.time = fftw_alloc_real(a.m);
    a.bins = fftw_alloc_complex(a.m / 2 + 1);
    a.plan = fftw_plan_dft_r2c_1d(int(a.m), a.time, a.bins, FFTW_ESTIMATE);
    const Region band = region(a, low, high), below = region(a, 0, low), above = region(a, high, rate);
    const StereoSpectrum v = transform(a, voice, n), in = transform(a, input, n), out = transform(a, output, n);
    if (!(projected(a, v, v, {band}) > 0)) {
        std::fprintf(stderr, "zolt-demo-measure: the voice is silent in the band\n");
        return 1;
    }
    const double attenuation = decibels(projected(a, in, v, {band}) / projected(a, out, v, {band}));
    if (!sidesName) {
        // Mean energy per sample of both channels, below a full-scale square wave.
        const double scale = 2.0 * double(n) * 32768.0 * 32768.0;
        const double before = decibels(projected(a, in, v, {band}) / scale);
        const double after = decibels(projected(a, out, v, {band}) / scale);
        std::printf("centre stem %g-%g Hz: input %.1f dB, output %.1f dB (drop %.1f dB)\n", double(low),
                    double(high), before, after, attenuation);
        return 0;
    }

    // Octaves from the low cutoff, the last one ending at the high cutoff.
    std::vector<double> octaves;
    std::vector<std::string> octaveNames;
    for (double f = low; f < high; f *= 2) {
        const double top = f * 2 < high ? f * 2 : high;
        const Region r = region(a, f, top);
        octaves.push_back(decibels(projected(a, in, v, {r}) / projected(a, out, v, {r})));
        octaveNames.push_back(std::to_string(int(f)) + "-" + std::to_string(int(top)));
    }
    const double voiceOutside = decibels(projected(a, out, v, {below, above}) / projected(a, in, v, {below, above}));

    const StereoSpectrum s = transform(a, sides, n), b = transform(a, bass, n), h = transform(a, highs, n);
    double sideSdr[2];
    for (int c = 0; c < 2; ++c) {
        const double w = dot(a, out.channel[c], v.channel[c], band) / dot(a, v.channel[c], v.channel[c], band);
        sideSdr[c] = decibels(dot(a, s.channel[c], s.channel[c], band) /
                              residual(a, out.channel[c], w, v.channel[c], &s.channel[c], band));
    }
    const Region bassRange = region(a, 0, bassTop), highsRange = region(a, highsBottom, rate);
    const double bassGain = decibels(projected(a, out, b, {bassRange}) / projected(a, in, b, {bassRange}));
    const double highsGain = decibels(projected(a, out, h, {highsRange}) / projected(a, in, h, {highsRange}));
    const double bassSdr = sdr(a, out, in, bassRange), highsSdr = sdr(a, out, in, highsRange);
    double stemSdr = 0;
    if (stemName) stemSdr = sdr(a, transform(a, stem, n), v, band);

    if (row) {
        std::printf("| %s | %.1f |", row, attenuation);
        for (double o : octaves) std::printf(" %.1f", o);
        std::printf(" | %+.2f | %.1f / %.1f | %+.3f / %.1f | %+.3f / %.1f |", voiceOutside, sideSdr[0],
                    sideSdr[1], bassGain, bassSdr, highsGain, highsSdr);
        if (stemName) std::printf(" %.1f |\n", stemSdr);
        else std::printf(" |\n");
        return 0;
    }
    std::printf("voice attenuation %g-%g Hz: %.1f dB\n", double(low), double(high), attenuation);
    std::printf("voice attenuation per octave:");
    for (std::size_t i = 0; i < octaves.size(); ++i) std::printf(" %s %.1f", octaveNames[i].c_str(), octaves[i]);
    std::printf(" dB\nvoice gain outside the band: %+.2f dB\n", voiceOutside);
    std::printf("side instruments SDR: left %.1f dB, right %.1f dB\n", sideSdr[0], sideSdr[1]);
    std::printf("bass: gain %+.3f dB, SDR %.1f dB\n", bassGain, bassSdr);
    std::printf("highs: gain %+.3f dB, SDR %.1f dB\n", highsGain, highsSdr);
    if (stemName) std::printf("stem SDR against the voice in the band: %.1f dB\n", stemSdr);
    return 0;
}
