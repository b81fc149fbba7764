/*
 * Gathers the edition's texts, settings printer and codec into one constant record, through whose
 * pointer the file-local printer is reached.
 */
#include "classic/classic_profile.h"

#include <cstdio>

#include "kernels/program_codec.h"

namespace {

// The null entry marks the end, so new lines go before it.
const char* const classicUsageLines[] = {
    "<invert>: Invert right channel to make it mono, 0=off 1=on\n",
    "<pan>: Pan for Vocal Track: 0=center -100=left 100=right\n",
    "<gain>: Gain (in dB) for output file\n",
    nullptr,
};

void printClassicSettings(const RunSettings& settings)
{
    std::printf("(i)Invert: ");
    // Only exactly 1 prints On; any other value prints Off.
    std::printf(settings.invert == 1 ? "On" : "Off");
    std::printf(" Vocal Pan: ");
    std::printf("%.1f", double(settings.pan));
    std::printf(" Gain: %.1f dB\n", double(settings.gain));
}

}  // namespace

const EditionProfile classicProfile = {
    "1.0.0 Classic",
    "\nOptions: <lowpass> <highpass> <invert> <pan> <gain>\n",
    classicUsageLines,
    5,
    true,
    printClassicSettings,
    programCodec,
};
