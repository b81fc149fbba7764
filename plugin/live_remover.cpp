#include "plugin/live_remover.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mask/mask_engine.h"

namespace {

// Frames converted and handed to the engine at a time; a host block of any size is taken in
// pieces of at most this many.
constexpr std::size_t pieceFrames = 1024;
// The crossfade between the karaoke output and the centre.
constexpr double fadeSeconds = 0.02;

// A stream of the engine's output frames (left, right pairs) waiting for their place in a
// block: ahead of the reader by the stream's delay.
struct FrameRing {
    float* pairs = nullptr;
    std::size_t mask = 0;  // frames - 1, a power of two
    std::size_t write = 0, read = 0;
};

void ringWrite(void* context, const double* frames, std::size_t count)
{
    FrameRing& r = *static_cast<FrameRing*>(context);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 * ((r.write + i) & r.mask);
        r.pairs[at] = float(frames[2 * i]);
        r.pairs[at + 1] = float(frames[2 * i + 1]);
    }
    r.write += count;
}

}  // namespace

struct LiveRemover {
    std::uint32_t rate = 0;
    std::size_t delay = 0;
    MaskEngine* engine = nullptr;
    FrameRing karaoke, vocals;
    FrameSink karaokeSink, vocalsSink;
    MaskSettings settings;
    float fadeStep = 0;    // of the mix per frame
    float mix = 0;         // 0: karaoke, 1: the centre
    float mixTarget = 0;
    bool fresh = true;     // no frame run since the reset: the first settings hold from the start
    double* piece = nullptr;  // pieceFrames pairs for the engine
    float* block = nullptr;   // one allocation for the rings and the piece
};

namespace {

MaskSettings maskSettingsOf(const LiveSettings& s, std::uint32_t rate)
{
    MaskSettings m;
    // The engine's band lies inside 0 .. rate/2; a host may offer cutoffs beyond it.
    const float top = float(rate) / 2;
    m.lowHz = !(s.lowHz > 0) ? 0 : s.lowHz < top ? s.lowHz : top;
    m.highHz = !(s.highHz > 0) ? 0 : s.highHz < top ? s.highHz : top;
    if (m.lowHz > m.highHz) m.lowHz = m.highHz;
    // Whatever a host sends (a NaN included) becomes a setting the engine takes.
    m.strength = !(s.strength > 0) ? 0 : s.strength > 1 ? 1 : s.strength;
    m.exponent = !(s.exponent > 0.01f) ? 0.01f : s.exponent < 16 ? s.exponent : 16;
    m.centreTest = MaskCentreTest(s.centreTest < 0 ? 0 : s.centreTest > 2 ? 2 : s.centreTest);
    // The centre stream is what the karaoke output lacks: karaoke plus centre is the input.
    m.widthDegrees = 45;
    return m;
}

void resetRing(FrameRing& r, std::size_t delay)
{
    std::memset(r.pairs, 0, 2 * (r.mask + 1) * sizeof(float));
    r.read = 0;
    r.write = delay;  // the delay's frames of silence stand before the first output
}

}  // namespace

LiveRemover* createLiveRemover(double sampleRate, bool lowLatency)
{
    if (!(sampleRate >= 1 && sampleRate <= 4e6)) return nullptr;
    LiveRemover* r = new (std::nothrow) LiveRemover;
    if (!r) return nullptr;
    r->rate = std::uint32_t(std::lround(sampleRate));
    r->settings = maskSettingsOf(LiveSettings{}, r->rate);
    r->settings.frameLength = lowLatency ? maskLowLatencyFrameLength(r->rate) : maskFrameLength(r->rate);
    r->karaokeSink = FrameSink{&r->karaoke, ringWrite, nullptr};
    r->vocalsSink = FrameSink{&r->vocals, ringWrite, nullptr};
    r->engine = createMaskEngine(r->rate, r->settings, &r->karaokeSink, &r->vocalsSink);
    if (!r->engine) {
        delete r;
        return nullptr;
    }
    r->delay = maskStreamDelay(*r->engine);
    // Ahead of the reader: the delay, plus at most one piece consumed and not yet read.
    std::size_t frames = 1;
    while (frames < r->delay + pieceFrames) frames *= 2;
    r->block = static_cast<float*>(std::malloc((4 * frames) * sizeof(float) + 2 * pieceFrames * sizeof(double)));
    if (!r->block) {
        destroyLiveRemover(r);
        return nullptr;
    }
    r->karaoke.pairs = r->block;
    r->vocals.pairs = r->block + 2 * frames;
    r->karaoke.mask = r->vocals.mask = frames - 1;
    r->piece = reinterpret_cast<double*>(r->block + 4 * frames);
    r->fadeStep = float(1 / (fadeSeconds * double(r->rate)));
    liveReset(*r);
    return r;
}

void destroyLiveRemover(LiveRemover* r)
{
    if (!r) return;
    destroyMaskEngine(r->engine);
    std::free(r->block);
    delete r;
}

void liveReset(LiveRemover& r)
{
    maskReset(*r.engine);
    resetRing(r.karaoke, r.delay);
    resetRing(r.vocals, r.delay);
    r.fresh = true;
}

std::size_t liveLatency(const LiveRemover& r) { return r.delay; }

void liveChangeSettings(LiveRemover& r, const LiveSettings& s)
{
    MaskSettings m = maskSettingsOf(s, r.rate);
    m.frameLength = r.settings.frameLength;
    if (m.lowHz != r.settings.lowHz || m.highHz != r.settings.highHz || m.strength != r.settings.strength ||
        m.exponent != r.settings.exponent || m.centreTest != r.settings.centreTest) {
        if (maskChangeSettings(*r.engine, r.rate, m)) r.settings = m;
    }
    r.mixTarget = s.vocals ? 1.0f : 0.0f;
    if (r.fresh) r.mix = r.mixTarget;
}

void liveRun(LiveRemover& r, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::size_t frames)
{
    if (frames > 0) r.fresh = false;
    while (frames > 0) {
        const std::size_t n = frames < pieceFrames ? frames : pieceFrames;
        for (std::size_t i = 0; i < n; ++i) {
            r.piece[2 * i] = inLeft[i];
            r.piece[2 * i + 1] = inRight[i];
        }
        maskConsume(*r.engine, r.piece, n);
        // The engine has handed over at least up to the frame a delay behind the newest.
        const float* k = r.karaoke.pairs;
        const float* v = r.vocals.pairs;
        const std::size_t mask = r.karaoke.mask;
        std::size_t at = r.karaoke.read;
        if (r.mix == r.mixTarget) {
            const float* from = r.mix == 0 ? k : v;
            for (std::size_t i = 0; i < n; ++i, ++at) {
                outLeft[i] = from[2 * (at & mask)];
                outRight[i] = from[2 * (at & mask) + 1];
            }
        } else {
            float mix = r.mix;
            const float step = r.mixTarget > mix ? r.fadeStep : -r.fadeStep;
            for (std::size_t i = 0; i < n; ++i, ++at) {
                mix += step;
                if ((step > 0 && mix > r.mixTarget) || (step < 0 && mix < r.mixTarget)) mix = r.mixTarget;
                const std::size_t p = 2 * (at & mask);
                outLeft[i] = k[p] + mix * (v[p] - k[p]);
                outRight[i] = k[p + 1] + mix * (v[p + 1] - k[p + 1]);
            }
            r.mix = mix;
        }
        r.karaoke.read = r.vocals.read = at;
        inLeft += n;
        inRight += n;
        outLeft += n;
        outRight += n;
        frames -= n;
    }
}
