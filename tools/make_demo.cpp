// Writes a short stereo demo song: a centred "voice" (a sung tone with harmonics and
// vibrato, identical in both channels), a bass line below the low cutoff, a hi-hat hiss above
// the high cutoff, and two instruments panned to the sides; optionally the voice alone (the
// same in both channels, quantised the same way) for measuring how much of it a remover takes
// out. Usage: zolt-demo-maker [--seconds N] OUT.wav [VOICE.wav] (12 s by default). Existing files are
// never overwritten.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int rate = 44100;
int seconds = 12;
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

// Creates name only when nothing of that name exists yet, and writes the 44-byte header of a
// 16-bit stereo file of the given length.
std::FILE* createWave(const char* name, std::uint32_t frames)
{
    std::FILE* out = std::fopen(name, "wbx");
    if (!out) {
        std::fprintf(stderr, "zolt-demo-maker: cannot create %s (it may exist already)\n", name);
        return nullptr;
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
    return out;
}

void putFrame(std::FILE* out, double left, double right)
{
    unsigned char frame[4];
    put16(frame, std::uint16_t(toPcm(left)));
    put16(frame + 2, std::uint16_t(toPcm(right)));
    std::fwrite(frame, 1, 4, out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::atoi(argv[2]), argc -= 2, argv += 2;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.wav [VOICE.wav]\n", argc > 0 ? argv[0] : "zolt-demo-maker");
        return 2;
    }
    const std::uint32_t frames = rate * seconds;
    std::FILE* out = createWave(argv[1], frames);
    if (!out) return 1;
    std::FILE* voiceOut = nullptr;
    if (argc == 3) {
        voiceOut = createWave(argv[2], frames);
        if (!voiceOut) {
            std::fclose(out);
            std::remove(argv[1]);
            return 1;
        }
    }

    const double melody[] = {440.0, 493.88, 523.25, 587.33, 659.25, 587.33, 523.25, 493.88};
    std::uint32_t noise = 12345;
    double lastHiss = 0;
    double voicePhase = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        double t = double(n) / rate;
        int note = int(t * 2) % 8;
        double f = melody[note] * (1 + 0.01 * std::sin(2 * pi * 5.5 * t));
        voicePhase += 2 * pi * f / rate;
        double voice = 0;
        for (int h = 1; h <= 8; ++h) voice += std::sin(h * voicePhase) / h;
        voice *= 0.18;
        double bass = 0.25 * std::sin(2 * pi * (note % 2 ? 55.0 : 73.42) * t);
        noise = noise * 1664525u + 1013904223u;
        double hiss = (double(noise >> 8) / 8388608.0 - 1) * 0.04;
        // A first difference tilts the white noise towards the top of the spectrum.
        double hissHigh = hiss - 0.9 * lastHiss;
        lastHiss = hiss;
        double beat = std::exp(-std::fmod(t, 0.25) / 0.012);  // a hi-hat stroke every quarter second
        double guitar = 0.12 * std::sin(2 * pi * 329.63 * t) * (0.6 + 0.4 * std::sin(2 * pi * 0.5 * t));
        double organ = 0.10 * std::sin(2 * pi * 261.63 * t + std::sin(2 * pi * 3 * t));
        double left = voice + bass + beat * hissHigh * 4 + guitar;
        double right = voice + bass + beat * hissHigh * 4 + organ;
        putFrame(out, left, right);
        if (voiceOut) putFrame(voiceOut, voice, voice);
    }
    bool ok = std::fclose(out) == 0;
    if (voiceOut) ok = std::fclose(voiceOut) == 0 && ok;
    return ok ? 0 : 1;
}
