// Writes a deterministic stereo test song and, on request, each of its parts as a file of its
// own: a centred voice, side instruments, a centred bass below 150 Hz and centred highs above
// 9 kHz, so that a remover's output can be measured part by part (zolt-demo-measure).
//   song 1: a sung voice (a tone with harmonics and vibrato), a plucked part hard left, a pad
//           hard right;
//   song 2: a spoken-like voice (a pitch-gliding pulse train about 240 to 340 Hz through moving vowel formants,
//           with breath), an arpeggio mostly left, a string pad mostly right.
// Variants of the voice: --off-centre (the right channel at 0.85 of the left, 1.4 dB), --echo
// (a -12 dB copy 180 ms later on the left only and 247 ms later on the right only).
// Usage: zolt-demo-maker [--song 1|2] [--off-centre] [--echo] [--seconds N] OUT.wav
//                        [VOICE.wav [SIDES.wav BASS.wav HIGHS.wav]]     (12 s by default)
// Each file is 16-bit stereo at 44.1 kHz, every part quantised on its own; existing files
// are never overwritten.
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int rate = 44100;
int seconds = 12;
std::uint32_t frames = rate * seconds;
constexpr double pi = 3.14159265358979323846;

void put16(unsigned char* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
void put32(unsigned char* p, std::uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i)); }

std::int16_t toPcm(double v)
{
    double s = std::round(v * 32767);
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    return std::int16_t(s);
}

struct Stereo {
    std::vector<double> left = std::vector<double>(frames), right = std::vector<double>(frames);
};

struct Song {
    Stereo voice, sides, bass, highs;
};

// A deterministic uniform noise in -1..1.
struct Noise {
    std::uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 8388608.0 - 1;
    }
};

// A raised-cosine rise over rise seconds at the start of a note of length seconds and a fall
// over fall seconds at its end: notes that start and stop without clicks keep each part in
// its own frequency range.
double envelope(double t, double length, double rise, double fall)
{
    if (t < 0 || t >= length) return 0;
    double g = 1;
    if (t < rise) g *= 0.5 - 0.5 * std::cos(pi * t / rise);
    if (length - t < fall) g *= 0.5 - 0.5 * std::cos(pi * (length - t) / fall);
    return g;
}

// Centred highs: 48 partials between 9.5 and 15 kHz, struck every eighth of a second with a
// 2 ms rise and a 60 ms decay.
void addHighs(Song& song, double level, std::uint32_t seed)
{
    Noise noise{seed};
    double freq[48], phase[48];
    for (int i = 0; i < 48; ++i) {
        freq[i] = 9500 + 5500 * (0.5 + 0.5 * noise.next());
        phase[i] = pi * noise.next();
    }
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate, local = std::fmod(t, 0.125);
        const double g = envelope(local, 0.125, 0.002, 0.02) * std::exp(-local / 0.06);
        double v = 0;
        if (g > 1e-6)
            for (int i = 0; i < 48; ++i) v += std::sin(2 * pi * freq[i] * t + phase[i]);
        song.highs.left[n] = song.highs.right[n] = level * g * v / 7;
    }
}

// A centred bass line below 150 Hz: each note a fundamental and a weaker second harmonic.
void addBass(Song& song, const double* notes, int count, double noteSeconds, double level)
{
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        const int note = int(t / noteSeconds);
        const double local = t - note * noteSeconds, f = notes[note % count];
        const double v = std::sin(2 * pi * f * local) + 0.3 * std::sin(4 * pi * f * local);
        song.bass.left[n] = song.bass.right[n] = level * envelope(local, noteSeconds, 0.03, 0.03) * v;
    }
}

void songOne(Song& song)
{
    const double melody[] = {440.0, 493.88, 523.25, 587.33, 659.25, 587.33, 523.25, 493.88};
    double voicePhase = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        // A note every half second; the voice glides into each over its first 60 ms.
        const int note = int(t * 2) % 8;
        const double glide = envelope(std::fmod(t, 0.5), 1, 0.06, 0);
        const double pitch = melody[(note + 7) % 8] + (melody[note] - melody[(note + 7) % 8]) * (t < 0.5 ? 1 : glide);
        const double f = pitch * (1 + 0.01 * std::sin(2 * pi * 5.5 * t));
        voicePhase += 2 * pi * f / rate;
        double voice = 0;
        for (int h = 1; h <= 8; ++h) voice += std::sin(h * voicePhase) / h;
        song.voice.left[n] = song.voice.right[n] = 0.18 * voice;

        // A plucked part on the left: a note every quarter second, its partials decaying.
        const double pluckNotes[] = {329.63, 392.0, 440.0, 392.0, 293.66, 329.63};
        const double local = std::fmod(t, 0.25);
        const double pf = pluckNotes[int(t * 4) % 6];
        double pluck = 0;
        for (int h = 1; h <= 6; ++h)
            pluck += std::sin(2 * pi * h * pf * local) * std::exp(-local * (6 + 4 * h)) / h;
        song.sides.left[n] = 0.14 * envelope(local, 0.25, 0.001, 0.01) * pluck;
        // A pad on the right: two detuned tones with a slow swell.
        const double pad = std::sin(2 * pi * 261.63 * t + std::sin(2 * pi * 3 * t)) +
                           0.5 * std::sin(2 * pi * 392.4 * t);
        song.sides.right[n] = 0.07 * (0.7 + 0.3 * std::sin(2 * pi * 0.25 * t)) * pad;
    }
    const double bassNotes[] = {55.0, 73.42};
    addBass(song, bassNotes, 2, 0.5, 0.2);
    addHighs(song, 0.2, 12345);
}

