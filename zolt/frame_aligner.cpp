/*
 * Matches an engine's delayed output with the input frames it belongs to and writes the karaoke
 * and vocals files. pushInputFrames counts the input and, where it is needed again, keeps it in a
 * ring; the engine's sinks call writeStream, which takes the frames back in the same order and
 * builds whole output frames. pushed and taken are running totals, and their difference is what a
 * stream has still to receive. Setup comes first, then the centre, then the second reader, all
 * before the first push; each block is pushed before the engine consumes it.
 */
#include "zolt/frame_aligner.h"

#include <algorithm>

#include "zolt/channel_blocks.h"

namespace {

constexpr std::size_t stereoStageFrames = 4096;

// The ring grows only while the engine's delay is not yet known (its first frames), never
// in steady state.
void reserveFrames(FrameAligner& a, std::size_t count)
{
    // A frame may be overwritten only when every active stream has taken it, so the slower stream
    // decides. An inactive one is left out, as its count stays at 0 and would hold the whole
    // input.
    unsigned long long oldest = a.pushed;
    for (int s = 0; s < 2; ++s)
        if (a.active[s]) oldest = std::min(oldest, a.taken[s]);
    if (a.pushed - oldest + count <= a.capacity) return;
    // The first size holds a few blocks; the engine's delay decides the rest.
    std::size_t capacity = a.capacity ? a.capacity : std::size_t(1) << 12;
    while (a.pushed - oldest + count > capacity) capacity *= 2;
    // The capacity stays a power of two, so a mask gives the slot. Growing changes the mask, so
    // each frame is placed anew: frame 5000 moves from slot 904 of 4096 to slot 5000 of 8192.
    const std::size_t c = std::size_t(a.ringChannels);
    std::vector<double> grown(capacity * c);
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

// The input frames of the next count output frames of the karaoke stream, from the second
// reader.
const double* readCopiedBlock(FrameAligner& a, std::size_t count)
{
    const std::size_t c = std::size_t(a.channels);
    // After one short read the reader is not called again. The missing frames become silence so
    // that the run can end normally, and runFile then refuses the result because of copiedShort.
    long got = a.copiedShort ? 0 : a.readCopied(a.copiedContext, a.copied.data(), count);
    if (got < long(count)) {
        a.copiedShort = true;
        std::fill(a.copied.begin() + long(std::max(got, 0L)) * long(c), a.copied.begin() + long(count * c), 0.0);
    }
    return a.copied.data();
}

void writeStream(FrameAligner& a, int stream, const double* frames, std::size_t count)
{
    if (!a.keepsInput) {
        // The engine's frames are the output as they stand: only the tail beyond the input goes.
        unsigned long long left = a.pushed - a.taken[stream];
        // With 10000 frames pushed, 9000 taken and 4096 handed over, 1000 are written and 3096
        // dropped, so an output never grows longer than its input.
        std::size_t n = count < left ? count : std::size_t(left);
        a.taken[stream] += n;
        OutputFile* to = stream == 0 ? a.karaoke : a.vocals;
        if (to && n) writeOutputFrames(*to, frames, n);
        return;
    }
    const std::size_t c = std::size_t(a.channels), rc = std::size_t(a.ringChannels);
    const bool karaoke = stream == 0 && a.karaoke;
    const bool difference = stream == 0 && a.stemByDifference && a.vocals;
    const bool ownStem = stream == 1 && a.vocals;
    // Where the pair (and a surround centre) sit in a ring frame.
    const std::size_t ringLeft = rc == c ? std::size_t(a.left) : 0, ringRight = rc == c ? std::size_t(a.right) : 1;
    const std::size_t ringCentre = rc == c ? std::size_t(a.centre) : 2;
    double* k = a.staged[0].data();
    double* v = a.staged[1].data();
    for (std::size_t i = 0; i < count;) {
        std::size_t n = std::min(count - i, a.stageFrames);
        // Limits the block to frames really in the ring; at zero the rest of the engine's output
        // is tail and is dropped.
        const unsigned long long waiting = a.pushed - a.taken[stream];
        if (waiting < n) n = std::size_t(waiting);
        if (n == 0) break;
        const double* copied = karaoke && a.readCopied ? readCopiedBlock(a, n) : nullptr;
        for (std::size_t j = 0; j < n; ++j, ++i) {
            const double* in = &a.ring[(a.taken[stream]++ & (a.capacity - 1)) * rc];
            const double outLeft = frames[2 * i], outRight = frames[2 * i + 1];
            if (karaoke) {
                double* f = k + j * c;
                const double* whole = copied ? copied + j * c : in;
                std::copy_n(whole, c, f);
                f[a.left] = outLeft;
                f[a.right] = outRight;
                // The centre is shared out between the outputs: with a strength of 0.75 centreKeep
                // is 0.25, so a sample of 0.8 leaves 0.2 here and puts 0.6 in the vocals.
                if (a.centre >= 0) f[a.centre] = whole[a.centre] * a.centreKeep;
            }
            if (difference || ownStem) {
                double* f = v + j * c;
                std::fill_n(f, c, 0.0);
                f[a.left] = difference ? in[ringLeft] - outLeft : outLeft;
                f[a.right] = difference ? in[ringRight] - outRight : outRight;
                if (a.centre >= 0) f[a.centre] = in[ringCentre] - in[ringCentre] * a.centreKeep;
            }
        }
        if (karaoke) flushStage(a, 0, n);
        if (difference || ownStem) flushStage(a, 1, n);
    }
}

void writeStream0(void* context, const double* frames, std::size_t count)
{
    writeStream(*static_cast<FrameAligner*>(context), 0, frames, count);
}

void writeStream1(void* context, const double* frames, std::size_t count)
{
    writeStream(*static_cast<FrameAligner*>(context), 1, frames, count);
}

// writeStream has passed its frames on before it returns, so the end of a block leaves nothing to
// do.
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
    // Stream 0 is active even without a karaoke output when the stem is a difference, since the
    // vocals are then made from it. Plain stereo needs the input again only for that difference;
    // otherwise counting it is enough.
    a.active[0] = stemByDifference || karaoke;
    a.active[1] = !stemByDifference && vocals;
    a.keepsInput = channels != 2 || (stemByDifference && vocals);
    a.pushed = 0;
    a.taken[0] = a.taken[1] = 0;
    a.capacity = 0;
    a.centre = -1;
    a.centreKeep = 1;
    a.ring.clear();
    // Without a karaoke output only the pair is ever read back.
    a.ringChannels = karaoke ? channels : 2;
    a.readCopied = nullptr;
    a.copiedContext = nullptr;
    a.copiedShort = false;
    a.copied.clear();
    a.stageFrames = blockFrames(stereoStageFrames, channels);
    for (auto& s : a.staged) s.assign(a.stageFrames * std::size_t(channels), 0.0);
}

void setAlignerCentre(FrameAligner& a, int centre, double strength)
{
    a.centre = centre < a.channels ? centre : -1;
    a.centreKeep = 1 - strength;
    // A ring that holds only the pair keeps the centre beside it, for the vocals.
    if (a.centre >= 0 && a.ringChannels == 2 && a.channels > 2) a.ringChannels = 3;
}

void pushInputFrames(FrameAligner& a, const double* frames, std::size_t count)
{
    if (!a.keepsInput) {
        a.pushed += count;
        return;
    }
    reserveFrames(a, count);
    const std::size_t c = std::size_t(a.channels);
    // A ring as wide as the input keeps the input's channel order; a narrower one holds left,
    // right and perhaps centre. writeStream makes the same comparison to find them.
    if (a.ringChannels == a.channels) {
        for (std::size_t i = 0; i < count; ++i, ++a.pushed)
            std::copy_n(frames + i * c, c, &a.ring[(a.pushed & (a.capacity - 1)) * c]);
        return;
    }
    const std::size_t rc = std::size_t(a.ringChannels);
    for (std::size_t i = 0; i < count; ++i, ++a.pushed) {
        double* f = &a.ring[(a.pushed & (a.capacity - 1)) * rc];
        f[0] = frames[i * c + std::size_t(a.left)];
        f[1] = frames[i * c + std::size_t(a.right)];
        if (rc == 3) f[2] = frames[i * c + std::size_t(a.centre)];
    }
}

void copyFromSecondReader(FrameAligner& a, long (*readCopied)(void*, double*, std::size_t), void* context)
{
    if (!a.keepsInput || a.channels == 2) return;
    a.readCopied = readCopied;
    a.copiedContext = context;
    // Narrows the ring, so it must happen while the ring is still empty: frames already stored
    // would be read back with the wrong width.
    a.ringChannels = a.centre >= 0 ? 3 : 2;
    a.copied.assign(a.stageFrames * std::size_t(a.channels), 0.0);
}

FrameSink alignerSink(FrameAligner& a, int stream)
{
    FrameSink sink;
    sink.context = &a;
    sink.writeFrames = stream == 0 ? writeStream0 : writeStream1;
    sink.blockComplete = noBlock;
    return sink;
}
