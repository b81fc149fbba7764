// The measure of the record songs, as zolt-demo-measure's (tools/measure_centre.cpp) for many
// parts: every signal band-limited with a brick wall (one transform of the whole file,
// zero-padded; inner products over the bins of a region), each channel of the mix and of the
// output projected onto the same channel of a part.
//
// Usage: zolt-record-measure [--low HZ] [--high HZ] [--part NAME=FILE]... [--also NAME=FILE]...
//                            [--stem STEM.wav] [--row LABEL] VOICE.wav MIX.wav OUTPUT.wav
//   VOICE is what should leave (the voice with its reverb), MIX what the remover was given and
//   OUTPUT what it gave back. Figures:
//   - voice drop: the voice's projection energy in the band, mix over output (dB, both channels);
//   - each --part (the instruments; the mix is the voice and the parts): its gain in the band
//     and outside it (projection energy, output over mix) and its SDR in the band: the part
//     against the output less the projections of the voice and of every other part;
//   - each --also (a share of the voice, e.g. its reverb alone): its gain in the band;
//   - the sides (the part named sides) SDR per channel;
//   - below 150 Hz and above 9 kHz: the gain of the mix's projection and the SDR of the output
//     against the mix there;
//   - the stem's SDR against the voice in the band;
//   - gain flicker: on frames of 4096 every 1024 (Hann), the gain r = min(1, |output| / |mix|)
//     of each bin of the band; the mean of |r(t) - r(t-1)| weighted by |mix(t)| |mix(t-1)|.
//     The same for the ideal output, the mix less the voice, follows it.
// Files of any format libsndfile reads, stereo, one sample rate.
#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Stereo {
    int rate = 0;
    std::vector<double> channel[2];
};

bool readStereo(const std::string& name, Stereo& s)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
    if (!f || info.channels != 2) {
        std::fprintf(stderr, "zolt-record-measure: %s is not a stereo file libsndfile reads\n", name.c_str());
        if (f) sf_close(f);
        return false;
    }
    std::vector<double> pairs(2 * std::size_t(info.frames));
    const sf_count_t got = sf_readf_double(f, pairs.data(), info.frames);
    sf_close(f);
    s.rate = info.samplerate;
    for (int c = 0; c < 2; ++c) {
        s.channel[c].resize(std::size_t(got));
        for (sf_count_t i = 0; i < got; ++i) s.channel[c][std::size_t(i)] = 32768 * pairs[2 * std::size_t(i) + std::size_t(c)];
    }
    return true;
}

using Spectrum = std::vector<std::complex<double>>;
struct StereoSpectrum {
    Spectrum channel[2];
};

struct Region {
    std::size_t from = 0, to = 0;
};

struct Analysis {
    std::size_t m = 0, n = 0;
    double rate = 0;
    double* time = nullptr;
    fftw_complex* bins = nullptr;
    fftw_plan plan = nullptr;

    Region region(double lowHz, double highHz) const
    {
        Region r;
        r.from = std::size_t(std::ceil(lowHz * double(m) / rate));
        const double top = std::ceil(highHz * double(m) / rate);
        r.to = top > double(m / 2) ? m / 2 + 1 : std::size_t(top);
        if (r.to < r.from) r.to = r.from;
        return r;
    }
    StereoSpectrum transform(const Stereo& s)
    {
        StereoSpectrum out;
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < m; ++i) time[i] = i < n && i < s.channel[c].size() ? s.channel[c][i] : 0.0;
            fftw_execute(plan);
            out.channel[c].resize(m / 2 + 1);
            for (std::size_t k = 0; k <= m / 2; ++k) out.channel[c][k] = {bins[k][0], bins[k][1]};
        }
        return out;
    }
    double weight(std::size_t k) const { return (k == 0 || k == m / 2) ? 1 : 2; }
};

double dot(const Analysis& a, const Spectrum& x, const Spectrum& y, std::initializer_list<Region> regions)
{
    double sum = 0;
    for (Region r : regions)
        for (std::size_t k = r.from; k < r.to; ++k) sum += a.weight(k) * std::real(x[k] * std::conj(y[k]));
    return sum;
}

double decibels(double ratio) { return 10 * std::log10(std::max(ratio, 1e-30)); }

// Projection energy of x onto the part, both channels, over the regions.
double projected(const Analysis& a, const StereoSpectrum& x, const StereoSpectrum& part, std::initializer_list<Region> regions)
{
    double total = 0;
    for (int c = 0; c < 2; ++c) {
        const double self = dot(a, part.channel[c], part.channel[c], regions);
        if (self > 0) {
            const double cross = dot(a, x.channel[c], part.channel[c], regions);
            total += cross * cross / self;
        }
    }
    return total;
}

struct Part {
    std::string name;
    Stereo sound;
    StereoSpectrum spectrum;
};