// Two-pole resonator: one formant of the voice.
struct Resonator {
    double y1 = 0, y2 = 0;
    double step(double x, double freq, double bandwidth)
    {
        const double r = std::exp(-pi * bandwidth / rate);
        const double a1 = 2 * r * std::cos(2 * pi * freq / rate), a2 = -r * r;
        const double y = (1 - r) * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

void songTwo(Song& song)
{
    // Vowels (F1, F2, F3 in Hz), one per syllable of 0.3 s, with a short pause every fourth.
    const double vowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                                {570, 840, 2410},  {300, 870, 2240},  {660, 1720, 2410}};
    Resonator formant[3];
    Noise breath{777};
    double phase = 0;
    double f1 = 730, f2 = 1090, f3 = 2440;
    const double chord[][3] = {{220.0, 277.18, 329.63}, {196.0, 246.94, 293.66},
                               {174.61, 220.0, 261.63}, {196.0, 246.94, 311.13}};
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        const int syllable = int(t / 0.3);
        const double local = t - syllable * 0.3;
        const double* v = vowels[syllable % 6];
        // The formants glide towards the syllable's vowel.
        f1 += (v[0] - f1) * 0.002;
        f2 += (v[1] - f2) * 0.002;
        f3 += (v[2] - f3) * 0.002;
        const double pitch = 290 + 40 * std::sin(2 * pi * 0.7 * t) + 12 * std::sin(2 * pi * 2.3 * t);
        phase += pitch / rate;
        phase -= std::floor(phase);
        // A glottal pulse: a smooth bump in the first 40% of each period.
        const double pulse = phase < 0.4 ? 0.5 - 0.5 * std::cos(2 * pi * phase / 0.4) : 0;
        const double voiced = syllable % 4 == 3 ? 0 : envelope(local, 0.3, 0.03, 0.06);
        const double source = voiced * (pulse - 0.2) + 0.05 * voiced * breath.next();
        const double x = formant[0].step(source, f1, 80) + 0.7 * formant[1].step(source, f2, 100) +
                         0.4 * formant[2].step(source, f3, 140);
        song.voice.left[n] = song.voice.right[n] = 0.1 * x;

        const double* c = chord[int(t / 1.5) % 4];
        // An arpeggio mostly on the left: a chord tone every eighth of a second.
        const double noteLocal = std::fmod(t, 0.125);
        const double af = 2 * c[int(t * 8) % 3];
        double arp = 0;
        for (int h = 1; h <= 5; ++h) arp += std::sin(2 * pi * h * af * noteLocal) * std::exp(-noteLocal * 10 * h) / h;
        arp *= 0.12 * envelope(noteLocal, 0.125, 0.002, 0.01);
        // A string pad mostly on the right: the chord, bowed with a slow vibrato.
        double pad = 0;
        for (int k = 0; k < 3; ++k)
            for (int h = 1; h <= 3; ++h)
                pad += std::sin(2 * pi * h * c[k] * t + 0.003 * h * c[k] * std::sin(2 * pi * 5 * t)) / (h * h);
        pad *= 0.035 * envelope(std::fmod(t, 1.5), 1.5, 0.2, 0.2);
        song.sides.left[n] = arp + 0.1 * pad;
        song.sides.right[n] = 0.1 * arp + pad;
    }
    const double bassNotes[] = {55.0, 49.0, 43.65, 49.0};
    addBass(song, bassNotes, 4, 1.5, 0.22);
    addHighs(song, 0.2, 4242);
}

// Keeps only the frequencies from lowHz up to highHz of x (a brick wall over the whole
// song), so that the bass stays below the low cutoff and the highs above the high one
// however their notes start and stop.
void bandLimit(std::vector<double>& x, double lowHz, double highHz)
{
    const std::size_t bins = frames / 2 + 1;
    double* time = fftw_alloc_real(frames);
    fftw_complex* spectrum = fftw_alloc_complex(bins);
    const fftw_plan forward = fftw_plan_dft_r2c_1d(int(frames), time, spectrum, FFTW_ESTIMATE);
    const fftw_plan inverse = fftw_plan_dft_c2r_1d(int(frames), spectrum, time, FFTW_ESTIMATE);
    for (std::size_t i = 0; i < frames; ++i) time[i] = x[i];
    fftw_execute(forward);
    for (std::size_t k = 0; k < bins; ++k) {
        const double f = double(k) * rate / frames;
        const double keep = f >= lowHz && f <= highHz ? 1.0 / frames : 0.0;
        spectrum[k][0] *= keep;
        spectrum[k][1] *= keep;
    }
    fftw_execute(inverse);
    for (std::size_t i = 0; i < frames; ++i) x[i] = time[i];
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(time);
    fftw_free(spectrum);
}

