// The record songs of the quality bench, in two steps around a General MIDI synthesiser:
//   zolt-record-maker score SONG DIR
//       writes DIR/PART.mid for every instrument part of song 1 or 2 (kicksnare, hats, bass,
//       keys, guitar, strings, lead), for the synthesiser to render to DIR/PART.wav;
//   zolt-record-maker mix SONG VARIANT DIR OUT
//       reads the rendered parts, sings the voice and writes OUT/mix.wav with every stem of it
//       (16-bit stereo, 44.1 kHz; the mix is the sum of the stems):
//         voice.wav   the voice as a listener hears it (with its reverb, both takes);
//         drums.wav   kick and snare in the centre, hats a little right (song 1) or left;
//         bass.wav    in the centre;
//         sides.wav   the keys and the guitar, panned to either side;
//       and by VARIANT:
//         dry         nothing more;
//         reverb      voicereverb.wav, a decorrelated stereo reverb of the voice, -8 dB (part
//                     of voice.wav);
//         double      the voice double-tracked: two takes (onsets up to 40 ms apart, 14 cents
//                     apart and wandering) panned 30 % left and right;
//         lead        centre.wav, a centred lead instrument (song 1 an alto sax, song 2 a flute);
//         band        bandreverb.wav, a stereo reverb of the drums and the sides at -12 dB, and
//                     haas.wav, a string part widened by a 15 ms delay on the right.
// The kick and snare, the bass and the lead are rendered in the centre by the synthesiser and
// made exactly centred here (both channels their mean).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/quality/midi_file.h"
#include "bench/quality/record_songs.h"
#include "bench/quality/room_reverb.h"
#include "bench/quality/sung_voice.h"

namespace {

constexpr double rate = 44100;
constexpr double pi = 3.14159265358979323846;

bool readPart(const std::string& name, std::size_t frames, StereoSignal& s)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "zolt-record-maker: cannot read %s: %s\n", name.c_str(), sf_strerror(nullptr));
        return false;
    }
    if (info.channels != 2 || info.samplerate != int(rate)) {
        std::fprintf(stderr, "zolt-record-maker: %s is not stereo at 44.1 kHz\n", name.c_str());
        sf_close(f);
        return false;
    }
    std::vector<double> pairs(2 * frames, 0.0);
    sf_readf_double(f, pairs.data(), sf_count_t(frames));
    sf_close(f);
    s.left.assign(frames, 0.0);
    s.right.assign(frames, 0.0);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = pairs[2 * i];
        s.right[i] = pairs[2 * i + 1];
    }
    return true;
}

StereoSignal silence(std::size_t frames) { return {std::vector<double>(frames, 0.0), std::vector<double>(frames, 0.0)}; }

void centre(StereoSignal& s)
{
    for (std::size_t i = 0; i < s.left.size(); ++i) s.left[i] = s.right[i] = 0.5 * (s.left[i] + s.right[i]);
}

