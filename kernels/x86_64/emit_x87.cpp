/*
 * Hands an emit run by address to a hand-written assembly loop, after checking at compile time the
 * layout that loop relies on.
 */
#include "kernels/x86_64/emit_x87.h"

#include <cstddef>

// The assembly addresses members by fixed byte offsets, so moving or resizing one means changing
// both sides.
static_assert(offsetof(EmitRun, pair) == 0 && sizeof(SectionPair) == 96);
static_assert(offsetof(EmitRun, left) == 96 && offsetof(EmitRun, right) == 104 &&
              offsetof(EmitRun, commonFront) == 112 && offsetof(EmitRun, commonBack) == 120 &&
              offsetof(EmitRun, acc) == 128 && offsetof(EmitRun, centre) == 136 && offsetof(EmitRun, bands) == 144 &&
              offsetof(EmitRun, out) == 152);
static_assert(emitHop == 8192, "kernels/x86_64/emit_x87.S has the hop's byte offsets written in");

// The loop itself is in kernels/x86_64/emit_x87.S.
extern "C" void zoltEmitRun(const EmitRun* run, std::size_t count);

void emitRunX87(const EmitRun& run, std::size_t count) { zoltEmitRun(&run, count); }
