/*
 * Fills the window in one pass, rounding each angle to double before its cosine.
 */
#include "spectral/analysis_window.h"

#include "core/extended.h"

#include <cmath>

void computeAnalysisWindow(float* window)
{
    // The system's pi, not the full-precision one.
    const double k = 2 * 3.141592653589 / 32768;
    for (int i = 0; i < 32768; ++i) {
        double angle = double(((Extended)i + 0.5) * k);
        // Peaks near 2/65536 = 1/32768; four copies' cosines cancel, leaving 4/65536 = 1/16384.
        window[i] = float((1 - (Extended)std::cos(angle)) / 16384 / 4);
    }
}
