#pragma once

// A Standard MIDI File of one track: the notes of one instrument part, for a synthesiser to
// render (the record songs of the quality bench).

#include <string>
#include <vector>

struct MidiNote {
    double beat = 0, length = 1;  // in quarter notes
    int key = 60, velocity = 90;
};

struct MidiPart {
    int channel = 0;   // 0..15; 9 is the General MIDI drum channel
    int program = 0;   // General MIDI program 0..127 (ignored on channel 9)
    int pan = 64;      // controller 10: 0 left, 64 centre, 127 right
    int volume = 100;  // controller 7
    std::vector<MidiNote> notes;
};

// Writes a format-0 file at 480 ticks a quarter note; false when the file cannot be written.
bool writeMidiFile(const std::string& name, const MidiPart& part, double beatsPerMinute);
