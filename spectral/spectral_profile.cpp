/*
 * Defines the constant record that joins zolt-spectral's version and option text to its codec,
 * programCodec.
 */
#include "spectral/spectral_profile.h"

#include "kernels/program_codec.h"

namespace {

const char* const noUsageLines[] = {nullptr};

}  // namespace

const EditionProfile spectralProfile = {
    "1.0.0 Beta 5",
    "\nOptions: <lowpass> <highpass>\n",
    noUsageLines,
    2,
    false,
    nullptr,
    programCodec,
};
