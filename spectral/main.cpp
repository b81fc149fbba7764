#include "core/run_driver.h"
#include "spectral/spectral_engine.h"

namespace {

const char* const noUsageLines[] = {nullptr};

const EditionProfile spectralProfile = {
    "1.0.0 Beta 5",
    "\nOptions: <lowpass> <highpass>\n",
    noUsageLines,
    2,
    false,
};

}  // namespace

int main(int argc, char** argv) { return runDriver(argc, argv, spectralProfile, spectralEngine); }
