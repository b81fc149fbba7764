#pragma once

// Whether an input may hold tags or pictures worth TagLib's loading. A WAV or AIFF file keeps
// them in chunks of their own (WAV: the LIST chunk's INFO list and an ID3 chunk; AIFF: an ID3
// chunk), and libsndfile lists the chunks of the file it opened: without one of them there is
// nothing TagLib would find. Every other container may hold tags; a stream's are never read.

#include "zolt/input_file.h"

bool inputMayHoldTags(InputFile& input);
