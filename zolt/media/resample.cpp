/*
 * Wraps a libsoxr stream converter for interleaved doubles: startResampler creates it,
 * resampleFrames is called repeatedly, and endResampler frees it.
 */
#include "zolt/media/resample.h"

#include <soxr.h>

struct Resampler {
    soxr_t soxr = nullptr;
};

Resampler* startResampler(int channels, int fromRate, int toRate, std::string& error)
{
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t status = nullptr;
    soxr_t s = soxr_create(double(fromRate), double(toRate), unsigned(channels), &status, &io, &quality, nullptr);
    // A message from libsoxr counts as failure even when an object came back, which is then
    // deleted.
    if (s == nullptr || status != nullptr) {
        error = std::string("cannot resample: ") + (status ? status : "out of memory");
        if (s) soxr_delete(s);
        return nullptr;
    }
    return new Resampler{s};
}

std::size_t resampleFrames(Resampler* r, const double* in, std::size_t count, double* out, std::size_t capacity,
                           std::size_t& consumed)
{
    std::size_t done = 0, made = 0;
    // A null input tells libsoxr that the input has ended, so it gives out what its filter still
    // holds.
    soxr_process(r->soxr, in, in ? count : 0, &done, out, capacity, &made);
    consumed = in ? done : 0;
    return made;
}

void endResampler(Resampler* r)
{
    if (r == nullptr) return;
    soxr_delete(r->soxr);
    delete r;
}
