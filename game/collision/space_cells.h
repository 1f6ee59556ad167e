// The space-cell grid as the cell division, the box's cells and the line-of-sight queries
// share it. Used inside game/collision/ only.
#pragma once

#include <cstdint>

#include "game/collision/collision.h"

namespace gm3::game::collision {

// The grid's origin (part 0's translation x and z plus the bank's offsets) and cell sizes,
// read afresh at every use.
struct GridPlace {
  float ox, oz, cx, cz;
};
GridPlace grid_place(GuestAddr parts, GuestAddr hit);

// Columns [x_begin, x_end) and rows [z_begin, z_end), each at least one cell wide.
struct CellRange {
  int32_t x_begin, x_end, z_begin, z_end;
};
// A cell number below 0 starts at column 0, one of 8 or more at column 7.
constexpr int32_t clamp_begin(int32_t first) { return first < 0 ? 0 : first >= space_cells::kColumns ? space_cells::kColumns - 1 : first; }
// One past the last (wrapping as a 32-bit addition), then within 1..8.
constexpr int32_t clamp_end(int32_t last) {
  const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(last) + 1u);
  return end <= 0 ? 1 : end >= space_cells::kColumns + 1 ? space_cells::kColumns : end;
}
// The cell range of n points (x and z), minimum and maximum found by if / else-if.
CellRange cell_range(GuestAddr parts, GuestAddr hit, const float* xs, const float* zs, uint32_t n);

// The cells of a range row by row.
template <typename F>
void for_each_cell(const CellRange& r, F visit) {
  for (int32_t z = r.z_begin; z < r.z_end; ++z)
    for (int32_t x = r.x_begin; x < r.x_end; ++x) visit(static_cast<uint32_t>(z * space_cells::kColumns + x));
}

// The number of entries of the scene's objectList before its 0 word, or before it leaves game
// memory (the list has no count), counted up to `limit`. With a `routine` the count takes its
// cost from the frame's work share as it goes; once the share is spent it ends where it stands
// (the entries past it count as past the list's end).
uint32_t object_list_length(GuestAddr hit, uint32_t limit = UINT32_MAX, const char* routine = nullptr);
// What of the objectList a cell's u16 index can name: its length up to 65,536 entries, taken
// from the frame's work share as it is counted.
inline uint32_t object_index_room(GuestAddr hit, const char* routine) {
  return object_list_length(hit, kHitWalkLimit, routine);
}
// The HitObject of entry j of a cell's index array; 0 (logged once) for an array address of 0
// or an index past the list's end.
GuestAddr cell_entry_object(GuestAddr hit, uint32_t list_length, GuestAddr cell_array, uint32_t j);

}  // namespace gm3::game::collision
