/*
 * Composes the two test songs in code: backing parts as MIDI notes, and the sung line as syllables
 * with a key and a vowel. Both songs share one time plan: a beat of silence, eight bars of four
 * beats from beat 1, and a closing chord at beat 33. A loop over the bars derives the
 * accompaniment from a chord table, while lead and voice are written out as lists of notes and
 * rests whose lengths carry the time forward.
 */
#include "bench/quality/record_songs.h"

#include <string>

namespace {

// Chords as a root key and the keys of a voicing above it.
struct Chord {
    int root;                 // the bass's key
    int tones[4];             // a four-note voicing around middle C
};

MidiPart part(int channel, int program, int pan, int volume)
{
    MidiPart p;
    p.channel = channel;
    p.program = program;
    p.pan = pan;
    p.volume = volume;
    return p;
}

void add(MidiPart& p, double beat, double length, int key, int velocity)
{
    p.notes.push_back({beat, length, key, velocity});
}

// A melody written as (key, beats, vowel) from a starting beat; key 0 is a rest.
struct Sung {
    int key;
    double beats;
    char vowel;
};

// Rests add no syllable but still move the beat on. A syllable sounds for 92 percent of its
// length, so a one-beat note leaves a gap of 0.08 beats before the next.
void sing(std::vector<Syllable>& voice, double beat, std::initializer_list<Sung> line)
{
    for (const Sung& s : line) {
        if (s.key) voice.push_back({beat, s.beats * 0.92, s.key, s.vowel});
        beat += s.beats;
    }
}

// General MIDI drum keys.
constexpr int kick = 36, snare = 38, closedHat = 42, openHat = 46, ride = 51, crash = 49;

RecordSong songOne()
{
    // C major at 100 beats a minute, eight bars of pop: four on the floor halved, backbeat
    // snare, eighth hats a little right, an electric piano left, a steel guitar right.
    RecordSong song;
    song.beatsPerMinute = 100;
    // One beat before the music, 32 of bars, and 3 for the closing chord, which lasts two beats
    // and leaves one to ring out.
    song.beats = 1 + 32 + 3;
    const Chord chords[8] = {{36, {60, 64, 67, 72}}, {33, {60, 64, 69, 72}}, {29, {60, 65, 69, 72}},
                             {31, {59, 62, 67, 71}}, {36, {60, 64, 67, 72}}, {33, {60, 64, 69, 72}},
                             {29, {60, 65, 69, 72}}, {31, {59, 62, 67, 74}}};
    // Drums and hats share channel 9 but are separate parts, so each has its own pan and volume.
    MidiPart drums = part(9, 0, 64, 110), hats = part(9, 0, 80, 90), bass = part(1, 33, 64, 105);
    MidiPart keys = part(2, 4, 26, 100), guitar = part(3, 25, 102, 100), strings = part(4, 48, 64, 90);
    MidiPart lead = part(5, 65, 64, 100);
    for (int bar = 0; bar < 8; ++bar) {
        const double b = 1 + 4.0 * bar;
        const Chord& c = chords[bar];
        add(drums, b, 0.5, kick, 110);
        add(drums, b + 2, 0.5, kick, 105);
        if (bar % 2) add(drums, b + 2.5, 0.5, kick, 90);
        add(drums, b + 1, 0.5, snare, 105);
        add(drums, b + 3, 0.5, snare, 108);
        // The open hat falls on the last eighth of the fourth and eighth bars only.
        for (int i = 0; i < 8; ++i) add(hats, b + 0.5 * i, 0.25, i == 7 && bar % 4 == 3 ? openHat : closedHat, i % 2 ? 62 : 84);
        // The seventh eighth jumps up an octave: 36 becomes 48.
        for (int i = 0; i < 8; ++i) add(bass, b + 0.5 * i, 0.42, c.root + (i == 6 ? 12 : 0), i % 2 ? 88 : 100);
        for (double at : {0.0, 1.5, 2.0}) {
            // The lowest tone is dropped an octave. The hit at 1.5 is short, ending at 1.95, so
            // that it is over before the same keys are struck again at 2.
            for (int t = 0; t < 4; ++t) add(keys, b + at, at == 1.5 ? 0.45 : 1.4, c.tones[t] - (t == 0 ? 12 : 0), 72);
        }
        const int pattern[8] = {0, 1, 2, 3, 2, 1, 2, 3};
        // The two upper tones are raised an octave, so the first bar runs 60, 64, 79, 84, 79, 64,
        // 79, 84. Notes on the beat are 8 louder.
        for (int i = 0; i < 8; ++i) add(guitar, b + 0.5 * i, 0.9, c.tones[pattern[i]] + 12 * (pattern[i] > 1), 70 + 8 * (i % 2 == 0));
        for (int t = 1; t < 4; ++t) add(strings, b, 3.9, c.tones[t], 64);
    }
    add(drums, 1, 1, crash, 100);
    add(drums, 33, 2, crash, 100);
    add(bass, 33, 2, 36, 100);
    for (int t = 0; t < 4; ++t) add(keys, 33, 2, chords[0].tones[t], 72);
    // The lead answers the voice at the ends of its phrases and doubles it now and then.
    const Sung leadLine[] = {{0, 6, 'a'}, {72, 0.5, 'a'}, {74, 0.5, 'a'}, {76, 1, 'a'},
                             {0, 6, 'a'}, {79, 1, 'a'}, {77, 0.5, 'a'}, {76, 0.5, 'a'},
                             {0, 4, 'a'}, {67, 2, 'a'}, {69, 1, 'a'}, {72, 1, 'a'},
                             {0, 4, 'a'}, {74, 1, 'a'}, {72, 1, 'a'}, {71, 1, 'a'}, {72, 1, 'a'}};
    // The rows of the list last 8 beats each, 32 together, so the line ends at beat 33 with the
    // closing chord. Change one length and everything after it shifts. The vowels are not used
    // here.
    double at = 1;
    for (const Sung& s : leadLine) {
        if (s.key) add(lead, at, s.beats * 0.95, s.key, 96);
        at += s.beats;
    }
    // Each of the four phrases fills 8 beats with its closing rest, matching the starts at 1, 9,
    // 17 and 25.
    sing(song.voice, 1, {{64, 1, 'a'}, {67, 1, 'o'}, {69, 1.5, 'e'}, {67, 0.5, 'i'}, {64, 1, 'a'}, {62, 1, 'u'}, {0, 2, 'a'}});
    sing(song.voice, 9, {{64, 1, 'e'}, {65, 1, 'a'}, {67, 1, 'o'}, {69, 1, 'i'}, {72, 2, 'a'}, {0, 2, 'a'}});
    sing(song.voice, 17, {{72, 1, 'o'}, {71, 0.5, 'e'}, {69, 0.5, 'a'}, {67, 2, 'i'}, {64, 1, 'u'}, {65, 1, 'a'}, {0, 2, 'a'}});
    sing(song.voice, 25, {{67, 1, 'a'}, {69, 1, 'e'}, {67, 1, 'o'}, {65, 1, 'a'}, {64, 3, 'o'}, {0, 1, 'a'}});
    song.parts = {{"kicksnare", drums}, {"hats", hats}, {"bass", bass}, {"keys", keys},
                  {"guitar", guitar}, {"strings", strings}, {"lead", lead}};
    return song;
}

RecordSong songTwo()
{
    // A minor at 84 beats a minute, a half-time groove on the ride, nylon guitar left,
    // an organ right, a man's voice, a flute as the centred lead.
    RecordSong song;
    song.beatsPerMinute = 84;
    song.beats = 1 + 32 + 3;
    // The melody below goes with this: it stays between keys 57 and 65, against 62 to 72 in the
    // first song.
    song.lowVoice = true;
    const Chord chords[8] = {{33, {57, 60, 64, 69}}, {29, {57, 60, 65, 69}}, {36, {55, 60, 64, 67}},
                             {31, {55, 59, 62, 67}}, {33, {57, 60, 64, 69}}, {29, {57, 60, 65, 69}},
                             {31, {55, 59, 62, 67}}, {28, {56, 59, 64, 68}}};
    MidiPart drums = part(9, 0, 64, 105), hats = part(9, 0, 46, 85), bass = part(1, 34, 64, 105);
    MidiPart keys = part(2, 16, 100, 85), guitar = part(3, 24, 22, 110), strings = part(4, 49, 64, 90);
    MidiPart lead = part(5, 73, 64, 105);
    for (int bar = 0; bar < 8; ++bar) {
        const double b = 1 + 4.0 * bar;
        const Chord& c = chords[bar];
        add(drums, b, 0.5, kick, 112);
        add(drums, b + 1.75, 0.25, kick, 90);
        add(drums, b + 2.5, 0.5, kick, 100);
        add(drums, b + 1, 0.5, snare, 100);
        add(drums, b + 3, 0.5, snare, 104);
        for (int i = 0; i < 4; ++i) add(hats, b + i, 0.5, ride, i % 2 ? 70 : 88);
        // The bass walks root, fifth, octave and minor seventh: 33, 40, 45, 43 in the first bar.
        // Each note ends no later than the next begins.
        add(bass, b, 1.4, c.root, 100);
        add(bass, b + 1.5, 0.5, c.root + 7, 86);
        add(bass, b + 2, 1.4, c.root + 12, 94);
        add(bass, b + 3.5, 0.5, c.root + 10, 82);
        for (int t = 0; t < 4; ++t) add(keys, b, 3.8, c.tones[t] - 12 * (t == 0), 70);
        const int pattern[12] = {0, 2, 3, 1, 2, 3, 0, 2, 3, 1, 3, 2};
        // Twelve notes a bar, three to the beat, with the first of each three accented. A note
        // lasts 0.6 beats and rings into the next, but the pattern never repeats a tone in
        // adjacent steps, so within a bar the same key comes back after 0.67 beats at the
        // earliest.
        for (int i = 0; i < 12; ++i) add(guitar, b + i / 3.0, 0.6, c.tones[pattern[i]], 74 + 10 * (i % 3 == 0));
        // An octave above the chord table, unlike in the first song.
        for (int t = 1; t < 4; ++t) add(strings, b, 3.9, c.tones[t] + 12, 60);
    }
    add(drums, 1, 1, crash, 96);
    add(bass, 33, 2, 33, 100);
    for (int t = 0; t < 4; ++t) add(keys, 33, 2, chords[0].tones[t], 70);
    const Sung leadLine[] = {{0, 7, 'a'}, {76, 1, 'a'}, {0, 5, 'a'}, {79, 1, 'a'}, {76, 1, 'a'}, {74, 1, 'a'},
                             {0, 6, 'a'}, {72, 1, 'a'}, {71, 1, 'a'}, {69, 3, 'a'}, {72, 1, 'a'}, {76, 4, 'a'}};
    // This list also adds up to 32 beats; its last note starts at 29 and sounds until 32.8.
    double at = 1;
    for (const Sung& s : leadLine) {
        if (s.key) add(lead, at, s.beats * 0.95, s.key, 96);
        at += s.beats;
    }
    sing(song.voice, 1, {{57, 1.5, 'a'}, {60, 0.5, 'i'}, {62, 1, 'e'}, {64, 2, 'o'}, {62, 1, 'a'}, {0, 2, 'a'}});
    sing(song.voice, 9, {{64, 1, 'u'}, {65, 0.5, 'e'}, {64, 0.5, 'a'}, {62, 1, 'i'}, {60, 1, 'o'}, {59, 2, 'a'}, {0, 2, 'a'}});
    sing(song.voice, 17, {{57, 1, 'e'}, {60, 1, 'a'}, {64, 1.5, 'o'}, {62, 0.5, 'i'}, {60, 2, 'a'}, {0, 2, 'a'}});
    sing(song.voice, 25, {{59, 1, 'o'}, {60, 1, 'e'}, {62, 1, 'a'}, {59, 1, 'u'}, {57, 3, 'a'}, {0, 1, 'a'}});
    song.parts = {{"kicksnare", drums}, {"hats", hats}, {"bass", bass}, {"keys", keys},
                  {"guitar", guitar}, {"strings", strings}, {"lead", lead}};
    return song;
}

}  // namespace

// Any number other than 2 gives the first song.
RecordSong recordSong(int number) { return number == 2 ? songTwo() : songOne(); }
