#include "zolt/frame_aligner.h"

#include <algorithm>

#include "zolt/channel_blocks.h"

namespace {

constexpr std::size_t stereoStageFrames = 4096;

// The ring grows only while the engine's delay is not yet known (its first frames), never
// in steady state.
void reserveFrames(FrameAligner& a, std::size_t count)
{
    unsigned long long oldest = a.pushed;
    for (int s = 0; s < 2; ++s)
        if (a.active[s]) oldest = std::min(oldest, a.taken[s]);
    if (a.pushed - oldest + count <= a.capacity) return;
    // The first size holds a few blocks; the engine's delay decides the rest.
    std::size_t capacity = a.capacity ? a.capacity : std::size_t(1) << 12;
    while (a.pushed - oldest + count > capacity) capacity *= 2;
    std::vector<double> grown(capacity * std::size_t(a.channels));
    const std::size_t c = std::size_t(a.channels);
    for (unsigned long long n = oldest; n < a.pushed; ++n)
        std::copy_n(&a.ring[(n & (a.capacity - 1)) * c], c, &grown[(n & (capacity - 1)) * c]);
    a.ring.swap(grown);
    a.capacity = capacity;
}

void flushStage(FrameAligner& a, int stream, std::size_t frames)
{
    if (frames == 0) return;
    OutputFile* to = stream == 0 ? a.karaoke : a.vocals;
    writeOutputFrames(*to, a.staged[stream].data(), frames);
}

void writeStream(FrameAligner& a, int stream, const double* frames, std::size_t count)
{
    if (!a.keepsInput) {
        // The engine's frames are the output as they stand: only the tail beyond the input goes.
        unsigned long long left = a.pushed - a.taken[stream];
        std::size_t n = count < left ? count : std::size_t(left);
        a.taken[stream] += n;
        OutputFile* to = stream == 0 ? a.karaoke : a.vocals;
        if (to && n) writeOutputFrames(*to, frames, n);
        return;
    }
    const std::size_t c = std::size_t(a.channels);
    const bool karaoke = stream == 0 && a.karaoke;
    const bool difference = stream == 0 && a.stemByDifference && a.vocals;
    const bool ownStem = stream == 1 && a.vocals;
    double* k = a.staged[0].data();
    double* v = a.staged[1].data();
    std::size_t staged = 0;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned long long n = a.taken[stream];
        if (n >= a.pushed) break;
        ++a.taken[stream];
        const double* in = &a.ring[(n & (a.capacity - 1)) * c];
        const double outLeft = frames[2 * i], outRight = frames[2 * i + 1];
        if (karaoke) {
            double* f = k + staged * c;
            std::copy_n(in, c, f);
            f[a.left] = outLeft;
            f[a.right] = outRight;
            if (a.centre >= 0) f[a.centre] = in[a.centre] * a.centreKeep;
        }
        if (difference || ownStem) {
            double* f = v + staged * c;
            std::fill_n(f, c, 0.0);
            f[a.left] = difference ? in[a.left] - outLeft : outLeft;
            f[a.right] = difference ? in[a.right] - outRight : outRight;
            if (a.centre >= 0) f[a.centre] = in[a.centre] - in[a.centre] * a.centreKeep;
        }
        if (++staged == a.stageFrames) {
            if (karaoke) flushStage(a, 0, staged);
            if (difference || ownStem) flushStage(a, 1, staged);
            staged = 0;
        }
    }
    if (karaoke) flushStage(a, 0, staged);
    if (difference || ownStem) flushStage(a, 1, staged);
}

void writeStream0(void* context, const double* frames, std::size_t count)
{
    writeStream(*static_cast<FrameAligner*>(context), 0, frames, count);
}

void writeStream1(void* context, const double* frames, std::size_t count)
{
    writeStream(*static_cast<FrameAligner*>(context), 1, frames, count);
}

void noBlock(void*) {}

}  // namespace

void setUpAligner(FrameAligner& a, int channels, int left, int right, OutputFile* karaoke,
                  OutputFile* vocals, bool stemByDifference)
{
    a.channels = channels;
    a.left = left;
    a.right = right;
    a.karaoke = karaoke;
    a.vocals = vocals;
    a.stemByDifference = stemByDifference;
    a.active[0] = stemByDifference || karaoke;
    a.active[1] = !stemByDifference && vocals;
    a.keepsInput = channels != 2 || (stemByDifference && vocals);
    a.pushed = 0;
    a.taken[0] = a.taken[1] = 0;
    a.capacity = 0;
    a.centre = -1;
    a.centreKeep = 1;
    a.ring.clear();
    a.stageFrames = blockFrames(stereoStageFrames, channels);
    for (auto& s : a.staged) s.assign(a.stageFrames * std::size_t(channels), 0.0);
}

void setAlignerCentre(FrameAligner& a, int centre, double strength)
{
    a.centre = centre < a.channels ? centre : -1;
    a.centreKeep = 1 - strength;
}

void pushInputFrames(FrameAligner& a, const double* frames, std::size_t count)
{
    if (!a.keepsInput) {
        a.pushed += count;
        return;
    }
    reserveFrames(a, count);
    const std::size_t c = std::size_t(a.channels);
    for (std::size_t i = 0; i < count; ++i, ++a.pushed)
        std::copy_n(frames + i * c, c, &a.ring[(a.pushed & (a.capacity - 1)) * c]);
}

FrameSink alignerSink(FrameAligner& a, int stream)
{
    FrameSink sink;
    sink.context = &a;
    sink.writeFrames = stream == 0 ? writeStream0 : writeStream1;
    sink.blockComplete = noBlock;
    return sink;
}
