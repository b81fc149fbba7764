/*
 * Turns blocks of two-channel double frames into the output's sample bytes and keeps the header's
 * sizes in step. attachWaveSink has to run first: it fills the WaveSink and returns callbacks
 * whose context points at it, so sink and output must outlive the returned FrameSink. writeFrames
 * then counts and encodes each block into the stream's queue, and blockComplete writes the running
 * count into the header.
 */
#include "core/wave_sink.h"

namespace {

template <SampleEncoding E>
void encodeFrames(const WaveSink& s, OutputStream& out, const double* frames, std::size_t count)
{
    constexpr std::size_t frameBytes = 2 * sampleBytes(E);
    if constexpr (frameBytes == 0) {
        (void)s;
        (void)out;
        (void)frames;
        (void)count;
    } else {
        // The stream's queue takes at most its own size at a time.
        constexpr std::size_t piece = streamBufferSize / frameBytes;
        // A 24-bit frame takes 6 bytes, so a piece is at most 65536 / 6 = 10922 frames, or 65532
        // bytes. Larger blocks go round again.
        while (count != 0) {
            std::size_t n = count < piece ? count : piece;
            unsigned char* bytes = outputSpace(out, frameBytes * n);
            if constexpr (E == SampleEncoding::pcm16) s.encodePcm16(frames, 2 * n, bytes);
            else if constexpr (E == SampleEncoding::pcm24) s.encodePcm24(frames, 2 * n, bytes);
            else encodeSamples<E>(frames, 2 * n, bytes);
            // The encoders fill the queue's free space directly, and the bytes count as queued
            // only from here on.
            commitOutput(out, frameBytes * n);
            frames += 2 * n;
            count -= n;
        }
    }
}

void writeFrames(void* context, const double* frames, std::size_t count)
{
    WaveSink& s = *static_cast<WaveSink*>(context);
    s.bytesWritten += std::uint32_t(count) * s.blockAlign;
    // The encoding is chosen once per block, so the loops over samples carry no such test.
    switch (s.encoding) {
    case SampleEncoding::pcm8: encodeFrames<SampleEncoding::pcm8>(s, *s.output, frames, count); break;
    case SampleEncoding::pcm16: encodeFrames<SampleEncoding::pcm16>(s, *s.output, frames, count); break;
    case SampleEncoding::pcm24: encodeFrames<SampleEncoding::pcm24>(s, *s.output, frames, count); break;
    case SampleEncoding::pcm32: encodeFrames<SampleEncoding::pcm32>(s, *s.output, frames, count); break;
    case SampleEncoding::float32: encodeFrames<SampleEncoding::float32>(s, *s.output, frames, count); break;
    case SampleEncoding::none: break;
    }
}

// A complete block is claimed at once, so that a run stopped later still leaves a file whose
// header covers every block written.
void blockComplete(void* context)
{
    WaveSink& s = *static_cast<WaveSink*>(context);
    patchSizes(*s.output, s.bytesWritten);
}

}  // namespace

FrameSink attachWaveSink(WaveSink& sink, OutputStream& output, const WaveFormat& format,
                         const BlockCodec& codec)
{
    // With the plain loop in place of a null member, encodeFrames can call either pointer without
    // testing it.
    sink.encodePcm16 = codec.encodePcm16 ? codec.encodePcm16 : encodeSamples<SampleEncoding::pcm16>;
    sink.encodePcm24 = codec.encodePcm24 ? codec.encodePcm24 : encodeSamples<SampleEncoding::pcm24>;
    sink.output = &output;
    sink.encoding = sampleEncoding(format.bitsPerSample, format.formatTag);
    sink.blockAlign = format.blockAlign;
    sink.bytesWritten = 0;
    FrameSink frames;
    frames.context = &sink;
    frames.writeFrames = writeFrames;
    frames.blockComplete = blockComplete;
    return frames;
}
