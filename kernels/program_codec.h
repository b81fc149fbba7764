#pragma once

// The block conversions both programs hand their front end (the input's decoding and the
// sink's encoding): the fastest exact forms of kernels/dispatch.h.

#include "core/sample_codec.h"
#include "kernels/dispatch.h"

inline constexpr BlockCodec programCodec = {encodePcm16, encodePcm24, decodePcm24, decodePcm16};
