// Relocation of a loaded object file in place, for the multi-loader: the same walk as the
// guest entry ahRelocateFileObject, bounded by the block's capacity.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

// Relocates the file in the `capacity` bytes at block (flag 1: the character variant of the
// data table), whole, whatever the frame's work share holds: its work is bounded by its block
// (each word of it moved at most once). Links that lead outside the block are left as stored
// and not followed; a damaged file is reported once under `name`.
void relocate_file_object(Ctx* ctx, GuestAddr block, uint32_t character_flag, uint32_t capacity,
                          const char* name = nullptr);

}  // namespace gm3::game
