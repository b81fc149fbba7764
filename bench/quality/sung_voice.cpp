/*
 * Renders the melody as a sum of harmonics, one block of 32 samples after another. The syllables
 * first become timed notes; each block then moves pitch and formants towards the current note and
 * sets the harmonics' amplitudes, and the inner loop adds them up sample by sample with vibrato
 * and breath noise. Every random value comes from one generator, so a draw added or moved changes
 * the ones after it. The finished take is scaled by its peak.
 */
#include "bench/quality/sung_voice.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

struct Random {
    std::uint32_t state;
    double uniform()  // -1 .. 1
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits over 2^23 span 0 to just under 2, so the result can be -1 but never 1.
        return double(state >> 8) / 8388608.0 - 1;
    }
};

// Formant frequencies (Hz), bandwidths and levels of a woman's vowels; a man's are lower.
struct Vowel {
    double hz[4], width[4], level[4];
};

// Characters other than a, e, i and o take the last set. For a low voice only the frequencies
// shrink: the first formant of 'a' goes from 850 to 697 Hz.
Vowel vowel(char v, bool low)
{
    Vowel x{};
    switch (v) {
    case 'a': x = {{850, 1220, 2810, 3800}, {90, 110, 170, 250}, {1, 0.6, 0.25, 0.12}}; break;
    case 'e': x = {{560, 2000, 2800, 3700}, {70, 110, 170, 250}, {1, 0.45, 0.3, 0.12}}; break;
    case 'i': x = {{310, 2790, 3300, 4100}, {50, 120, 200, 260}, {1, 0.3, 0.28, 0.1}}; break;
    case 'o': x = {{560, 920, 2830, 3700}, {80, 100, 170, 250}, {1, 0.7, 0.12, 0.06}}; break;
    default: x = {{370, 950, 2670, 3600}, {60, 90, 170, 250}, {1, 0.35, 0.08, 0.05}}; break;
    }
    if (low)
        for (double& f : x.hz) f *= 0.82;
    return x;
}

double keyHz(double key) { return 440 * std::pow(2.0, (key - 69) / 12); }

}  // namespace

