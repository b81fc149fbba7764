#include "classic/classic_profile.h"

namespace {

const char* const classicUsageLines[] = {
    "<invert>: Invert right channel to make it mono, 0=off 1=on\n",
    "<pan>: Pan for Vocal Track: 0=center -100=left 100=right\n",
    "<gain>: Gain (in dB) for output file\n",
    nullptr,
};

}  // namespace

const EditionProfile classicProfile = {
    "1.0.0 Classic",
    "\nOptions: <lowpass> <highpass> <invert> <pan> <gain>\n",
    classicUsageLines,
    5,
    true,
};
