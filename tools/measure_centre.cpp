// Measures how much of a known centre stem a remover left in its output. The stem, the input
// mix and the output are band-limited alike (two high-pass sections at the low cutoff, two
// low-pass sections at the high cutoff); each channel of the mix and of the output is then
// projected onto the stem, and the energy of that projection is reported in dB below a
// full-scale square wave. The projection counts only what is still the stem itself: the other
// instruments and the remover's own artefacts are orthogonal to it and drop out.
// Usage: zolt-demo-measure STEM.wav INPUT.wav OUTPUT.wav [LOW HIGH]
// All three files are 16-bit PCM stereo at one sample rate; the stem's left channel is used.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/biquad.h"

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

void bandLimit(std::vector<double>& x, float sampleRate, float low, float high)
{
    const BiquadCoeffs highPass = designHighPass(sampleRate, low);
    const BiquadCoeffs lowPass = designLowPass(sampleRate, high);
    BiquadHistory h[4];
    for (double& v : x) {
        v = biquadStep(highPass, h[0], v);
        v = biquadStep(highPass, h[1], v);
        v = biquadStep(lowPass, h[2], v);
        v = biquadStep(lowPass, h[3], v);
    }
}

double dot(const std::vector<double>& a, const std::vector<double>& b, std::size_t n)
{
    long double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += (long double)a[i] * b[i];
    return double(sum);
}

// Mean energy per sample of both channels' projections onto the stem, in dB.
double projectedLevel(const std::vector<double>& stem, double stemEnergy, Stereo& sound,
                      std::size_t n)
{
    double total = 0;
    for (const std::vector<double>* channel : {&sound.left, &sound.right}) {
        double weight = dot(*channel, stem, n) / stemEnergy;
        total += weight * weight * stemEnergy;
    }
    double meanSquare = total / (2.0 * double(n)) / (32768.0 * 32768.0);
    return 10 * std::log10(meanSquare > 1e-30 ? meanSquare : 1e-30);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: %s STEM.wav INPUT.wav OUTPUT.wav [LOW HIGH]\n",
                     argc > 0 ? argv[0] : "zolt-demo-measure");
        return 2;
    }
    const float low = argc == 6 ? std::strtof(argv[4], nullptr) : 200.0f;
    const float high = argc == 6 ? std::strtof(argv[5], nullptr) : 8000.0f;
    Stereo stem, input, output;
    if (!readStereo16(argv[1], stem) || !readStereo16(argv[2], input) || !readStereo16(argv[3], output))
        return 1;
    if (stem.sampleRate != input.sampleRate || output.sampleRate != input.sampleRate) {
        std::fprintf(stderr, "zolt-demo-measure: the three files differ in sample rate\n");
        return 1;
    }
    std::size_t n = stem.left.size();
    if (input.left.size() < n) n = input.left.size();
    if (output.left.size() < n) n = output.left.size();
    const float rate = float(input.sampleRate);
    if (n == 0 || !(low > 0 && low < high && high < rate / 2)) {
        std::fprintf(stderr, "zolt-demo-measure: no samples, or a band outside 0 ... rate/2\n");
        return 1;
    }
    for (std::vector<double>* x : {&stem.left, &input.left, &input.right, &output.left, &output.right})
        bandLimit(*x, rate, low, high);
    const double stemEnergy = dot(stem.left, stem.left, n);
    if (!(stemEnergy > 0)) {
        std::fprintf(stderr, "zolt-demo-measure: the stem is silent in the band\n");
        return 1;
    }
    const double before = projectedLevel(stem.left, stemEnergy, input, n);
    const double after = projectedLevel(stem.left, stemEnergy, output, n);
    std::printf("centre stem %g-%g Hz: input %.1f dB, output %.1f dB (drop %.1f dB)\n", double(low),
                double(high), before, after, before - after);
    return 0;
}
