/*
 * Runs the spectral engine through runDriver, whose result becomes the exit status.
 */
#include "core/run_driver.h"
#include "spectral/spectral_engine.h"
#include "spectral/spectral_profile.h"

int main(int argc, char** argv) { return runDriver(argc, argv, spectralProfile, spectralEngine); }