// The energy of the part against the output less the projections of all the others, and of
// the error, in one channel of the band.
void partError(const Analysis& a, const StereoSpectrum& out, const std::vector<const StereoSpectrum*>& all,
               std::size_t self, int c, Region band, double& signal, double& error)
{
    Spectrum residual(out.channel[c]);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Spectrum& p = all[i]->channel[c];
        double w = 1;
        if (i != self) {
            const double e = dot(a, p, p, {band});
            w = e > 0 ? dot(a, out.channel[c], p, {band}) / e : 0;
        }
        for (std::size_t k = band.from; k < band.to; ++k) residual[k] -= w * p[k];
    }
    signal = dot(a, all[self]->channel[c], all[self]->channel[c], {band});
    error = dot(a, residual, residual, {band});
}

// Gain flicker of output against mix over the band.
double flicker(const Stereo& mix, const Stereo& out, std::size_t n, double lowHz, double highHz)
{
    constexpr std::size_t frame = 4096, hop = 1024;
    std::vector<double> window(frame);
    for (std::size_t i = 0; i < frame; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * double(i) / frame);
    double* time = fftw_alloc_real(frame);
    fftw_complex* bins = fftw_alloc_complex(frame / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(frame), time, bins, FFTW_ESTIMATE);
    const std::size_t low = std::size_t(std::ceil(lowHz * frame / mix.rate));
    const std::size_t high = std::min(frame / 2, std::size_t(highHz * frame / mix.rate));
    std::vector<double> previousGain[2], previousLevel[2];
    double sum = 0, weights = 0;
    auto magnitudes = [&](const std::vector<double>& x, std::size_t start, std::vector<double>& m) {
        for (std::size_t i = 0; i < frame; ++i) time[i] = start + i < x.size() ? window[i] * x[start + i] : 0.0;
        fftw_execute(plan);
        m.resize(frame / 2 + 1);
        for (std::size_t k = 0; k <= frame / 2; ++k) m[k] = std::hypot(bins[k][0], bins[k][1]);
    };
    std::vector<double> x, y;
    for (std::size_t start = 0; start + frame <= n; start += hop) {
        for (int c = 0; c < 2; ++c) {
            magnitudes(mix.channel[c], start, x);
            magnitudes(out.channel[c], start, y);
            std::vector<double> gain(frame / 2 + 1, 0.0);
            for (std::size_t k = low; k <= high; ++k) gain[k] = x[k] > 0 ? std::min(1.0, y[k] / x[k]) : 1.0;
            if (!previousGain[c].empty())
                for (std::size_t k = low; k <= high; ++k) {
                    const double w = x[k] * previousLevel[c][k];
                    sum += w * std::fabs(gain[k] - previousGain[c][k]);
                    weights += w;
                }
            previousGain[c] = gain;
            previousLevel[c] = x;
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(time);
    fftw_free(bins);
    return weights > 0 ? sum / weights : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    double low = 200, high = 8000;
    std::vector<Part> parts, shares;
    std::string stemName, row;
    int at = 1;
    for (; at < argc && !std::strncmp(argv[at], "--", 2); ++at) {
        const std::string option = argv[at];
        if (at + 1 >= argc) break;
        const std::string value = argv[++at];
        if (option == "--low") low = std::strtod(value.c_str(), nullptr);
        else if (option == "--high") high = std::strtod(value.c_str(), nullptr);
        else if (option == "--stem") stemName = value;
        else if (option == "--row") row = value;
        else if ((option == "--part" || option == "--also") && value.find('=') != std::string::npos) {
            Part p;
            p.name = value.substr(0, value.find('='));
            if (!readStereo(value.substr(value.find('=') + 1), p.sound)) return 1;
            (option == "--part" ? parts : shares).push_back(std::move(p));
        } else {
            --at;
            break;
        }
    }
    if (argc - at != 3) {
        std::fprintf(stderr, "usage: zolt-record-measure [--low HZ] [--high HZ] [--part NAME=FILE]... "
                             "[--also NAME=FILE]... [--stem STEM] [--row LABEL] VOICE MIX OUTPUT\n");
        return 2;
    }
    Stereo voice, mix, out, stem;
    if (!readStereo(argv[at], voice) || !readStereo(argv[at + 1], mix) || !readStereo(argv[at + 2], out)) return 1;
    if (!stemName.empty() && !readStereo(stemName, stem)) return 1;
    std::size_t n = std::min({voice.channel[0].size(), mix.channel[0].size(), out.channel[0].size()});
    bool sameRate = mix.rate == voice.rate && out.rate == voice.rate;
    for (const std::vector<Part>* list : {&parts, &shares})
        for (const Part& p : *list) {
            n = std::min(n, p.sound.channel[0].size());
            sameRate = sameRate && p.sound.rate == voice.rate;
        }
    if (!sameRate || n == 0 || !(low > 0 && low < high && high < voice.rate / 2.0)) {
        std::fprintf(stderr, "zolt-record-measure: no samples, rates that differ, or a band outside 0 ... rate/2\n");
        return 1;
    }
    Analysis a;
    a.n = n;
    a.rate = voice.rate;
    a.m = 1;
    while (a.m < n) a.m *= 2;
    a.time = fftw_alloc_real(a.m);
    a.bins = fftw_alloc_complex(a.m / 2 + 1);
    a.plan = fftw_plan_dft_r2c_1d(int(a.m), a.time, a.bins, FFTW_ESTIMATE);
    const Region band = a.region(low, high), below = a.region(0, low), above = a.region(high, a.rate);
    const StereoSpectrum v = a.transform(voice), x = a.transform(mix), y = a.transform(out);
    for (Part& p : parts) p.spectrum = a.transform(p.sound);
    for (Part& p : shares) p.spectrum = a.transform(p.sound);

    const double drop = decibels(projected(a, x, v, {band}) / projected(a, y, v, {band}));
    std::string partsIn, partsOut, shareText, sidesText;
    std::vector<const StereoSpectrum*> all{&v};
    for (const Part& p : parts) all.push_back(&p.spectrum);
    char text[200];
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        const double in = decibels(projected(a, y, p.spectrum, {band}) / projected(a, x, p.spectrum, {band}));
        const double outside = decibels(projected(a, y, p.spectrum, {below, above}) / projected(a, x, p.spectrum, {below, above}));
        double signal[2], error[2];
        for (int c = 0; c < 2; ++c) partError(a, y, all, i + 1, c, band, signal[c], error[c]);
        std::snprintf(text, sizeof text, "%s%s %.1f / %.1f", partsIn.empty() ? "" : ", ", p.name.c_str(), in,
                      decibels((signal[0] + signal[1]) / (error[0] + error[1])));
        partsIn += text;
        std::snprintf(text, sizeof text, "%s%s %+.2f", partsOut.empty() ? "" : ", ", p.name.c_str(), outside);
        partsOut += text;
        if (p.name == "sides") {
            std::snprintf(text, sizeof text, "%.1f / %.1f", decibels(signal[0] / error[0]), decibels(signal[1] / error[1]));
            sidesText = text;
        }
    }
    for (const Part& p : shares) {
        std::snprintf(text, sizeof text, "%s%s %.1f", shareText.empty() ? "" : ", ", p.name.c_str(),
                      decibels(projected(a, x, p.spectrum, {band}) / projected(a, y, p.spectrum, {band})));
        shareText += text;
    }
    const Region bass = a.region(0, 150), highs = a.region(9000, a.rate);
    auto outsideFigures = [&](Region r) {
        double signal = 0, error = 0;
        for (int c = 0; c < 2; ++c) {
            signal += dot(a, x.channel[c], x.channel[c], {r});
            for (std::size_t k = r.from; k < r.to; ++k) error += a.weight(k) * std::norm(y.channel[c][k] - x.channel[c][k]);
        }
        std::snprintf(text, sizeof text, "%+.3f / %.1f", decibels(projected(a, y, x, {r}) / projected(a, x, x, {r})),
                      decibels(signal / error));
        return std::string(text);
    };
    const std::string bassText = outsideFigures(bass), highsText = outsideFigures(highs);
    std::string stemText;
    if (!stemName.empty()) {
        const StereoSpectrum s = a.transform(stem);
        double signal = 0, error = 0;
        for (int c = 0; c < 2; ++c) {
            signal += dot(a, v.channel[c], v.channel[c], {band});
            for (std::size_t k = band.from; k < band.to; ++k) error += a.weight(k) * std::norm(s.channel[c][k] - v.channel[c][k]);
        }
        std::snprintf(text, sizeof text, "%.1f", decibels(signal / error));
        stemText = text;
    }
    Stereo ideal = mix;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < n; ++i) ideal.channel[c][i] -= voice.channel[c][i];
    const double flick = flicker(mix, out, n, low, high), idealFlick = flicker(mix, ideal, n, low, high);
    fftw_destroy_plan(a.plan);
    fftw_free(a.time);
    fftw_free(a.bins);

    if (!row.empty()) {
        std::printf("| %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %.3f / %.3f |\n", row.c_str(), drop,
                    shareText.c_str(), partsIn.c_str(), sidesText.c_str(), partsOut.c_str(), bassText.c_str(),
                    highsText.c_str(), stemText.c_str(), flick, idealFlick);
        return 0;
    }
    std::printf("voice drop %g-%g Hz: %.1f dB\n", low, high, drop);
    if (!shareText.empty()) std::printf("shares of the voice, drop: %s dB\n", shareText.c_str());
    std::printf("parts in the band, gain / SDR: %s dB\n", partsIn.c_str());
    if (!sidesText.empty()) std::printf("sides SDR L / R: %s dB\n", sidesText.c_str());
    std::printf("parts outside the band, gain: %s dB\n", partsOut.c_str());
    std::printf("below 150 Hz, gain / SDR: %s dB\nabove 9 kHz, gain / SDR: %s dB\n", bassText.c_str(), highsText.c_str());
    if (!stemText.empty()) std::printf("stem SDR: %s dB\n", stemText.c_str());
    std::printf("gain flicker: %.3f (ideal output %.3f)\n", flick, idealFlick);
    return 0;
}
