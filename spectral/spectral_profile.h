#pragma once

#include "core/remover_engine.h"

// The front-end record of zolt-spectral: its version, usage lines and the two cutoffs as its
// only numeric options; the engine patches the sizes itself after each block.
extern const EditionProfile spectralProfile;
