#pragma once

#include <cstdint>

#include "core/frame_sink.h"
#include "core/sample_codec.h"
#include "core/sample_stream.h"
#include "core/wave_container.h"

// The two programs' sink: each block of frames converted in the output's encoding into the
// output stream, and the header's sizes patched when a block completes.
struct WaveSink {
    OutputStream* output = nullptr;
    SampleEncoding encoding = SampleEncoding::none;
    std::uint32_t blockAlign = 0;
    // Bytes of the frames handed over, modulo 2^32 like the size fields that claim them.
    std::uint32_t bytesWritten = 0;
    // The 16 and 24-bit encoders: encodeSamples or forms with their bits.
    void (*encodePcm16)(const double* values, std::size_t count, unsigned char* bytes) = nullptr;
    void (*encodePcm24)(const double* values, std::size_t count, unsigned char* bytes) = nullptr;
};

// Sets up sink for output in format and returns the FrameSink that feeds it. The members of
// codec that are not null stand in for the plain encoders.
FrameSink attachWaveSink(WaveSink& sink, OutputStream& output, const WaveFormat& format,
                         const BlockCodec& codec = {});
