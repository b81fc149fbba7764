/*
 * Turns one instrument part into the bytes of a single-track MIDI file and writes them in one go.
 * Set-up messages and notes are first gathered as events at absolute ticks, then sorted, and only
 * then written as differences from the event before. The track is built apart from the file header
 * because its length has to precede it.
 */
#include "bench/quality/midi_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int ticksPerQuarter = 480;

struct Event {
    long tick = 0;
    int order = 0;  // at one tick: set-up first, then note-offs, then note-ons
    std::vector<unsigned char> bytes;
};

// Splits the value into groups of seven bits, lowest first, and writes them highest first with the
// top bit set on all but the last. 960 becomes 0x87 0x40; 0 still gives one byte.
void putVariable(std::vector<unsigned char>& out, unsigned long value)
{
    unsigned char groups[5];
    int count = 0;
    do {
        groups[count++] = (unsigned char)(value & 0x7f);
        value >>= 7;
    } while (value);
    while (count-- > 0) out.push_back((unsigned char)(groups[count] | (count ? 0x80 : 0)));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((unsigned char)(v >> shift));
}

long ticks(double beats) { return std::lround(beats * ticksPerQuarter); }

}  // namespace

bool writeMidiFile(const std::string& name, const MidiPart& part, double beatsPerMinute)
{
    const unsigned char channel = (unsigned char)(part.channel & 15);
    // Microseconds a quarter note, sent as three bytes: 100 beats a minute give 600000, or 09 27
    // C0.
    const auto tempo = std::uint32_t(std::lround(60e6 / beatsPerMinute));
    std::vector<Event> events;
    events.push_back({0, 0, {0xff, 0x51, 3, (unsigned char)(tempo >> 16), (unsigned char)(tempo >> 8), (unsigned char)tempo}});
    if (part.channel != 9) events.push_back({0, 0, {(unsigned char)(0xc0 | channel), (unsigned char)part.program}});
    events.push_back({0, 0, {(unsigned char)(0xb0 | channel), 7, (unsigned char)part.volume}});
    events.push_back({0, 0, {(unsigned char)(0xb0 | channel), 10, (unsigned char)part.pan}});
    for (const MidiNote& n : part.notes) {
        // Both ends are rounded from absolute beats, so rounding errors do not add up along the
        // song.
        const long on = ticks(n.beat), off = ticks(n.beat + n.length);
        events.push_back({on, 2, {(unsigned char)(0x90 | channel), (unsigned char)n.key, (unsigned char)n.velocity}});
        events.push_back({off, 1, {(unsigned char)(0x80 | channel), (unsigned char)n.key, 0}});
    }
    // Note-offs go before note-ons at the same tick, or a key struck again just as it ends would
    // be silenced at once. The sort is stable, so set-up messages keep the order they were added
    // in.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<unsigned char> track;
    long at = 0;
    for (const Event& e : events) {
        putVariable(track, (unsigned long)(e.tick - at));
        at = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    // Two beats of nothing after the last note, so that every release is rendered.
    putVariable(track, 2 * ticksPerQuarter);
    track.insert(track.end(), {0xff, 0x2f, 0});

    std::vector<unsigned char> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                                    (unsigned char)(ticksPerQuarter >> 8), (unsigned char)(ticksPerQuarter & 0xff),
                                    'M', 'T', 'r', 'k'};
    put32(file, std::uint32_t(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}
