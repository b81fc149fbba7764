#pragma once

#include "core/remover_engine.h"

// The frequency-domain remover: analysis frames of 32768 sample frames advancing by 8192,
// the common part of both channels estimated per bin, overlap-added into one centre signal
// and taken out of both channels between the two cutoffs.
extern const RemoverEngine spectralEngine;
