#pragma once

// Splits every bin 1..n-1 of the spectra a and b into the part common to both (written to
// common) and the two residuals (left in a and b). Bin 0 of common becomes (0, 0); bins 0 of
// a and b are not touched. Three distinct buffers of 2n floats each.
// The readable reference form: every value a double, every formula in the extended type. The
// engine runs it through kernels/dispatch.h, which may take a faster path with the same bits.
void separateCommonPlain(float* a, float* b, float* common, int n);

// One bin (a[0], a[1]), (b[0], b[1]) -> (common[0], common[1]) in the reference form.
void separateCommonBinPlain(float* a, float* b, float* common);
