#pragma once

// For the tests that hold the engine's shorter way through a hop (mask/fused_hop.h) to its
// plain passes: the same bits either way.

#include "mask/mask_engine.h"

// Before the first frame; a new engine takes the shorter way.
void maskUsePlainPasses(MaskEngine& engine, bool plain);
