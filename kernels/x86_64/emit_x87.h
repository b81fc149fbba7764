#pragma once

// The spectral emit run (kernels/emit_run.h) in x87 code written by hand. The loop is bound by
// the latency of the sections' recursion; the rest fills the gaps. The sections need the
// designs' form (see kernels/section_pair.h).

#include <cstddef>

#include "kernels/emit_run.h"

// Positions 0 .. count-1 of the run, in order.
void emitRunX87(const EmitRun& run, std::size_t count);