std::vector<double> singTake(const RecordSong& song, const Take& take, double rate, std::size_t frames)
{
    const double secondsPerBeat = 60 / song.beatsPerMinute;
    Random random{take.seed * 2654435761u + 12345u};
    struct Timed {
        double on, off;
        double key;
        Vowel vowel;
        bool consonant;
    };
    std::vector<Timed> notes;
    for (const Syllable& s : song.voice) {
        const double shift = take.timingMs * 1e-3 * random.uniform();
        // An early shift cannot move a note before time zero; the end is counted from the shifted
        // onset, so the length stays the same.
        const double on = std::max(0.0, s.beat * secondsPerBeat + shift);
        notes.push_back({on, on + s.length * secondsPerBeat, double(s.key), vowel(s.vowel, song.lowVoice),
                         random.uniform() > -0.2});
    }
    std::vector<double> out(frames, 0.0);
    // notes[0] is read below, so a song without syllables has to return its silence here.
    if (notes.empty()) return out;

    // Per block of 32 samples: the pitch, formants and level glide towards the current note's,
    // and the harmonics' amplitudes follow from them.
    constexpr std::size_t block = 32;
    // The share of the remaining distance covered per block, for a time constant of 35 ms at any
    // rate: about 1.9 % at 48 kHz.
    const double glide = 1 - std::exp(-double(block) / (0.035 * rate));
    const double morph = 1 - std::exp(-double(block) / (0.05 * rate));
    double key = notes[0].key, phase = 0, breathState = 0, breathLow = 0, consonantState[2] = {0, 0};
    Vowel shape = notes[0].vowel;
    std::vector<double> amplitude(64, 0.0);
    std::size_t current = 0;
    const double driftRate = 0.23 + 0.05 * random.uniform(), driftPhase = pi * random.uniform();
    const double vibratoPhase = pi * random.uniform();
    for (std::size_t start = 0; start < frames; start += block) {
        const double t = double(start) / rate;
        while (current + 1 < notes.size() && t >= notes[current + 1].on) ++current;
        // The search only moves forward, so it relies on ascending onsets; the last note stays
        // current to the end.
        const Timed& n = notes[current];
        const bool sounding = t >= n.on;
        key += glide * (n.key - key);
        for (int i = 0; i < 4; ++i) {
            shape.hz[i] += morph * (n.vowel.hz[i] - shape.hz[i]);
            shape.level[i] += morph * (n.vowel.level[i] - shape.level[i]);
            shape.width[i] = n.vowel.width[i];
        }
        // The level: a 40 ms attack, a 90 ms release after the note's end.
        double level = 0;
        if (sounding) {
            const double attack = std::min(1.0, (t - n.on) / 0.04);
            const double release = t < n.off ? 1.0 : std::max(0.0, 1 - (t - n.off) / 0.09);
            level = std::sin(0.5 * pi * attack) * release;
        }
        // Zero for the first 0.25 s of a note, 14 cents at 0.4 s, full depth from 0.55 s.
        const double vibratoDepth = std::clamp((t - n.on - 0.25) / 0.3, 0.0, 1.0) * 28;  // cents
        const double cents = take.detuneCents + take.drift * std::sin(2 * pi * driftRate * t + driftPhase);
        const std::size_t end = std::min(frames, start + block);
        const double baseHz = keyHz(key) * std::pow(2.0, cents / 1200);
        // At 220 Hz this gives 40 harmonics; below about 140 Hz the size of amplitude caps it at
        // 64.
        const int harmonics = std::min(64, int(9000 / baseHz));
        for (int h = 1; h <= harmonics; ++h) {
            const double f = h * baseHz;
            double envelope = 0.004;
            for (int i = 0; i < 4; ++i) {
                // Distance from the formant's centre in half bandwidths: at 1 its contribution is
                // down to 0.71 of its level.
                const double x = (f - shape.hz[i]) / (0.5 * shape.width[i]);
                envelope += shape.level[i] / std::sqrt(1 + x * x);
            }
            amplitude[std::size_t(h - 1)] = level * envelope / std::pow(double(h), 0.7);
        }
        for (std::size_t i = start; i < end; ++i) {
            const double ti = double(i) / rate;
            const double hz = baseHz * std::pow(2.0, vibratoDepth * std::sin(2 * pi * take.vibratoHz * ti + vibratoPhase) / 1200);
            // Accumulating the phase keeps the waveform continuous while the pitch changes.
            phase += 2 * pi * hz / rate;
            if (phase > 2 * pi) phase -= 2 * pi;
            // sin(h phase) by the recurrence s(h+1) = 2 cos(phase) s(h) - s(h-1).
            const double c2 = 2 * std::cos(phase);
            double previous = 0, now = std::sin(phase), sum = 0;
            for (int h = 0; h < harmonics; ++h) {
                sum += amplitude[std::size_t(h)] * now;
                const double next = c2 * now - previous;
                previous = now;
                now = next;
            }
            // Breath: noise above about 2 kHz, a little of the level.
            const double noise = random.uniform();
            breathLow += 0.25 * (noise - breathLow);
            breathState = noise - breathLow;
            double v = sum + 0.02 * level * breathState;
            // A consonant: 45 ms of noise through a resonance near 5 kHz at the onset.
            const double since = ti - n.on;
            if (n.consonant && since >= -0.045 && since < 0) {
                const double r = 0.93, w = 2 * pi * (n.key > 60 ? 5200 : 4300) / rate;
                const double y = random.uniform() * 0.5 + 2 * r * std::cos(w) * consonantState[0] - r * r * consonantState[1];
                consonantState[1] = consonantState[0];
                consonantState[0] = y;
                v += 0.08 * y * std::sin(pi * (since + 0.045) / 0.045);
            }
            out[i] = v;
        }
    }
    double peak = 0;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    // A silent take has peak 0 and stays as it is, since dividing would turn it into NaNs.
    if (peak > 0)
        for (double& v : out) v /= peak;
    return out;
}
