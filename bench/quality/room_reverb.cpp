/*
 * Convolves a mono signal with two synthetic impulse responses, one per channel, and returns only
 * the wet stereo tail. Each response is seeded noise under an exponential decay, scaled to unit
 * energy, so the gain applied after the convolution sets the loudness. The result keeps the
 * input's length, so whatever rings on past its end is cut.
 */
#include "bench/quality/room_reverb.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace {

std::vector<double> impulseResponse(double rate, double rt60, double preDelay, std::uint32_t seed)
{
    const std::size_t length = std::size_t((preDelay + rt60) * rate);
    std::vector<double> h(length, 0.0);
    std::uint32_t state = seed * 747796405u + 2891336453u;
    double low = 0;
    double energy = 0;
    for (std::size_t i = std::size_t(preDelay * rate); i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(state >> 8) / 8388608.0 - 1;
        const double t = double(i) / rate - preDelay;
        // A one-pole lowpass that closes as the tail goes on: the highs die first.
        const double pole = 0.15 + 0.6 * std::min(1.0, t / rt60);
        low = pole * low + (1 - pole) * noise;
        // e^-6.9 is about 0.001, so the amplitude is down by 60 dB when t reaches rt60.
        h[i] = low * std::exp(-6.9 * t / rt60);
        energy += h[i] * h[i];
    }
    for (double& v : h) v /= std::sqrt(energy);
    return h;
}

std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& h)
{
    // The full convolution has x.size() + h.size() - 1 samples; a shorter transform would wrap its
    // end onto the start.
    std::size_t m = 1;
    while (m < x.size() + h.size()) m *= 2;
    double* time = fftw_alloc_real(m);
    fftw_complex* a = fftw_alloc_complex(m / 2 + 1);
    fftw_complex* b = fftw_alloc_complex(m / 2 + 1);
    fftw_plan forwardA = fftw_plan_dft_r2c_1d(int(m), time, a, FFTW_ESTIMATE);
    fftw_plan forwardB = fftw_plan_dft_r2c_1d(int(m), time, b, FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(int(m), a, time, FFTW_ESTIMATE);
    for (std::size_t i = 0; i < m; ++i) time[i] = i < x.size() ? x[i] : 0.0;
    fftw_execute(forwardA);
    // Both forward plans read this buffer, so x must be transformed into a before h overwrites it.
    for (std::size_t i = 0; i < m; ++i) time[i] = i < h.size() ? h[i] : 0.0;
    fftw_execute(forwardB);
    for (std::size_t k = 0; k <= m / 2; ++k) {
        const double re = a[k][0] * b[k][0] - a[k][1] * b[k][1], im = a[k][0] * b[k][1] + a[k][1] * b[k][0];
        // FFTW's inverse is unnormalised: a round trip multiplies by m.
        a[k][0] = re / double(m);
        a[k][1] = im / double(m);
    }
    fftw_execute(inverse);
    std::vector<double> y(time, time + x.size());
    fftw_destroy_plan(forwardA);
    fftw_destroy_plan(forwardB);
    fftw_destroy_plan(inverse);
    fftw_free(time);
    fftw_free(a);
    fftw_free(b);
    return y;
}

}  // namespace

StereoSignal reverbTail(const std::vector<double>& input, double rate, double rt60Seconds, double preDelaySeconds,
                        double energyRatio, std::uint32_t seed)
{
    StereoSignal out;
    // Energy goes with the square of amplitude: a ratio of 0.25 scales the samples by 0.5.
    const double scale = std::sqrt(energyRatio);
    out.left = convolve(input, impulseResponse(rate, rt60Seconds, preDelaySeconds, 2 * seed + 1));
    out.right = convolve(input, impulseResponse(rate, rt60Seconds, preDelaySeconds, 2 * seed + 2));
    for (double& v : out.left) v *= scale;
    for (double& v : out.right) v *= scale;
    return out;
}
