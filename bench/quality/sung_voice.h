#pragma once

// A sung voice, synthesised: a glottal source of harmonics up to 9 kHz shaped by the
// formants of each syllable's vowel, with glides between the notes, a vibrato that sets in
// after the attack, breath noise and a consonant at each onset. Deterministic: one take is one
// seed.

#include <cstdint>
#include <vector>

#include "bench/quality/record_songs.h"

struct Take {
    std::uint32_t seed = 1;
    double timingMs = 0;     // each onset moved by up to this much, early or late
    double detuneCents = 0;  // the whole take sharp (or flat) by this much
    double drift = 0;        // a slow pitch wander of up to this many cents
    double vibratoHz = 5.6;
};

// One take of the song's melody: mono, `frames` samples at `rate`, peak near 1.
std::vector<double> singTake(const RecordSong& song, const Take& take, double rate, std::size_t frames);
