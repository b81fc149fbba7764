#pragma once

#include "core/remover_engine.h"

// The front-end record of zolt-classic: its version, usage lines and five numeric options,
// with the sizes patched at each rise of the progress meter.
extern const EditionProfile classicProfile;
