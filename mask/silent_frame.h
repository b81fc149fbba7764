#pragma once

// A frame whose input is all zeros has a spectrum of zeros: nothing is removed from it, and the
// only trace it leaves is on the centre test's memory, whose smoothed powers fade by the test's
// pole. The engine skips its transforms and moves the memory on by this instead.

#include "mask/centre_estimate.h"

// The memory after centreEstimates on a spectrum of zeros, without the estimates.
void centreSilentFrame(const CentreTest& test, CentreMemory& memory);
