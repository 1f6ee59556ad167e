// A VU1 workload like the game's: transform a batch of vertices by a matrix, judge their
// clipping, project them, convert to fixed point, store them after a GIF tag and kick it.
#pragma once

#include <cstdint>

#include "tests/support/vu_asm.h"

namespace gm3::test {

// Data memory: quadwords 0-3 the matrix columns, 10.x the vertex count, 16... the input
// vertices, 512 the GIF tag and 513... the output. Each run adds its clipped-vertex count to vi7.
vuasm::VuProgram transform_and_kick_program();
// Fills VU1-sized data memory with a matrix, `vertices` vertices (at most 400) and the tag.
void transform_and_kick_data(uint8_t* data, uint32_t vertices, uint32_t seed);
// Pairs one run executes.
uint64_t transform_and_kick_pairs(uint32_t vertices);

}  // namespace gm3::test
