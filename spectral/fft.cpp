#include "spectral/fft.h"

#include "core/extended.h"

#include <cmath>

// Reference form. Every expression between two stores is evaluated in the extended type (see
// core/extended.h) in the order written and rounded once to float where it is stored; the
// casts are what force that width on x86-64, where float arithmetic would otherwise run in SSE.
void fftInPlacePlain(float* x, int n, int sign)
{
    int m = int(std::log(double(n)) / std::log(2.0) + 0.5);

    // Bit reversal, the reversed index built one bit at a time from the low end of p.
    for (int p = 1; p < n - 1; ++p) {
        int q = 0;
        int rest = p;
        for (int bit = 0; bit < m; ++bit) {
            q = (q << 1) | (rest & 1);
            rest >>= 1;
        }
        if (p < q) {
            float re = x[2 * p];
            float im = x[2 * p + 1];
            x[2 * p] = x[2 * q];
            x[2 * p + 1] = x[2 * q + 1];
            x[2 * q] = re;
            x[2 * q + 1] = im;
        }
    }

    for (int L = 1; L < n; L *= 2) {
        // theta is rounded to float before its cosine and sine are taken: for L = 2 this makes
        // cs = -4.3711388e-8, not 0.
        float theta = float((Extended)3.141592653589 / L);
        float cs = float(std::cos(double(theta)));
        float sn = float(sign * (Extended)std::sin(double(theta)));
        float wr = 1;
        float wi = 0;
        for (int t = 0; t < L; ++t) {
            for (int b = 0; b < n; b += 2 * L) {
                int u = b + t;
                int v = u + L;
                float tr = float((Extended)wr * x[2 * v] - (Extended)wi * x[2 * v + 1]);
                float ti = float((Extended)wi * x[2 * v] + (Extended)wr * x[2 * v + 1]);
                x[2 * v] = float((Extended)x[2 * u] - tr);
                x[2 * v + 1] = float((Extended)x[2 * u + 1] - ti);
                x[2 * u] = float((Extended)x[2 * u] + tr);
                x[2 * u + 1] = float((Extended)x[2 * u + 1] + ti);
            }
            // Both parts from the twiddle before the advance; the running twiddle is a float,
            // so its magnitude drifts with the rotation's (about 1 + 1.4e-8 per step at
            // L = 8192).
            float nextWr = float((Extended)wr * cs - (Extended)wi * sn);
            float nextWi = float((Extended)wr * sn + (Extended)wi * cs);
            wr = nextWr;
            wi = nextWi;
        }
    }
}
