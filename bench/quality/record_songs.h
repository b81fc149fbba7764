#pragma once

// The two record songs of the quality bench: the score of every instrument part (rendered from
// MIDI by a General MIDI synthesiser) and the sung melody. Song 1 is the one the mask engine's
// settings were chosen on; song 2 (another key, tempo, groove and set of instruments) played
// no part in choosing them.

#include <vector>

#include "bench/quality/midi_file.h"

// A sung note: a syllable on one pitch, its vowel one of "aeiou".
struct Syllable {
    double beat = 0, length = 1;
    int key = 60;
    char vowel = 'a';
};

struct RecordPart {
    const char* name = "";  // the part's file name: kicksnare, hats, bass, keys, guitar, strings, lead
    MidiPart midi;
};

struct RecordSong {
    double beatsPerMinute = 100;
    double beats = 0;           // the song's length, its last releases included
    bool lowVoice = false;      // a man's voice (lower formants) instead of a woman's
    std::vector<RecordPart> parts;
    std::vector<Syllable> voice;
};

// Song 1 or 2.
RecordSong recordSong(int number);