std::vector<double> mono(const StereoSignal& s)
{
    std::vector<double> m(s.left.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5 * (s.left[i] + s.right[i]);
    return m;
}

// A constant-power pan: -1 left, 0 centre (both channels the input), 1 right.
StereoSignal panned(const std::vector<double>& x, double position)
{
    const double angle = (position + 1) * pi / 4;
    const double l = std::sqrt(2.0) * std::cos(angle), r = std::sqrt(2.0) * std::sin(angle);
    StereoSignal s = silence(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        s.left[i] = l * x[i];
        s.right[i] = r * x[i];
    }
    return s;
}

double energy(const StereoSignal& s)
{
    double e = 0;
    for (std::size_t i = 0; i < s.left.size(); ++i) e += s.left[i] * s.left[i] + s.right[i] * s.right[i];
    return e;
}

void scale(StereoSignal& s, double g)
{
    for (double& v : s.left) v *= g;
    for (double& v : s.right) v *= g;
}

// Scales s to the level of reference times decibels.
void level(StereoSignal& s, const StereoSignal& reference, double decibels)
{
    const double e = energy(s);
    if (e > 0) scale(s, std::sqrt(energy(reference) / e) * std::pow(10.0, decibels / 20));
}

void add(StereoSignal& to, const StereoSignal& s)
{
    for (std::size_t i = 0; i < to.left.size(); ++i) {
        to.left[i] += s.left[i];
        to.right[i] += s.right[i];
    }
}

bool writeStereo(const std::string& name, const StereoSignal& s, double gain)
{
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(name.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "zolt-record-maker: cannot write %s: %s\n", name.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Samples rounded to the nearest step of 1/32768, as 16-bit integers.
    std::vector<short> pairs(2 * s.left.size());
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        pairs[2 * i] = short(std::lround(std::clamp(s.left[i] * gain * 32768, -32768.0, 32767.0)));
        pairs[2 * i + 1] = short(std::lround(std::clamp(s.right[i] * gain * 32768, -32768.0, 32767.0)));
    }
    const bool ok = sf_writef_short(f, pairs.data(), sf_count_t(s.left.size())) == sf_count_t(s.left.size());
    return sf_close(f) == 0 && ok;
}

int score(int song, const std::string& dir)
{
    const RecordSong s = recordSong(song);
    for (const RecordPart& p : s.parts)
        if (!writeMidiFile(dir + "/" + p.name + ".mid", p.midi, s.beatsPerMinute)) {
            std::fprintf(stderr, "zolt-record-maker: cannot write %s/%s.mid\n", dir.c_str(), p.name);
            return 1;
        }
    return 0;
}

int mix(int number, const std::string& variant, const std::string& dir, const std::string& out)
{
    const RecordSong song = recordSong(number);
    const std::size_t frames = std::size_t(song.beats * 60 / song.beatsPerMinute * rate);
    StereoSignal kicksnare, hats, bass, keys, guitar, strings, lead;
    struct Named {
        const char* name;
        StereoSignal* signal;
    };
    for (Named n : {Named{"kicksnare", &kicksnare}, {"hats", &hats}, {"bass", &bass}, {"keys", &keys},
                    {"guitar", &guitar}, {"strings", &strings}, {"lead", &lead}})
        if (!readPart(dir + "/" + n.name + ".wav", frames, *n.signal)) return 1;
    centre(kicksnare);
    centre(bass);
    centre(lead);

    Take first;
    first.seed = std::uint32_t(number);
    const std::vector<double> take = singTake(song, first, rate, frames);
    StereoSignal voice = panned(take, 0);
    // The levels against the dry voice, in dB of energy: a pop mix with the voice on top.
    level(kicksnare, voice, -3);
    level(hats, voice, -15);
    level(bass, voice, -3);
    level(keys, voice, -8);
    level(guitar, voice, -8);
    level(lead, voice, -3);
    level(strings, voice, -9);
    StereoSignal drums = kicksnare, sides = keys;
    add(drums, hats);
    add(sides, guitar);

    struct Stem {
        std::string name;
        StereoSignal signal;
    };
    std::vector<Stem> extra;
    if (variant == "reverb") {
        StereoSignal tail = reverbTail(take, rate, 1.8, 0.025, std::pow(10.0, -0.8), std::uint32_t(10 + number));
        add(voice, tail);
        extra.push_back({"voicereverb", tail});
    } else if (variant == "double") {
        Take second;
        second.seed = std::uint32_t(100 + number);
        second.timingMs = 40;
        second.detuneCents = 14;
        second.drift = 8;
        second.vibratoHz = 5.1;
        Take firstLoose = first;
        firstLoose.drift = 6;
        const StereoSignal a = panned(singTake(song, firstLoose, rate, frames), -0.3);
        const StereoSignal b = panned(singTake(song, second, rate, frames), 0.3);
        voice = a;
        add(voice, b);
        scale(voice, std::sqrt(0.5));
    } else if (variant == "lead") {
        extra.push_back({"centre", lead});
    } else if (variant == "band") {
        StereoSignal band = drums;
        add(band, sides);
        add(band, strings);
        StereoSignal tail = reverbTail(mono(band), rate, 1.4, 0.015, 1, std::uint32_t(20 + number));
        level(tail, band, -12);
        std::vector<double> m = mono(strings);
        StereoSignal haas = silence(frames);
        const std::size_t delay = std::size_t(0.015 * rate);
        for (std::size_t i = 0; i < frames; ++i) {
            haas.left[i] = m[i];
            haas.right[i] = i >= delay ? m[i - delay] : 0.0;
        }
        extra.push_back({"bandreverb", tail});
        extra.push_back({"haas", haas});
    } else if (variant != "dry") {
        std::fprintf(stderr, "zolt-record-maker: no variant %s (dry, reverb, double, lead, band)\n", variant.c_str());
        return 2;
    }

    StereoSignal all = voice;
    add(all, drums);
    add(all, bass);
    add(all, sides);
    for (const Stem& e : extra)
        if (e.name != "voicereverb") add(all, e.signal);
    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(all.left[i]), std::fabs(all.right[i])});
    const double gain = peak > 0 ? 0.7 / peak : 1;  // -3 dBFS, room for a lossy codec's overshoot
    bool ok = writeStereo(out + "/mix.wav", all, gain) && writeStereo(out + "/voice.wav", voice, gain) &&
              writeStereo(out + "/drums.wav", drums, gain) && writeStereo(out + "/bass.wav", bass, gain) &&
              writeStereo(out + "/sides.wav", sides, gain);
    for (const Stem& e : extra) ok = ok && writeStereo(out + "/" + e.name + ".wav", e.signal, gain);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const int song = argc > 2 ? std::atoi(argv[2]) : 0;
    if (command == "score" && argc == 4 && (song == 1 || song == 2)) return score(song, argv[3]);
    if (command == "mix" && argc == 6 && (song == 1 || song == 2)) return mix(song, argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "usage: zolt-record-maker score 1|2 DIR\n"
                         "       zolt-record-maker mix 1|2 dry|reverb|double|lead|band DIR OUT\n");
    return 2;
}