// The bass below 150 Hz and the highs above 9 kHz; both are centred.
void confineBassAndHighs(Song& song)
{
    bandLimit(song.bass.left, 0, 150);
    song.bass.right = song.bass.left;
    bandLimit(song.highs.left, 9000, rate);
    song.highs.right = song.highs.left;
}

// Every part fades in over the first 50 ms and out over the last 300 ms: a song that stops
// dead would spread its last sample over every frequency.
void fadeEnds(Song& song)
{
    for (Stereo* part : {&song.voice, &song.sides, &song.bass, &song.highs})
        for (std::uint32_t n = 0; n < frames; ++n) {
            const double g = envelope(double(n) / rate, seconds, 0.05, 0.3);
            part->left[n] *= g;
            part->right[n] *= g;
        }
}

// The voice 1.4 dB off centre: the right channel at 0.85 of the left.
void offCentre(Stereo& voice)
{
    for (double& v : voice.right) v *= 0.85;
}

// A -12 dB copy 180 ms later on the left only and 247 ms later on the right only.
void echo(Stereo& voice)
{
    const double level = std::pow(10.0, -12.0 / 20);
    const std::uint32_t leftDelay = rate * 180 / 1000, rightDelay = rate * 247 / 1000;
    const Stereo dry = voice;
    for (std::uint32_t n = leftDelay; n < frames; ++n) voice.left[n] += level * dry.left[n - leftDelay];
    for (std::uint32_t n = rightDelay; n < frames; ++n) voice.right[n] += level * dry.right[n - rightDelay];
}

// Creates name only when nothing of that name exists yet.
bool writeWave(const char* name, const Stereo* const* parts, int count)
{
    std::FILE* out = std::fopen(name, "wbx");
    if (!out) {
        std::fprintf(stderr, "zolt-demo-maker: cannot create %s (it may exist already)\n", name);
        return false;
    }
    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + frames * 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, 2);
    put32(header + 24, rate);
    put32(header + 28, rate * 4);
    put16(header + 32, 4);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, frames * 4);
    std::fwrite(header, 1, sizeof header, out);
    std::vector<unsigned char> data(std::size_t(frames) * 4);
    for (std::uint32_t n = 0; n < frames; ++n) {
        double left = 0, right = 0;
        for (int i = 0; i < count; ++i) {
            left += parts[i]->left[n];
            right += parts[i]->right[n];
        }
        put16(&data[4 * n], std::uint16_t(toPcm(left)));
        put16(&data[4 * n + 2], std::uint16_t(toPcm(right)));
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "zolt-demo-maker: cannot write %s\n", name);
        std::remove(name);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    int songNumber = 1;
    bool shifted = false, echoed = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        if (!std::strcmp(argv[at], "--song") && at + 1 < argc) songNumber = std::atoi(argv[++at]);
        else if (!std::strcmp(argv[at], "--off-centre")) shifted = true;
        else if (!std::strcmp(argv[at], "--echo")) echoed = true;
        else if (!std::strcmp(argv[at], "--seconds") && at + 1 < argc) seconds = std::atoi(argv[++at]);
        else break;
    }
    const int names = argc - at;
    if ((names != 1 && names != 2 && names != 5) || (songNumber != 1 && songNumber != 2) || seconds < 1 ||
        seconds > 3600) {
        std::fprintf(stderr, "usage: %s [--song 1|2] [--off-centre] [--echo] [--seconds 1..3600] OUT.wav "
                             "[VOICE.wav [SIDES.wav BASS.wav HIGHS.wav]]\n",
                     argc > 0 ? argv[0] : "zolt-demo-maker");
        return 2;
    }
    frames = std::uint32_t(rate * seconds);
    static Song song;
    if (songNumber == 1) songOne(song);
    else songTwo(song);
    confineBassAndHighs(song);
    if (shifted) offCentre(song.voice);
    if (echoed) echo(song.voice);
    // After the echo, so that its copies fade with the song instead of stopping dead.
    fadeEnds(song);

    const Stereo* mix[] = {&song.voice, &song.sides, &song.bass, &song.highs};
    int written = writeWave(argv[at], mix, 4) ? 1 : 0;
    while (written > 0 && written < names) {
        const Stereo* part = mix[written - 1];
        if (!writeWave(argv[at + written], &part, 1)) break;
        ++written;
    }
    if (written == names) return 0;
    // Only the files this run made go again.
    for (int i = 0; i < written; ++i) std::remove(argv[at + i]);
    return 1;
}
