#pragma once

#include "core/remover_engine.h"

// The time-domain remover: each channel split into low, middle and high band by a low-pass
// and a high-pass section; the two middle bands remixed by a 2x2 matrix and a gain.
extern const RemoverEngine classicEngine;
