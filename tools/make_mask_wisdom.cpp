// Writes the fixed FFTW wisdom of the mask engine (mask/fftw_wisdom.inc): the best plans
// FFTW_PATIENT finds on this machine for the engine's transforms (out-of-place complex, both
// directions, the frame lengths of 22.05 to 192 kHz). The engine plans from this wisdom only
// and falls back to FFTW_ESTIMATE where it does not apply (another processor or FFTW), so its
// plans never depend on timings taken during a run.
// Usage: zolt-mask-wisdom > mask/fftw_wisdom.inc
#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main()
{
    for (int n = 8192; n <= 65536; n *= 2) {
        fftwf_complex* in = fftwf_alloc_complex(std::size_t(n));
        fftwf_complex* out = fftwf_alloc_complex(std::size_t(n));
        for (int sign : {FFTW_FORWARD, FFTW_BACKWARD}) {
            fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, sign, FFTW_PATIENT);
            if (!plan) return 1;
            fftwf_destroy_plan(plan);
        }
        fftwf_free(in);
        fftwf_free(out);
    }
    char* wisdom = fftwf_export_wisdom_to_string();
    if (!wisdom) return 1;
    std::printf("// Made by tools/make_mask_wisdom.cpp (zolt-mask-wisdom); see mask/fftw_planner.cpp.\n");
    std::printf("R\"wisdom(%s)wisdom\"\n", wisdom);
    std::free(wisdom);
    return 0;
}
